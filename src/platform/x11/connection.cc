#include "platform/x11/connection.h"

#include <map>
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
// Where the errors of a connection go while it runs trap_errors.
std::map<Display*, std::vector<XErrorEvent>*> traps;
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

int ignore_ours(Display* display, XErrorEvent* event) {
  {
    std::lock_guard<std::mutex> lock(errors_mutex);
    if (ours.count(display) != 0) {
      auto trap = traps.find(display);
      if (trap != traps.end()) trap->second->push_back(*event);
      return 0;
    }
  }
  return previous_handler ? previous_handler(display, event) : 0;
}

// Records the errors of one connection for as long as it lives.
class Trap {
 public:
  Trap(Display* display, std::vector<XErrorEvent>* errors) : display_(display) {
    std::lock_guard<std::mutex> lock(errors_mutex);
    traps[display_] = errors;
  }
  ~Trap() {
    std::lock_guard<std::mutex> lock(errors_mutex);
    traps.erase(display_);
  }
  Trap(const Trap&) = delete;
  Trap& operator=(const Trap&) = delete;

 private:
  Display* display_;
};

}  // namespace

Connection::Connection(const std::string& display_name)
    : display_(XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str())) {
  if (!display_) {
    const char* name = XDisplayName(display_name.empty() ? nullptr : display_name.c_str());
    throw Error(std::string("cannot open the X display \"") + (name ? name : "") + "\"");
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

std::vector<XErrorEvent> Connection::trap_errors(const std::function<void()>& requests) {
  XSync(display_, False);  // the errors of earlier requests arrive before the trap is set
  std::vector<XErrorEvent> errors;
  Trap trap(display_, &errors);
  requests();
  XSync(display_, False);
  return errors;
}

std::string Connection::error_text(const XErrorEvent& error) const {
  char text[256] = "";
  XGetErrorText(display_, error.error_code, text, sizeof text);
  return text;
}

}  // namespace morvi::x11
