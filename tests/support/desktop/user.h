#pragma once
// This process's status menu and text windows as a user meets them on the private
// desktop: open the menu from the tray, rest on submenus, click items and buttons, type
// into a text area. Call from the driver thread, not the GUI thread; each step waits for
// the screen to follow and records a test failure when it does not.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/desktop/desktop.h"
#include "support/desktop/gtk_probe.h"

namespace morvi::test::desktop {

// Where this process's status icon sits in the tray; fails the test when it never shows.
Rect own_tray_icon();

// The menus open now, read on the GUI thread.
std::vector<gtk_probe::ShownMenu> open_menus();
// The open menu that holds an item of this label, and that item.
std::optional<gtk_probe::ShownMenu> menu_with(const std::string& label);
std::optional<gtk_probe::ShownItem> shown_item(const std::string& label);
// "First|-|Email|Quit": the labels in order, "-" for a separator.
std::string labels(const gtk_probe::ShownMenu& menu);

// Clicks the status icon with this mouse button and waits for the menu. A click can be
// lost while the tray is still embedding or sizing the icon: it is tried again.
void open_status_menu(int button = 1);
// Closes every open menu.
void close_menus();
// Closes every open menu and every window this process shows, as their close boxes do,
// and waits until they have gone: a fixture's tear-down, so that a test that fails with a
// window open leaves the next one a clean screen.
void close_own_windows();

// The fixture of a desktop test: what the test left open closes in its tear-down.
class DesktopTest : public ::testing::Test {
 protected:
  void TearDown() override { close_own_windows(); }
};
// Clicks the shown item of this label.
void click_shown(const std::string& label);
// Rests the pointer on a submenu's title item until an item of the label inside shows.
void hover_shown(const std::string& label, const std::string& inside);

// The window of this title once it shows.
std::optional<gtk_probe::ShownWindow> shown_window(const std::string& title);
// The window of this title as it shows now, if it does.
std::optional<gtk_probe::ShownWindow> shown_window_now(const std::string& title);
const gtk_probe::ShownButton* button(const gtk_probe::ShownWindow& window,
                                     const std::string& label);
// Clicks into the text area, presses keys, types, and waits for the text to read expected.
void edit_text(const gtk_probe::ShownWindow& shown, const std::string& keys,
               const std::string& typed, const std::string& expected);

}  // namespace morvi::test::desktop
