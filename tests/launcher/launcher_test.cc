// The program `morvi` as a user meets it, run as a process in a private desktop
// (desktop-session.sh: dunst on a private session bus, trayer as the tray), with the HTTPS
// fixture as backend and IP echo, a temporary HOME and a stand-in opener on PATH.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/config.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/desktop/desktop.h"
#include "support/desktop/windows.h"
#include "support/https_server.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "utils/crypt.h"

namespace morvi {
namespace {

namespace desktop = test::desktop;
using std::chrono::seconds;
using test::Child;
using test::eventually;
using test::HttpsServer;
using test::ScopedEnv;

const char kHierarchy[] = R"json({
  "Writing": [{"name": "Proofread", "sid": "review_text__proofread_(show_markup)",
               "hotkey": "<ctrl>+<shift>+<cmd>+p"},
              {"name": "Reply", "sid": "email__reply", "hotkey": ""}],
  "Memorize": [{"name": "Remember", "sid": "memorize__remember"}]
})json";

const std::string kHowTo = "https://morvi.invalid/how-to-use-macos";

std::string ending_line(int signal_number) {
  return std::string("Morvi ends on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines whose message (after spdlog's time and level) matches.
std::vector<std::string> records(const std::string& log, const std::string& level,
                                 const std::string& message) {
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )" + level + " " + message);
  std::vector<std::string> found;
  for (const auto& l : lines_of(log)) {
    if (std::regex_match(l, line)) found.push_back(l);
  }
  return found;
}

// Waits for a set-up window other than `not_this` and returns it (0 when none came).
unsigned long next_settings_window(unsigned long not_this = 0) {
  unsigned long window = 0;
  eventually(
      [&] {
        auto shown = desktop::shown_window_titled("Morvi settings");
        if (shown && *shown != not_this) window = *shown;
        return window != 0;
      },
      seconds(30));
  return window;
}

// A process's argument vector as the kernel shows it now (after an exec, the new one).
std::vector<std::string> arguments_of(pid_t pid) {
  std::vector<std::string> args;
  std::istringstream raw(test::read_file("/proc/" + std::to_string(pid) + "/cmdline"));
  for (std::string arg; std::getline(raw, arg, '\0');) args.push_back(arg);
  return args;
}

// A PNG's width and height, from its header.
std::pair<int, int> png_size(const std::string& path) {
  const std::string bytes = test::read_file(path);
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(bytes.at(at)) << 24) |
           (static_cast<unsigned char>(bytes.at(at + 1)) << 16) |
           (static_cast<unsigned char>(bytes.at(at + 2)) << 8) |
           static_cast<unsigned char>(bytes.at(at + 3));
  };
  return {be32(16), be32(20)};
}

// A click that the server delivers to the window as it stands (no XTest needed): the
// program under test reads core events (GDK_CORE_DEVICE_EVENTS) so that it takes it.
void send_click(unsigned long window, int x, int y) {
  const std::string id = std::to_string(window);
  desktop::tool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y),
                 "click", "--window", id, "1"});
}

// The restart button of the notification window: the right one of the row centred at the
// bottom, above its 40-pixel spacer, 60 pixels from the left one.
void press_restart(unsigned long window) {
  const desktop::Rect frame = desktop::window_geometry(window).value_or(desktop::Rect{});
  const auto [notify_width, notify_height] =
      png_size(MORVI_SOURCE_DIR "/res/morvi_btn_notification.png");
  const auto [launch_width, launch_height] = png_size(MORVI_SOURCE_DIR "/res/morvi_btn_launch.png");
  const int row_height = std::max(notify_height, launch_height);
  const int left = (frame.width - (notify_width + 60 + launch_width)) / 2;
  send_click(window, left + notify_width + 60 + launch_width / 2,
             frame.height - 40 - row_height / 2);
}

class Launcher : public ::testing::Test {
 protected:
  test::TempDir home, elsewhere;
  ScopedEnv home_env{"HOME", home.path()};
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
  ScopedEnv backend{"MORVI_SERVER_URL", server.url()};
  ScopedEnv echo{"MORVI_IP_ECHO_URL", server.url()};
  ScopedEnv how_to{"MORVI_HOWTO_URL", kHowTo};
  ScopedEnv no_updates{"MORVI_UPDATE_URL", ""};
  test::Standins standins;
  // The session's bus log holds the notifications of the earlier tests too.
  size_t notifications_before = desktop::notify_calls().size();

  void SetUp() override {
    standins.add("xdg-open");
    server.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
    server.on("GET", "/get_skills", {.status = 200, .body = enciphered(kHierarchy)});
  }

  void TearDown() override { desktop::close_bubbles(); }

  static std::string enciphered(const std::string& plain) {
    return crypt::Crypt().encrypt(plain, config::get().hierarchy_key);
  }

  std::unique_ptr<Child> start(std::vector<std::string> argv = {MORVI_LAUNCHER},
                               const std::string& working_dir = MORVI_SOURCE_DIR) {
    return std::make_unique<Child>(argv, working_dir, elsewhere.file("output.txt"));
  }

  // What it has written to standard output and error so far.
  std::string output() const { return test::read_file(elsewhere.file("output.txt")); }

  // The titles of the notifications posted since the test began, in order.
  std::vector<std::string> titles() const {
    std::vector<std::string> shown;
    auto calls = desktop::notify_calls();
    for (size_t i = notifications_before; i < calls.size(); ++i) shown.push_back(calls[i].summary);
    return shown;
  }

  std::string log_text() const {
    const std::string path = home.file("Library/Morvi/morvi.log");
    return std::filesystem::exists(path) ? test::read_file(path) : "";
  }

  // Waits for the ready notification after `expected_before` and the icon in the tray.
  void expect_ready(std::vector<std::string> expected_before = {}) {
    expected_before.push_back("Morvi is ready to use");
    EXPECT_TRUE(eventually([&] { return titles().size() >= expected_before.size(); }, seconds(60)))
        << output();
    EXPECT_EQ(titles(), expected_before);
    EXPECT_TRUE(eventually([] { return desktop::tray_icon("morvi").has_value(); }))
        << "no icon in the tray";
    EXPECT_TRUE(eventually([&] {
      return !records(log_text(), "info", R"(Time taken \[load frontend\]: \d+\.\d\d seconds)")
                  .empty();
    }));
  }

  // The same, from the records on standard error.
  void expect_ready_on_standard_error() {
    EXPECT_TRUE(eventually(
        [&] {
          return !records(output(), "info", R"(Time taken \[load frontend\]: \d+\.\d\d seconds)")
                      .empty();
        },
        seconds(60)))
        << output();
    EXPECT_EQ(titles(), std::vector<std::string>{"Morvi is ready to use"});
    EXPECT_TRUE(eventually([] { return desktop::tray_icon("morvi").has_value(); }))
        << "no icon in the tray";
  }

  // The version line comes right before the time line.
  void expect_closing_lines() const {
    const auto lines = lines_of(log_text());
    const std::regex version(R"(.* info Morvi v0\.0\.0)");
    const std::regex time(R"(.* info Time taken \[load frontend\]: \d+\.\d\d seconds)");
    ASSERT_GE(lines.size(), 2u);
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (std::regex_match(lines[i], time)) at = i;
    }
    ASSERT_LT(at, lines.size()) << log_text();
    ASSERT_GE(at, 1u);
    EXPECT_TRUE(std::regex_match(lines[at - 1], version)) << lines[at - 1];
  }

  void end_with(Child& morvi, int signal_number) {
    morvi.signal(signal_number);
    const auto status = morvi.wait(30);
    EXPECT_EQ(status, 0) << output();
    if (!status) morvi.signal(SIGKILL);  // or its end would wait for ever
    EXPECT_TRUE(eventually([] { return !desktop::tray_icon("morvi"); }));
  }

  // end_with(), and the ending line once more on standard error and in the file, whatever
  // it was doing.
  void end_with_its_line(Child& morvi, int signal_number) {
    const std::string line = ending_line(signal_number);
    const size_t told = records(output(), "info", line).size();
    const size_t logged = records(log_text(), "info", line).size();
    end_with(morvi, signal_number);
    EXPECT_EQ(records(output(), "info", line).size(), told + 1) << output();
    EXPECT_EQ(records(log_text(), "info", line).size(), logged + 1) << log_text();
    EXPECT_TRUE(records(output(), "error", "Morvi could not start: .*").empty()) << output();
  }

  // The descriptors a process holds on this file now.
  static int held_on(pid_t pid, const std::string& file) {
    int held = 0;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(fd.path(), error) == file) ++held;
    }
    return held;
  }

  // The opener's calls once the n-th has been recorded whole (its argv is written last
  // but one, after its descriptors).
  std::vector<test::Standins::Call> opener_calls(size_t n) const {
    eventually([&] {
      auto calls = standins.calls("xdg-open");
      return calls.size() >= n && !calls[n - 1].argv.empty();
    });
    return standins.calls("xdg-open");
  }
};

// --- Start ------------------------------------------------------------------------------

TEST_F(Launcher, StartsReadyInTheTrayAndEndsOnSigtermOrSigintAsQuitDoes) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int signal_number;
  };
  // The second is the argument vector of a restart: the path repeated in front.
  const Case cases[] = {
      {"plain start, SIGTERM", {MORVI_LAUNCHER}, SIGTERM},
      {"restart's arguments, SIGINT", {MORVI_LAUNCHER, MORVI_LAUNCHER, "--unknown", "x"}, SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifications_before = desktop::notify_calls().size();
    const size_t time_lines_before =
        records(log_text(), "info", R"(Time taken \[load frontend\]: .*)").size();
    auto morvi = start(c.argv, elsewhere.path());
    expect_ready();
    EXPECT_EQ(records(log_text(), "info", R"(Time taken \[load frontend\]: .*)").size(),
              time_lines_before + 1);
    expect_closing_lines();
    // The working directory is the source tree's, whatever it was started from.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(morvi->pid()) + "/cwd"),
              std::filesystem::path(MORVI_SOURCE_DIR));
    // The permission is granted here: no set-up windows, no how-to page.
    EXPECT_TRUE(standins.calls("xdg-open").empty());
    end_with_its_line(*morvi, c.signal_number);
    EXPECT_EQ(titles(), std::vector<std::string>{"Morvi is ready to use"});
  }
  // Standard error has the records the file has.
  const std::string time_line = R"(Time taken \[load frontend\]: \d+\.\d\d seconds)";
  EXPECT_EQ(records(output(), "info", time_line).size(), 1u) << output();
  EXPECT_EQ(records(output(), "info", R"(Morvi v0\.0\.0)").size(), 1u);
}

TEST_F(Launcher, WithoutADisplayItSaysSoInOneLine) {
  ScopedEnv no_display("DISPLAY", std::nullopt);
  auto morvi = start();
  EXPECT_EQ(morvi->wait(30), 1);
  const auto lines = lines_of(output());
  ASSERT_EQ(lines.size(), 1u) << output();
  EXPECT_NE(lines[0].find(" error Morvi could not start: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
}

// --- Start-up that fails ----------------------------------------------------------------

TEST_F(Launcher, FailedStartShowsOnlyTheFailuresOwnNotificationAndExitsWithOne) {
  struct Case {
    const char* name;
    std::function<void(HttpsServer&, std::vector<std::unique_ptr<ScopedEnv>>&)> arrange;
    std::vector<std::string> notifications;
    std::string error;  // what the "could not start" line says after its prefix
    std::filesystem::file_type memory_left = std::filesystem::file_type::not_found;
  };
  const std::string memory = home.file("Library/Morvi/memory.txt");
  auto in_place_of_the_memory = [&](std::function<void()> make) {
    return [&, make](HttpsServer& server, auto&) {
      server.on("GET", "/get_skills", {.status = 200, .body = enciphered(kHierarchy)});
      std::filesystem::create_directories(home.file("Library/Morvi"));
      make();
    };
  };
  const Case cases[] = {
      {"IP lookup refused",
       [](HttpsServer&, auto& env) {
         env.push_back(std::make_unique<ScopedEnv>(
             "MORVI_IP_ECHO_URL",
             "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/"));
       },
       {"cannot connect to server"},
       ".*"},
      {"hierarchy status 500",
       [](HttpsServer& server, auto&) {
         server.on("GET", "/get_skills", {.status = 500, .body = "down"});
       },
       {"Morvi backend server error"},
       "the skills could not be loaded"},
      {"a time above its bound",
       [](HttpsServer&, auto& env) {
         env.push_back(std::make_unique<ScopedEnv>("MORVI_UPDATE_INTERVAL", "1e19"));
       },
       {},
       "Setting MORVI_UPDATE_INTERVAL must be a number of seconds above 0 and at most "
       "31536000, not \"1e19\""},
      {"hierarchy that cannot be deciphered",
       [](HttpsServer& server, auto&) {
         server.on("GET", "/get_skills", {.status = 200, .body = "%% not Base64 %%"});
       },
       {},
       ".+"},
      {"a folder in the memory's place",
       in_place_of_the_memory([&] { std::filesystem::create_directory(memory); }),
       {},
       "the memory cannot be read: cannot read " + memory + ": Is a directory",
       std::filesystem::file_type::directory},
      {"a FIFO in the memory's place (never opened to wait on)",
       in_place_of_the_memory([&] { ASSERT_EQ(::mkfifo(memory.c_str(), 0600), 0); }),
       {},
       "the memory cannot be read: cannot read " + memory + ": a FIFO, not a regular file.*",
       std::filesystem::file_type::fifo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<ScopedEnv>> env;
    c.arrange(server, env);
    notifications_before = desktop::notify_calls().size();
    auto morvi = start();
    EXPECT_EQ(morvi->wait(60), 1) << output();
    // The notification reached the bus before the process ended.
    eventually([&] { return titles().size() >= c.notifications.size(); });
    EXPECT_EQ(titles(), c.notifications);
    EXPECT_EQ(records(log_text(), "error", std::string("Morvi could not start: ") + c.error).size(),
              1u)
        << log_text();
    EXPECT_NE(output().find("Morvi could not start: "), std::string::npos);
    EXPECT_TRUE(records(log_text(), "info", R"(Time taken \[load frontend\]: .*)").empty());
    EXPECT_TRUE(records(log_text(), "info", "Morvi v.*").empty());
    EXPECT_FALSE(desktop::tray_icon("morvi"));
    if (c.memory_left != std::filesystem::file_type::not_found) {
      EXPECT_EQ(std::filesystem::symlink_status(memory).type(), c.memory_left);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(home.file("Library/Morvi"))) {
        names.push_back(entry.path().filename().string());
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"memory.txt", "morvi.lock", "morvi.log"}));
      std::filesystem::remove_all(memory);
    }
    std::filesystem::remove(home.file("Library/Morvi/morvi.log"));
    desktop::close_bubbles();
  }
}

// --- One Morvi per user -------------------------------------------------------------------

// A start while another Morvi runs tells the user and ends: it asks the backend nothing,
// so no application object was made, and it leaves the log file as it was.
TEST_F(Launcher, ASecondStartSaysMorviIsAlreadyRunningAndEndsWithZero) {
  auto first = start();
  expect_ready();
  const size_t requests_before = server.requests().size();
  const std::string log_before = log_text();
  notifications_before = desktop::notify_calls().size();

  Child second({MORVI_LAUNCHER}, elsewhere.path(), elsewhere.file("second.txt"));
  EXPECT_EQ(second.wait(60), 0);
  const std::string said = test::read_file(elsewhere.file("second.txt"));
  EXPECT_EQ(lines_of(said).size(), 1u) << said;
  EXPECT_EQ(records(said, "info", "Morvi is already running").size(), 1u) << said;
  EXPECT_TRUE(eventually([&] { return !titles().empty(); }));
  EXPECT_EQ(titles(), std::vector<std::string>{"Morvi is already running"});
  EXPECT_EQ(server.requests().size(), requests_before);
  EXPECT_EQ(log_text(), log_before);
  EXPECT_FALSE(std::filesystem::exists(home.file("Library/Morvi/morvi.1.log")));

  // The first goes on and ends as ever.
  EXPECT_TRUE(desktop::tray_icon("morvi").has_value());
  end_with(*first, SIGTERM);
}

TEST_F(Launcher, OfTwoStartsAtTheSameMomentOneRuns) {
  std::vector<std::unique_ptr<Child>> starts;
  for (const char* output : {"a.txt", "b.txt"}) {
    starts.push_back(std::make_unique<Child>(std::vector<std::string>{MORVI_LAUNCHER},
                                             elsewhere.path(), elsewhere.file(output)));
  }
  ASSERT_TRUE(eventually([&] { return titles().size() >= 2; }, seconds(60))) << log_text();
  std::vector<std::string> shown = titles();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"Morvi is already running", "Morvi is ready to use"}));
  // The one turned away has ended by itself with 0; the other runs in the tray.
  std::vector<std::unique_ptr<Child>> running;
  for (auto& morvi : starts) {
    std::optional<int> ended = morvi->wait(0);
    if (ended) {
      EXPECT_EQ(*ended, 0);
    } else {
      running.push_back(std::move(morvi));
    }
  }
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(eventually([] { return desktop::tray_icon("morvi").has_value(); }));
  end_with(*running[0], SIGTERM);
}

// The kernel lets the lock go with the process, however it ends.
TEST_F(Launcher, AKilledMorviDoesNotBlockTheNextStart) {
  auto killed = start();
  expect_ready();
  killed->signal(SIGKILL);
  EXPECT_EQ(killed->wait(30), 128 + SIGKILL);
  EXPECT_TRUE(eventually([] { return !desktop::tray_icon("morvi"); }));

  notifications_before = desktop::notify_calls().size();
  auto next = start();
  expect_ready();
  end_with(*next, SIGTERM);
}

TEST_F(Launcher, ARelativeHomeIsTakenFromTheFolderItWasStartedIn) {
  ScopedEnv relative_home("HOME", "relative-home");
  auto morvi = start({MORVI_LAUNCHER}, elsewhere.path());
  const std::string log = elsewhere.file("relative-home/Library/Morvi/morvi.log");
  EXPECT_TRUE(eventually(
      [&] {
        return std::filesystem::exists(log) &&
               !records(test::read_file(log), "info", R"(Time taken \[load frontend\]: .*)")
                    .empty();
      },
      seconds(60)))
      << output();
  EXPECT_FALSE(std::filesystem::exists(MORVI_SOURCE_DIR "/relative-home"));
  end_with(*morvi, SIGTERM);
}

// A signal while start-up waits on the network: a hanging reply that the server would
// answer only after the test.
TEST_F(Launcher, TerminationSignalWhileStartUpWaitsEndsItCleanly) {
  struct Case {
    const char* name;
    std::string path;
    HttpsServer::Response reply;
    int signal_number;
  };
  const Case cases[] = {
      {"IP lookup, SIGTERM",
       "/",
       {.status = 200, .body = "203.0.113.7", .delay_seconds = 600},
       SIGTERM},
      {"skills fetch, SIGINT",
       "/get_skills",
       {.status = 200, .body = enciphered(kHierarchy), .delay_seconds = 600},
       SIGINT},
  };
  ScopedEnv patient_lookup("MORVI_IP_TIMEOUT", "900");
  ScopedEnv patient_fetch("MORVI_SKILLS_TIMEOUT", "900");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // the routes answer again
    server.on("GET", c.path, c.reply);
    const size_t before = server.requests().size();
    auto morvi = start();
    ASSERT_TRUE(eventually([&] {
      const auto requests = server.requests();
      for (size_t i = before; i < requests.size(); ++i) {
        if (requests[i].path == c.path) return true;
      }
      return false;
    })) << output();
    end_with_its_line(*morvi, c.signal_number);
    EXPECT_TRUE(records(log_text(), "info", R"(Time taken \[load frontend\]: .*)").empty());
  }
}

// Without its file the log goes to standard error only; the files it finds stay whole.
TEST_F(Launcher, LogFileThatCannotBeWrittenLeavesTheLogOnStandardError) {
  const std::string folder = home.file("Library/Morvi");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* failure;  // what the warning says it cannot do
  };
  const std::string full_log = std::string((1 << 20) - 10, 'x') + "\n";
  const Case cases[] = {
      {"the log is a folder",
       [&] { std::filesystem::create_directories(folder + "/morvi.log/taken"); }, "open"},
      {"the oldest file's place is taken",
       [&] {
         std::filesystem::create_directories(folder + "/morvi.3.log/taken");
         test::write_file(folder + "/morvi.2.log", "two");
         test::write_file(folder + "/morvi.log", full_log);
       },
       "rotate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    c.arrange();
    notifications_before = desktop::notify_calls().size();
    auto morvi = start();
    expect_ready_on_standard_error();
    const std::string warning =
        "The log goes on without " + folder + "/morvi.log: cannot " + c.failure + " it: .+";
    EXPECT_EQ(records(output(), "error", warning).size(), 1u) << output();
    EXPECT_EQ(records(output(), "error", ".*").size(), 1u) << output();
    morvi->signal(SIGTERM);
    EXPECT_EQ(morvi->wait(30), 0) << output();
    if (std::string(c.failure) == "rotate") {
      EXPECT_TRUE(test::read_file(folder + "/morvi.log") == full_log) << "the old log changed";
      EXPECT_EQ(test::read_file(folder + "/morvi.2.log"), "two");
    }
  }
}

// --- Installed --------------------------------------------------------------------------

TEST_F(Launcher, InstalledIntoAPrefixItRunsFromAnyDirectory) {
  test::TempDir prefix;
  process::check_run({"cmake", "--install", MORVI_BINARY_DIR, "--prefix", prefix.path()});
  const std::string installed = prefix.file("bin/morvi");
  ASSERT_TRUE(std::filesystem::exists(prefix.file("share/morvi/res/morvi.icns")));

  auto morvi = start({installed}, elsewhere.path());
  expect_ready();
  const std::string proc = "/proc/" + std::to_string(morvi->pid());
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"),
            std::filesystem::path(prefix.file("share/morvi")));
  // Its own libraries come from the prefix, not from the build.
  const std::string maps = test::read_file(proc + "/maps");
  EXPECT_NE(maps.find(prefix.file("lib/libmorvi_Morvi.so")), std::string::npos);
  EXPECT_EQ(maps.find(std::string(MORVI_BINARY_DIR) + "/"), std::string::npos);
  end_with(*morvi, SIGTERM);
  // Without /Applications/Morvi.app, the installed tree's own list gives the version.
  if (!std::filesystem::exists("/Applications/Morvi.app/Contents/Info.plist")) {
    EXPECT_EQ(records(log_text(), "info", "Morvi v" MORVI_VERSION).size(), 1u) << log_text();
  }
}

// --- The permission missing (a display without XTest) -----------------------------------

class PermissionMissing : public Launcher {
 protected:
  // Clicks sent to a window without XTest reach GDK as core events.
  ScopedEnv core_events{"GDK_CORE_DEVICE_EVENTS", "1"};
};

TEST_F(PermissionMissing, BothWindowsThenTheHowToPageThenTheRest) {
  auto morvi = start();
  const unsigned long accessibility = next_settings_window();
  ASSERT_NE(accessibility, 0u) << output();
  EXPECT_TRUE(eventually([&] { return !titles().empty(); }));
  EXPECT_EQ(titles(), std::vector<std::string>{"Loading system settings..."});

  desktop::close_like_the_close_box(accessibility);
  const auto closed = std::chrono::steady_clock::now();
  const unsigned long notification = next_settings_window(accessibility);
  ASSERT_NE(notification, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1900));
  EXPECT_TRUE(standins.calls("xdg-open").empty());

  desktop::close_like_the_close_box(notification);
  const auto opened = opener_calls(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].argv, (std::vector<std::string>{"xdg-open", kHowTo}));
  // The browser it starts holds none of Morvi's files, the log among them.
  EXPECT_EQ(opened[0].descriptors, (std::map<int, std::string>{}));
  expect_ready({"Loading system settings..."});
  expect_closing_lines();
  end_with(*morvi, SIGTERM);
}

// Settings are read before the set-up windows, not on first use after them.
TEST_F(PermissionMissing, ABadSettingStopsTheStartBeforeAnyWindow) {
  ScopedEnv bad("MORVI_SKILLS_TIMEOUT", "1e300");
  auto morvi = start();
  EXPECT_EQ(morvi->wait(60), 1) << output();
  EXPECT_EQ(
      records(log_text(), "error", "Morvi could not start: Setting MORVI_SKILLS_TIMEOUT .*").size(),
      1u)
      << log_text();
  EXPECT_TRUE(titles().empty());
  EXPECT_FALSE(desktop::shown_window_titled("Morvi settings"));
  EXPECT_TRUE(standins.calls("xdg-open").empty());
}

TEST_F(PermissionMissing, RestartReplacesTheProcessBeforeTheHowToPage) {
  auto morvi = start();
  const unsigned long accessibility = next_settings_window();
  ASSERT_NE(accessibility, 0u) << output();
  desktop::close_like_the_close_box(accessibility);
  const unsigned long notification = next_settings_window(accessibility);
  ASSERT_NE(notification, 0u);

  press_restart(notification);
  ASSERT_TRUE(eventually([&] { return arguments_of(morvi->pid()).size() == 2; })) << output();
  EXPECT_EQ(arguments_of(morvi->pid()), (std::vector<std::string>{MORVI_LAUNCHER, MORVI_LAUNCHER}));
  // The new run starts from the beginning; the old one opened no page.
  ASSERT_TRUE(eventually([&] { return titles().size() == 2; }));
  EXPECT_EQ(titles(),
            (std::vector<std::string>{"Loading system settings...", "Loading system settings..."}));
  EXPECT_TRUE(standins.calls("xdg-open").empty());
  // The old run's log did not live on in the new one.
  EXPECT_EQ(held_on(morvi->pid(), home.file("Library/Morvi/morvi.log")), 1);

  const unsigned long again = next_settings_window(notification);
  ASSERT_NE(again, 0u);
  desktop::close_like_the_close_box(again);
  desktop::close_like_the_close_box(next_settings_window(again));
  const auto opened = opener_calls(1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].descriptors, (std::map<int, std::string>{}));
  expect_ready({"Loading system settings...", "Loading system settings..."});
  // The new image took the lock again: another start is turned away.
  Child another({MORVI_LAUNCHER}, elsewhere.path(), elsewhere.file("another.txt"));
  EXPECT_EQ(another.wait(60), 0);
  EXPECT_EQ(
      records(test::read_file(elsewhere.file("another.txt")), "info", "Morvi is already running")
          .size(),
      1u);
  end_with(*morvi, SIGTERM);
}

// A set-up window runs a loop of its own, before the event loop has begun.
TEST_F(PermissionMissing, TerminationSignalInASetUpWindowEndsItCleanly) {
  struct Case {
    const char* name;
    bool second_window;
    int signal_number;
  };
  const Case cases[] = {{"accessibility window, SIGTERM", false, SIGTERM},
                        {"notification window, SIGINT", true, SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto morvi = start();
    unsigned long window = next_settings_window();
    ASSERT_NE(window, 0u) << output();
    if (c.second_window) {
      desktop::close_like_the_close_box(window);
      window = next_settings_window(window);
      ASSERT_NE(window, 0u);
    }
    end_with_its_line(*morvi, c.signal_number);
    EXPECT_TRUE(standins.calls("xdg-open").empty());
    EXPECT_TRUE(
        eventually([] { return !desktop::shown_window_titled("Morvi settings").has_value(); }));
  }
}

}  // namespace
}  // namespace morvi
