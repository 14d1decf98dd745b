#include "platform/x11/connection.h"

#include <mutex>
#include <set>

namespace morvi::x11 {
namespace {

// Xlib has one error handler per process. Ours ignores errors on our own connections and
// passes the rest to the handler it replaced (Xlib's default, or the toolkit's). It is
// installed once: a toolkit that installs its own later chains back to ours, and
// installing ours again over it would make the two call each other for ever.
std::mutex errors_mutex;
// Our open connections. A multiset: a connection closed on one thread may free the very
// address that a connection opened meanwhile on another thread gets.
std::multiset<Display*> ours;
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

int ignore_ours(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(errors_mutex);
    if (ours.count(display) != 0) return 0;
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

}  // namespace

Connection::Connection(const std::string& display_name)
    : display_(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
  if (!display_) {
    const char* name = XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
    throw ConnectionError(std::string("cannot open the X display \"") + (name ? name : "") + "\"");
  }
  std::lock_guard<std::mutex> lock(errors_mutex);
  if (!handler_installed) {
    previous_handler = XSetErrorHandler(ignore_ours);
    handler_installed = true;
  }
  ours.insert(display_);
}

Connection::~Connection() {
  XCloseDisplay(display_);
  std::lock_guard<std::mutex> lock(errors_mutex);
  ours.erase(ours.find(display_));
}

}  // namespace morvi::x11
