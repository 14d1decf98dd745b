/*
 * Gives the X fixture programs their focused window and turns events into report lines on stdout.
 * A program calls open_focused_window() first, then runs its own event loop on the returned
 * display and passes events to key_report() and is_mark().
 */
#include "support/x11/fixture_window.h"

#include <X11/XKBlib.h>

#include <cstdio>
#include <cstdlib>

namespace morvi::test {

FocusedWindow open_focused_window(long extra_events) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "fixture: cannot open the display\n");
    std::exit(2);
  }
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
  XSelectInput(display, window, KeyPressMask | KeyReleaseMask | StructureNotifyMask | extra_events);
  XMapWindow(display, window);
  // Focusing a window that is not yet viewable is a BadMatch error, so the mapping is awaited
  // first.
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  // The server has handled the focus request before "ready" goes out, so keys sent after that line
  // reach this window.
  XSync(display, False);
  report("ready " + std::to_string(window));
  return {display, window, XInternAtom(display, "MORVI_MARK", False)};
}

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Stdout to a pipe is block-buffered; without the flush the reader would wait for a line already
  // reported.
  std::fflush(stdout);
}

std::string keysym_name(Display* display, unsigned keycode) {
  KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
  const char* name = XKeysymToString(sym);
  return name ? name : "NoSymbol";
}

std::string key_report(const XKeyEvent& event) {
  char state[16];
  std::snprintf(state, sizeof state, "0x%x", event.state);
  return std::string("key ") + (event.type == KeyPress ? "press " : "release ") +
         keysym_name(event.display, event.keycode) + " " + state;
}

bool is_mark(const FocusedWindow& w, const XEvent& event) {
  return event.type == ClientMessage && event.xclient.message_type == w.mark;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  // Unsigned, so that bytes from 0x80 up give no negative index; 0xe9 becomes "e9".
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace morvi::test
