#pragma once
// An Xlib connection of our own (keysynth, clipboard, hotkeys). Private to morvi_x11: nothing
// outside src/platform includes X11 headers.

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace morvi::x11 {

// The display cannot be opened.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// Opens the display (empty name: $DISPLAY) and closes it on destruction. Used by one
// thread at a time. X errors caused on it (a requestor window gone before the clipboard's
// answer, say) are ignored instead of ending the process, which Xlib's default handler
// would do; errors on other connections (the toolkit's) go on to whatever handler was
// installed before. A caller that must learn whether its requests failed (a key grab that
// another client holds) runs them under trap_errors.
class Connection {
 public:
  explicit Connection(const std::string& display_name = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Runs the requests, waits until the server has handled them and returns the errors they
  // caused, in order. Errors of earlier requests are not among them; errors on other
  // connections, meanwhile too, go where they always go.
  std::vector<XErrorEvent> trap_errors(const std::function<void()>& requests);
  // "BadAccess (attempt to access private resource denied)", say.
  std::string error_text(const XErrorEvent& error) const;

 private:
  Display* display_;
};

}  // namespace morvi::x11
