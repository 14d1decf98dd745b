#pragma once
// Reads what this process shows on screen from its GTK widgets: the open menus, a window
// with its buttons and text area, and screen colours. Call on the GUI thread (through
// toolkit::call_on_gui).

#include <optional>
#include <string>
#include <vector>

#include "support/desktop/desktop.h"

namespace morvi::test::gtk_probe {

struct ShownItem {
  bool separator = false;
  std::string label;
  bool sensitive = false;
  bool checked = false;
  bool opens_submenu = false;
  unsigned key = 0;        // the accelerator's key value, 0 for none
  unsigned modifiers = 0;  // GdkModifierType of the accelerator
  desktop::Rect rect;      // on screen
};
using ShownMenu = std::vector<ShownItem>;

// Every menu that is open now, the top-level one and any open submenus, in no order.
std::vector<ShownMenu> open_menus();

struct ShownButton {
  std::string label;
  desktop::Rect rect;
};

struct ShownWindow {
  std::string title;
  std::vector<std::string> labels;  // texts outside the buttons, read-only text views too
  std::vector<ShownButton> buttons;
  desktop::Rect text_area;  // the scrolled, editable text area, on screen
  std::string text;
};

// The visible window with this title, if one shows.
std::optional<ShownWindow> window_titled(const std::string& title);

// Asks every window this process shows (not its menus, nor its status icon) to close, as
// its close box does; returns how many it asked.
int close_windows();

struct Colour {
  int r = 0, g = 0, b = 0;
};
// The mean colour of the strongly coloured pixels of a screen rectangle (grey and white
// backgrounds left out); none when no pixel is coloured.
std::optional<Colour> coloured_mean(const desktop::Rect& rect);

}  // namespace morvi::test::gtk_probe
