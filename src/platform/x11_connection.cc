#include "platform/x11_connection.h"

#include <map>
#include <mutex>
#include <utility>

namespace morvi::x11 {
namespace {

// Xlib has one error handler per process. Ours records errors on our own connections and
// passes the rest to the handler it replaced (Xlib's default, or the toolkit's). It is
// installed once: a toolkit that installs its own later chains back to ours, and
// installing ours again over it would make the two call each other for ever.
std::mutex errors_mutex;
std::map<Display*, int> first_errors;  // our open connections
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

int record_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(errors_mutex);
    auto found = first_errors.find(display);
    if (found != first_errors.end()) {
      if (found->second == 0) found->second = event->error_code;
      return 0;
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

Connection::Connection(const std::string& display_name)
    : display_(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
  if (!display_) {
    const char* name = XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
    throw ConnectionError(std::string("cannot open the X display \"") + (name ? name : "") +
                          "\"");
  }
  std::lock_guard<std::mutex> lock(errors_mutex);
  if (!handler_installed) {
    previous_handler = XSetErrorHandler(record_error);
    handler_installed = true;
  }
  first_errors[display_] = 0;
}

Connection::~Connection() {
  XCloseDisplay(display_);
  std::lock_guard<std::mutex> lock(errors_mutex);
  first_errors.erase(display_);
}

int Connection::take_error() {
  XSync(display_, False);
  std::lock_guard<std::mutex> lock(errors_mutex);
  return std::exchange(first_errors[display_], 0);
}

}  // namespace morvi::x11
