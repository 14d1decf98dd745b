#pragma once
// What the X fixture programs share: a focused window and their reports, one line each on
// stdout:
//   ready <window>                 the window is mapped and has the input focus
//   key press|release <keysym> <state>   a key event at the window (state in hex)
//   mark                           a MORVI_MARK client message: every event the server
//                                  handled before it has been reported

#include <X11/Xlib.h>

#include <string>

namespace morvi::test {

struct FocusedWindow {
  Display* display;
  Window window;
  Atom mark;
};

// Opens $DISPLAY, maps a window that takes key events, gives it the focus (there is no
// window manager to do that) and reports "ready". Exits the program on failure.
FocusedWindow open_focused_window(long extra_events = 0);

void report(const std::string& line);
std::string key_report(const XKeyEvent& event);
// The key's symbol without modifiers ("c" also when Shift is down), as XKeysymToString.
std::string keysym_name(Display* display, unsigned keycode);
bool is_mark(const FocusedWindow& w, const XEvent& event);
std::string hex(const std::string& bytes);

}  // namespace morvi::test
