#include "interaction/settings.h"

#include <atomic>

#include "platform/x11/keysynth.h"
#include "platform/log.h"

namespace morvi::settings {

bool check_accessibility() {
  // XTest does not go away from a running display, so a first yes is kept; a no is asked
  // again, as the permission could be granted meanwhile on a platform where it is one.
  static std::atomic<bool> granted{false};
  if (!granted.load()) granted.store(keysynth::available());
  return granted.load();
}

void display_accessibility_window() {
  log::info(
      "Accessibility settings: nothing to open on X11; keystrokes need the display's "
      "XTest extension");
}

void display_notification_window() { log::info("Notification settings: nothing to open on X11"); }

}  // namespace morvi::settings
