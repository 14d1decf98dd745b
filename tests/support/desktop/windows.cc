/*
 * Reaches top-level windows from outside the application, by running xdotool and xwininfo and by
 * sending one event over an X connection of its own. The window id is all that links the
 * functions: the search by title yields it, and the geometry and the close request take it.
 * Nothing is kept between calls, so an answer holds only for the moment it was read.
 */
#include "support/desktop/windows.h"

#include <X11/Xlib.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"

namespace morvi::test::desktop {

std::optional<unsigned long> shown_window_titled(const std::string& title) {
  // xdotool matches a regular expression; the titles we look for hold no special characters.
  auto found = process::run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
  if (found.exit_status != 0) return std::nullopt;
  std::istringstream ids(found.out);
  unsigned long window = 0;
  if (ids >> window) return window;
  return std::nullopt;
}

std::optional<Rect> window_geometry(unsigned long window) {
  auto info = process::run({"xwininfo", "-id", std::to_string(window)});
  if (info.exit_status != 0) return std::nullopt;
  // Lines such as "  Absolute upper-left X:  582" and "  Width: 756".
  std::map<std::string, int> values;
  std::istringstream lines(info.out);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto name = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
    try {
      // stoi throws on a value that does not start with a number, and that line is skipped; "
      // Width: 756" is stored as 756 under "Width".
      values[name] = std::stoi(line.substr(colon + 1));
    } catch (const std::exception&) {
    }
  }
  return Rect{values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
              values["Height"]};
}

void close_like_the_close_box(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("close_like_the_close_box: cannot open the display");
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client has selected.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
}

}  // namespace morvi::test::desktop
