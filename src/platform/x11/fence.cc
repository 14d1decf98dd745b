#include "platform/x11/fence.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace morvi::x11::fence {
namespace {

struct Fence {
  Display* display;
  xcb_get_input_focus_cookie_t cookie;
};

std::mutex mutex;
std::vector<Fence> fences;  // up, in the order they were put up

// A reply or an error: either way the server has handled what came before.
void wait_for(const Fence& fence) {
  xcb_generic_error_t* error = nullptr;
  std::free(xcb_get_input_focus_reply(XGetXCBConnection(fence.display), fence.cookie, &error));
  std::free(error);
}

}  // namespace

void ungrab_keyboard(Display* display) {
  std::lock_guard lock(mutex);
  // Both requests in one write; Xlib hands xcb whatever it still holds before them.
  xcb_connection_t* connection = XGetXCBConnection(display);
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  fences.push_back({display, xcb_get_input_focus(connection)});
  xcb_flush(connection);
}

void pass() {
  std::lock_guard lock(mutex);
  for (const Fence& fence : fences) wait_for(fence);
  fences.clear();
}

void take_down(Display* display) {
  std::lock_guard lock(mutex);
  auto mine = std::find_if(fences.begin(), fences.end(),
                           [&](const Fence& fence) { return fence.display == display; });
  if (mine == fences.end()) return;
  wait_for(*mine);
  fences.erase(mine);
}

}  // namespace morvi::x11::fence
