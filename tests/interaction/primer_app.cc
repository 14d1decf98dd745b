// A program that shows the notification set-up window as start-up does, for the restart
// tests and the screenshots. It tells a test what happens, one line each on stdout:
//   "argv\t<argv[0]>\t<argv[1]>..."  first thing in every run, a restarted one too
//   "shown\t<kind>\t<x>\t<y>..."     a set-up window shows: the centre of each button
//   "log\t<record>"                  each log record
//   "closed"                         the window has closed and the program ends
// A run whose argv[1] is its argv[0] is a restart, as the window makes it: it only says
// its argv and ends. With MORVI_PRIMER_APP_GRANTED=<file> the accessibility window comes
// first; its permission counts as granted once that file exists.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "interaction/primer.h"
#include "interaction/primer_probe.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/toolkit/toolkit.h"

namespace {

using namespace morvi;

std::mutex out_mutex;

// A restart replaces the process: what is still buffered then is lost, so every line goes
// out at once.
void say(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Says each set-up window once, when it has shown.
[[noreturn]] void watch_windows() {
  std::set<unsigned long> said;
  for (;;) {
    for (const auto& window : test::primer_probe::shown_now()) {
      if (window.xid == 0 || !said.insert(window.xid).second) continue;
      std::string line = "shown\t" + window.kind;
      for (const auto& button : window.buttons) {
        line += "\t" + std::to_string(button.rect.cx()) + "\t" + std::to_string(button.rect.cy());
      }
      say(line);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

int main(int argc, char** argv) {
  process::set_main_arguments(argc, argv);
  std::string line = "argv";
  for (int i = 0; i < argc; ++i) line += std::string("\t") + argv[i];
  say(line);
  if (argc >= 2 && std::strcmp(argv[0], argv[1]) == 0) return 0;

  log::add_sink([](log::Level level, std::string_view message) {
    say(std::string("log\t") + (level == log::Level::error ? "error: " : "info: ") +
        std::string(message));
  });
  toolkit::start(argc, argv);
  std::thread(watch_windows).detach();

  if (const char* granted = std::getenv("MORVI_PRIMER_APP_GRANTED")) {
    const std::string file = granted;
    primer::use_settings({.check_accessibility = [file] { return std::filesystem::exists(file); }});
    primer::PrimerAccessibility::show_until_closed();
  }
  primer::PrimerNotification::show_until_closed();
  say("closed");
  return 0;
}
