#pragma once
// Outside module: shows one desktop notification of this application and returns at once,
// from any thread. The desktop backend is installed by the launcher; until then records go
// to the log.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvi::toolkit {
class App;
}

namespace morvi::notify {

// What a clicked notification hands back to the application's click hook.
struct InfoRecord {
  bool clickable = false;
  std::string title;
  std::string message;
  bool use_app_data = false;
};

struct Notification {
  std::string title;
  std::optional<std::string> message;  // none: an error reply without error text
  toolkit::App* app = nullptr;
  bool clickable = false;
};

using Backend = std::function<void(const Notification&)>;

void notify(std::string title, std::optional<std::string> message = std::string(),
            toolkit::App* app = nullptr, bool clickable = false);

// Replaces the backend; an empty function restores the log backend.
void set_backend(Backend backend);

// Keeps every notification posted while it lives, for tests.
class Recorder {
 public:
  Recorder();
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  std::vector<Notification> notifications() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace morvi::notify
