#pragma once
// The application object on real peers, as the road tests, the result-window tests and the
// benchmark drive it: the HTTPS fixture as its backend, a fresh home folder (the memory and
// invite.ics land there), a fixed local clock and zone, and worker threads that can be
// waited for. Nothing is shown in the tray and nothing is started beyond what a test
// triggers.
//
// Keys: by default the real keystroke manager acts on the test's display, for a front
// application to record. With `recorded_keys` no key leaves the process: the keys are kept
// in keys() and no pause is made, while the clipboard stays the real one, so a test puts
// the "highlighted" text there itself, and the copy shortcut counts as having copied it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Morvi/frontend.h"
#include "platform/x11/clipboard.h"
#include "support/https_server.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::test {

// A static user record as start-up gathers one.
devinfo::Record sample_user_data();

class Road {
 public:
  struct Options {
    bool recorded_keys = false;
    std::function<void(const std::string&)> put_rich_text = clipboard::put_rich_text;
    // Notifications and log records go to journal(); off: to the installed backend.
    bool journal = true;
    // A last change to the services before the application is made.
    std::function<void(Services&)> adjust_services = nullptr;
  };

  Road();
  explicit Road(Options options);
  ~Road();  // waits for the workers first
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  MorviFrontend& app() { return *app_; }
  HttpsServer& server() { return server_; }
  Journal& journal() { return *journal_; }

  // The next run_skills reply: {"response": result} with status 200.
  void reply(const std::string& result, double delay_seconds = 0);

  // The bodies posted to run_skills so far, in order.
  std::vector<Json> posted() const;

  // Waits until every worker thread started so far has ended.
  void join_workers();

  // Keys the recorded keyboard received ("press Right", "release v", ...).
  std::vector<std::string> keys() const;

  // ~/Library/Morvi of the test's home folder.
  std::string resource_folder() const;

  static constexpr const char* zone = "Europe/Berlin";
  static constexpr const char* local_time = "20240131T142501";  // what the clock says
  static constexpr const char* email = "ann@example.org";

 private:
  TempDir home_;
  ScopedEnv home_env_;
  HttpsServer server_;
  std::unique_ptr<ScopedEnv> trusted_;
  ScopedEnv server_url_;
  ScopedEnv email_;
  std::unique_ptr<Journal> journal_;

  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<std::string> keys_;

  std::unique_ptr<MorviFrontend> app_;
};

}  // namespace morvi::test
