// morvi against a bare wxGTK tray application (bare_tray_app.cc), side by side in one run
// inside a private desktop (run it under desktop-session.sh; bench/run does):
//   start to ready: from just before exec until the ready notification's Notify call is
//     on the session bus (dbus-monitor's time stamp); morvi trusting the fixture's
//     certificate alone, and again trusting it with the system's store (MORVI_CA_BUNDLE
//     naming both), as an installed morvi reads that store;
//   resident memory once ready: VmRSS a second after the icon shows in the tray;
//   idle wake-ups: context switches of every thread of the process over an idle window,
//     both programs idling at the same time.
// Medians of five starts each, after one start of the bare app that is not counted; morvi
// runs against the HTTPS fixture as backend, IP echo and update server, with a temporary
// HOME that both share.
//
//   morvi_desktop_bench [--starts N] [--idle-seconds S]   (defaults 5 and 60)

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/config.h"
#include "ratio.h"
#include "support/child.h"
#include "support/desktop/desktop.h"
#include "support/https_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "utils/crypt.h"

namespace {

using namespace morvi;
namespace desktop = test::desktop;
using bench::median;

struct Subject {
  const char* name;
  std::string executable;
  std::string wm_class;
  std::string ready_title;
  std::vector<double> start_seconds, resident_mib, idle_switches;
  std::unique_ptr<test::Child> run;
  std::optional<std::string> ca_bundle = {};  // MORVI_CA_BUNDLE for this one
};

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A field of a /proc status file, in its own unit (kB for VmRSS).
long status_field(const std::string& path, const std::string& field) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// Voluntary and involuntary switches of every thread the process has now.
long context_switches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    const std::string status = task.path() / "status";
    total += status_field(status, "voluntary_ctxt_switches") +
             status_field(status, "nonvoluntary_ctxt_switches");
  }
  return total;
}

// Starts the subject and records how long it took to the Notify call of its ready title.
bool start(Subject& s) {
  const size_t before = desktop::notify_calls().size();
  const std::string output =
      std::filesystem::temp_directory_path() / (std::string(s.name) + ".out");
  std::optional<test::ScopedEnv> bundle;
  if (s.ca_bundle) bundle.emplace("MORVI_CA_BUNDLE", *s.ca_bundle);
  const double started = wall_seconds();
  s.run = std::make_unique<test::Child>(std::vector<std::string>{s.executable}, MORVI_SOURCE_DIR,
                                        output);
  double ready = 0;
  test::eventually(
      [&] {
        auto calls = desktop::notify_calls();
        for (size_t i = before; i < calls.size(); ++i) {
          if (calls[i].summary == s.ready_title) ready = calls[i].time;
        }
        return ready > 0;
      },
      std::chrono::seconds(60));
  if (ready == 0) {
    std::fprintf(stderr, "%s never became ready:\n%s\n", s.name, test::read_file(output).c_str());
    return false;
  }
  s.start_seconds.push_back(ready - started);
  test::eventually([&] { return desktop::tray_icon(s.wm_class).has_value(); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string status = "/proc/" + std::to_string(s.run->pid()) + "/status";
  s.resident_mib.push_back(status_field(status, "VmRSS") / 1024.0);
  return true;
}

void stop(Subject& s) {
  if (!s.run) return;
  s.run->signal(SIGTERM);
  s.run->wait(30);
  s.run.reset();
}

int option(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = option(argc, argv, "--starts", 5);
  const int idle_seconds = option(argc, argv, "--idle-seconds", 60);

  test::TempDir home;
  test::ScopedEnv home_env("HOME", home.path());
  test::HttpsServer server;
  auto trusted = server.trust();
  test::ScopedEnv backend("MORVI_SERVER_URL", server.url());
  test::ScopedEnv echo("MORVI_IP_ECHO_URL", server.url());
  test::ScopedEnv updates("MORVI_UPDATE_URL", server.url() + "version");
  server.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
  server.on("GET", "/version",
            {.status = 200,
             .body = R"({"version": "0.0.1", "download_url": "https://morvi.invalid/download"})",
             .content_type = "application/json"});
  const char* hierarchy = R"json({
    "Writing": [{"name": "Proofread", "sid": "review_text__proofread_(show_markup)",
                 "hotkey": "<ctrl>+<shift>+<cmd>+p"},
                {"name": "Reply", "sid": "email__reply", "hotkey": "<ctrl>+<shift>+<cmd>+r"}],
    "Memorize": [{"name": "Remember", "sid": "memorize__remember", "hotkey": ""}]
  })json";
  server.on(
      "GET", "/get_skills",
      {.status = 200, .body = crypt::Crypt().encrypt(hierarchy, config::get().hierarchy_key)});

  Subject morvi{"morvi", MORVI_LAUNCHER, "morvi", "Morvi is ready to use", {}, {}, {}, nullptr};
  Subject system_store{"morvi, system store",
                       MORVI_LAUNCHER,
                       "morvi",
                       "Morvi is ready to use",
                       {},
                       {},
                       {},
                       nullptr,
                       server.system_store_bundle()};
  Subject bare{"bare tray app",
               MORVI_BARE_TRAY_APP,
               "morvi_bare_tray_app",
               "Bare tray app is ready",
               {},
               {},
               {},
               nullptr};

  // The first GL client under a HOME fills Mesa's shader cache there and loads a compiler
  // that later starts do without: a start that is not counted takes that cost.
  Subject warm_up{"warm-up", bare.executable, bare.wm_class, bare.ready_title, {}, {}, {}, nullptr};
  if (!start(warm_up)) return 1;
  stop(warm_up);
  desktop::close_bubbles();

  for (int round = 0; round < starts; ++round) {
    // Each starts first in every other round.
    Subject& first = round % 2 ? morvi : bare;
    Subject& second = round % 2 ? bare : morvi;
    if (!start(first) || !start(second)) return 1;
    if (idle_seconds > 0) {
      const long morvi_before = context_switches(morvi.run->pid());
      const long bare_before = context_switches(bare.run->pid());
      std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
      morvi.idle_switches.push_back(context_switches(morvi.run->pid()) - morvi_before);
      bare.idle_switches.push_back(context_switches(bare.run->pid()) - bare_before);
    }
    stop(morvi);
    stop(bare);
    desktop::close_bubbles();
    if (!start(system_store)) return 1;
    stop(system_store);
    desktop::close_bubbles();
  }

  std::printf("%d starts each, medians (morvi / bare tray app)\n", starts);
  std::printf("start to ready: %.3f s / %.3f s\n", median(morvi.start_seconds),
              median(bare.start_seconds));
  std::printf("resident memory once ready: %.1f MiB / %.1f MiB\n", median(morvi.resident_mib),
              median(bare.resident_mib));
  std::printf("with the system store: start to ready %.3f s, resident memory %.1f MiB\n",
              median(system_store.start_seconds), median(system_store.resident_mib));
  bench::print_time_ratio("start to ready", median(morvi.start_seconds), median(bare.start_seconds),
                          1.3);
  bench::print_time_ratio("start to ready with the system store",
                          median(system_store.start_seconds), median(bare.start_seconds), 1.3);
  bench::print_cost_ratio("resident memory once ready", median(morvi.resident_mib),
                          median(bare.resident_mib), "resident memory", 1.4);
  if (idle_seconds > 0) {
    const std::string idle = "context switches in " + std::to_string(idle_seconds) + " s idle";
    std::printf("%s: %.0f / %.0f\n", idle.c_str(), median(morvi.idle_switches),
                median(bare.idle_switches));
    if (median(bare.idle_switches) == 0) {
      std::printf("%s: the baseline had none, so there is no ratio\n", idle.c_str());
    } else {
      bench::print_cost_ratio(idle, median(morvi.idle_switches), median(bare.idle_switches),
                              "context switches", 1.0);
    }
  }
  return 0;
}
