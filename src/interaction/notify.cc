#include "interaction/notify.h"

#include <exception>
#include <utility>

#include "platform/log.h"

namespace morvi::notify {
namespace {

void log_failure(const char* what) noexcept {
  try {
    log::error("Notification could not be shown: %s", what);
  } catch (...) {
  }
}

}  // namespace

void notify(std::string title, std::optional<std::string> message, toolkit::App* app,
            bool clickable) {
  // Callers go straight on with their work: nothing a poster raises reaches them.
  try {
    toolkit::post_notification(Notification{std::move(title), std::move(message), app, clickable});
  } catch (const std::exception& e) {
    log_failure(e.what());
  } catch (...) {
    log_failure("unknown error");
  }
}

}  // namespace morvi::notify
