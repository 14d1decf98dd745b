#include "interaction/notify.h"

#include <exception>
#include <mutex>
#include <utility>

#include "platform/log.h"

namespace morvi::notify {
namespace {

// Until a backend is installed, notifications go to the log as finished text.
void log_backend(const Notification& n) {
  std::string text = "Notification: " + n.title;
  if (n.message) text += " | " + *n.message;
  log::info_text(text);
}

// An empty function stands for the log backend. The backend is copied out of the lock
// and called outside it, so a slow or re-entrant backend blocks no other caller.
std::mutex backend_mutex;
std::shared_ptr<const Backend> backend_slot;

std::shared_ptr<const Backend> current_backend() {
  std::lock_guard lock(backend_mutex);
  return backend_slot;
}

std::shared_ptr<const Backend> exchange_backend(Backend backend) {
  auto next = backend ? std::make_shared<const Backend>(std::move(backend)) : nullptr;
  std::lock_guard lock(backend_mutex);
  return std::exchange(backend_slot, std::move(next));
}

void log_failure(const char* what) noexcept {
  try {
    log::error("Notification could not be shown: %s", what);
  } catch (...) {
  }
}

}  // namespace

void notify(std::string title, std::optional<std::string> message, toolkit::App* app,
            bool clickable) {
  // Callers go straight on with their work: nothing a backend raises reaches them.
  try {
    Notification n{std::move(title), std::move(message), app, clickable};
    auto backend = current_backend();
    if (backend) {
      (*backend)(n);
    } else {
      log_backend(n);
    }
  } catch (const std::exception& e) {
    log_failure(e.what());
  } catch (...) {
    log_failure("unknown error");
  }
}

void set_backend(Backend backend) { exchange_backend(std::move(backend)); }

struct Recorder::State {
  mutable std::mutex mutex;
  std::vector<Notification> notifications;
  std::shared_ptr<const Backend> previous;
};

Recorder::Recorder() : state_(std::make_shared<State>()) {
  // The backend holds the state, so a notification still in flight when the recorder
  // goes away writes into memory that is still there.
  std::shared_ptr<State> state = state_;
  auto previous = exchange_backend([state](const Notification& n) {
    std::lock_guard lock(state->mutex);
    state->notifications.push_back(n);
  });
  std::lock_guard lock(state_->mutex);
  state_->previous = std::move(previous);
}

Recorder::~Recorder() {
  std::shared_ptr<const Backend> previous;
  {
    std::lock_guard lock(state_->mutex);
    previous = std::move(state_->previous);
  }
  std::lock_guard lock(backend_mutex);
  backend_slot = std::move(previous);
}

std::vector<Notification> Recorder::notifications() const {
  std::lock_guard lock(state_->mutex);
  return state_->notifications;
}

}  // namespace morvi::notify
