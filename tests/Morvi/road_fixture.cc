/*
 * Drives a MorviFrontend against a local server and a temporary home, so a test can script replies
 * and read back what was posted or typed. The constructor fills a Services object whose closures
 * capture this Road, then builds the app from it. Threads the app spawns land in workers_ and
 * recorded keys in keys_, both guarded by mutex_. Both lists can still grow while a worker runs,
 * so join_workers() comes before a final look at keys() or posted().
 */
#include "Morvi/road_fixture.h"

#include <utility>

#include "platform/x11/keysynth.h"

namespace morvi::test {
namespace {

// Keeps the keys instead of sending them.
class RecordedKeys : public keysynth::Keyboard {
 public:
  // Both references point into the Road, which therefore has to outlive this keyboard.
  RecordedKeys(std::mutex& mutex, std::vector<std::string>& keys) : mutex_(mutex), keys_(keys) {}
  void press(keysynth::Key key) override { keep("press " + key.name()); }
  void release(keysynth::Key key) override { keep("release " + key.name()); }

 private:
  void keep(std::string step) {
    std::lock_guard lock(mutex_);
    keys_.push_back(std::move(step));
  }
  std::mutex& mutex_;
  std::vector<std::string>& keys_;
};

}  // namespace

devinfo::Record sample_user_data() {
  return devinfo::Record::parse(R"({
    "ip_address": "203.0.113.7",
    "user_id": "0a1b2c3d4e5f",
    "device_type": "Linux",
    "run_path": "/opt/morvi",
    "device_info": {"system": "Linux", "node": "desk", "release": "6.1.0",
                    "processor": "x86_64", "architecture": "x86_64"},
    "app_version": "1.4.2"
  })");
}

Road::Road() : Road(Options{}) {}

// Members are built in the order of their declaration, so HOME is replaced before the server is
// made, and the whole environment is in place before the body makes the app.
Road::Road(Options options)
    : home_env_("HOME", home_.path()),
      trusted_(server_.trust()),
      server_url_("MORVI_SERVER_URL", server_.url()),
      email_("MORVI_EMAIL", email),
      journal_(options.journal ? std::make_unique<Journal>() : nullptr) {
  Services services;
  services.now_local = [] { return clock::DateTime{2024, 1, 31, 14, 25, 1, 250000}; };
  services.now_in_local_zone = [] {
    return clock::ZonedTime{{2024, 1, 31, 14, 25, 1, 250000}, zone};
  };
  // The lock is held only while the thread is started, not while its body runs.
  services.spawn = [this](std::function<void()> body) {
    std::lock_guard lock(mutex_);
    workers_.emplace_back(std::move(body));
  };
  // Options is copied into the closure because the parameter is gone once the constructor returns.
  services.make_key_manager = [this, options] {
    keyboard::Platform platform;
    platform.put_rich_text = options.put_rich_text;
    if (options.recorded_keys) {
      platform.keyboard = std::make_unique<RecordedKeys>(mutex_, keys_);
      platform.sleep = [](double) {};
      // The test stands for the front application: what it put on the clipboard is copied.
      platform.watch_clipboard = [] { return [](double) { return true; }; };
    }
    return std::make_unique<keyboard::KeyManager>(std::move(platform));
  };
  // Runs after the defaults above, so a test can replace any of them.
  if (options.adjust_services) options.adjust_services(services);
  app_ = std::make_unique<MorviFrontend>(std::move(services), sample_user_data(), Json::object());
}

// Joining comes before the members go: a joinable std::thread that is destroyed ends the process,
// and the bodies may still use app_ and keys_.
Road::~Road() { join_workers(); }

void Road::reply(const std::string& result, double delay_seconds) {
  server_.on("POST", "/run_skills",
             {.status = 200,
              .body = Json{{"response", result}}.dump(),
              .content_type = "application/json",
              .delay_seconds = delay_seconds});
}

std::vector<Json> Road::posted() const {
  std::vector<Json> bodies;
  for (const auto& request : server_.requests()) {
    if (request.path == "/run_skills") bodies.push_back(Json::parse(request.body));
  }
  return bodies;
}

void Road::join_workers() {
  // The threads are moved out under the lock but joined without it, since a worker may need mutex_
  // to spawn or to record a key. If A spawns B, the first pass joins A, the second joins B, and
  // the third finds nothing and returns.
  for (;;) {
    std::vector<std::thread> ending;
    {
      std::lock_guard lock(mutex_);
      ending.swap(workers_);
    }
    if (ending.empty()) return;
    for (auto& worker : ending) worker.join();
  }
}

std::vector<std::string> Road::keys() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::string Road::resource_folder() const { return home_.path() + "/Library/Morvi"; }

}  // namespace morvi::test
