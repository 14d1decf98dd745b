#pragma once
// What a person does with the running application on the private desktop
// (tests/support/desktop/desktop-session.sh), and what they see of it, from outside its
// process: hotkeys pressed and held, the status icon clicked and its menu walked with the
// keyboard, bubbles clicked, windows read, screenshots. Everything goes through the X
// server (xdotool, xclip, ImageMagick) and the session's bus log, as for any other
// application.

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop/desktop.h"

namespace morvi::test::e2e {

using desktop::NotifyCall;
using desktop::Rect;
using Json = nlohmann::ordered_json;

// Presses the combination of a hotkey text in the listener's notation
// ("<ctrl>+<shift>+<cmd>+u", <cmd> being Super) as a person does: each key down in turn,
// all held a moment, then released in reverse order.
void press_hotkey(const std::string& hotkey);

// The status icon that a program of this WM_CLASS shows in the tray.
class StatusIcon {
 public:
  // Waits for the icon; throws when it does not show.
  explicit StatusIcon(const std::string& wm_class);

  Rect where() const;
  // The icon's pixels as the screen shows them now.
  std::string picture() const;
  // The icon's pixels once it is drawn and holds still; throws when it does not.
  std::string settled_picture() const;
  // Waits until the icon shows `picture`; false when it does not.
  bool comes_to_show(const std::string& picture,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Opens the menu with a left click and returns once it shows, the pointer moved aside;
  // throws when it does not open.
  void open_menu() const;
  // Opens the menu with a left click, highlights its first entry and walks to the item
  // with the keyboard, `keys` as menu_keys() gives them; runs `before_choosing` while the
  // item is highlighted, then presses Return.
  void choose(const std::vector<std::string>& keys,
              const std::function<void()>& before_choosing = {}) const;

 private:
  std::string wm_class_;
};

// The keys that walk the status menu, its first entry highlighted, to the item `label` of
// the submenu `category`, in the menu that the application makes of this skill hierarchy.
std::vector<std::string> menu_keys(const Json& hierarchy, const std::string& category,
                                   const std::string& label);

// The skill record of this skill id in the hierarchy; throws when there is none.
Json skill_with_sid(const Json& hierarchy, const std::string& sid);

// The notifications posted on the session bus since this was made, each body as the
// server shows it (markup escapes undone).
class Notifications {
 public:
  Notifications();
  std::vector<NotifyCall> posted() const;
  std::vector<std::string> titles() const;
  // Waits for a notification of this title and returns it.
  std::optional<NotifyCall> wait_for(
      const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  size_t before_;
};

// Clicks the newest of dunst's bubbles (dunst stacks them downwards, oldest on top).
void click_newest_bubble();

// The top-level window of this title once it shows; none after the timeout.
std::optional<unsigned long> wait_for_window(
    const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Whether it is gone.
bool window_goes(unsigned long window);
// Presses keys (xdotool names) in a window, which is given the keyboard focus first.
void keys_in(unsigned long window, const std::vector<std::string>& keys);
// Types text into a window that has the focus.
void type_in(unsigned long window, const std::string& text);
// The text of the window's focused text area: selected whole and copied, as a person
// would, and read back from the clipboard.
std::string text_in(unsigned long window);

// A picture of the whole screen into a PNG file.
void screenshot(const std::string& png_file);

}  // namespace morvi::test::e2e
