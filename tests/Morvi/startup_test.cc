// Start-up on services that log what they are asked, so that one journal holds every step,
// notification and log record in the order they came. No display: the toolkit is not
// started, so what start-up hands it stays in the model; threads are kept, not run.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Morvi/frontend.h"
#include "Morvi/menu.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/log.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi {
namespace {

using test::expect_events;
using test::Journal;

const char kHowTo[] = "https://howto.morvi.invalid/how-to-use-macos";

// One skill carries a hotkey and the other has none, so start-up meets both forms of entry.
const Json kHierarchy = Json::parse(R"json({
  "Writing": [{"name": "Proofread", "sid": "review_text__proofread_(show_markup)",
               "hotkey": "<ctrl>+<shift>+<cmd>+p"}],
  "Memorize": [{"name": "Remember", "sid": "memorize__remember"}]
})json");

// The services of one start-up. Each step logs "step: ..." as it is taken.
struct StartUp {
  test::ScopedEnv how_to{"MORVI_HOWTO_URL", kHowTo};
  // The closures in services() read these fields when they are called, so a test can change them
  // until the application is made.
  bool permission = true;
  devinfo::Record user_data = {{"ip_address", "203.0.113.7"}, {"app_version", "1.2.3"}};
  std::function<std::optional<Json>()> fetch = [] { return kHierarchy; };
  std::function<devinfo::Record(devinfo::Record)> gather = [](devinfo::Record r) { return r; };
  std::function<std::pair<bool, std::string>()> update_answer = [] {
    return std::pair<bool, std::string>(false, "Morvi is up to date");
  };
  // With the two default readings the time line shows 112.5 - 100.0 = 12.50 seconds.
  std::vector<double> clock = {100.0, 112.5};  // read in turn; the last one stays
  size_t clock_reads = 0;
  // The bodies are kept and not called, which keeps start-up on one thread and its journal in a
  // fixed order.
  std::vector<std::function<void()>> spawned;
  std::vector<std::string> set_up_when_spawned;  // the toolkit's name at each spawn
  test::TempDir memory_folder;

  // Steps go through the log, the same channel that Journal captures, which is what puts them in
  // sequence with the notifications.
  static void step(const std::string& what) { log::info_text("step: " + what); }

  // Most closures capture this, so the StartUp has to outlive the application built from them.
  // Every test declares it first for that reason.
  Services services() {
    Services s;
    s.check_accessibility = [this] {
      step("check_accessibility");
      return permission;
    };
    s.show_accessibility_window = [] { step("accessibility window"); };
    s.sleep = [](double seconds) { step("sleep " + std::to_string(seconds)); };
    s.show_notification_window = [] { step("notification window"); };
    s.open_url = [](const std::string& url) { step("open_url " + url); };
    s.collect_user_static_data = [this] {
      step("collect_user_static_data");
      return gather(user_data);
    };
    // The step is logged but the manager is null, so no keyboard is needed and start-up has to get
    // through without touching one.
    s.make_key_manager = [] {
      step("make_key_manager");
      return std::unique_ptr<keyboard::KeyManager>();
    };
    s.get_morvi_skills = [this] {
      step("get_morvi_skills");
      return fetch();
    };
    s.make_memory = [this](int size) {
      step("make_memory " + std::to_string(size));
      return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
    };
    s.update_menu_copy = [this](bool) {
      step("update_menu_copy");
      return update_answer();
    };
    s.spawn = [this](std::function<void()> body) {
      step("spawn");
      // Before the toolkit has been given its values there is no current App, and the spawn is
      // recorded with an empty name.
      toolkit::App* app = toolkit::App::current();
      set_up_when_spawned.push_back(app ? app->name() : "");
      spawned.push_back(std::move(body));
    };
    s.clock_seconds = [this] {
      // Reads 0, 1 and 2 of the default clock give 100.0, 112.5 and 112.5. The list must hold at
      // least one value, or size() - 1 would wrap around.
      const double now = clock[std::min(clock_reads, clock.size() - 1)];
      ++clock_reads;
      return now;
    };
    return s;
  }
};

// The part of the journal that is the same with and without the permission. It depends on the
// defaults of StartUp: version 1.2.3 and the 12.5 seconds between the two clock values.
const std::vector<std::string> kFromFieldsOn = {
    "info: step: collect_user_static_data",
    "info: step: make_key_manager",
    "info: step: get_morvi_skills",
    "info: step: make_memory 500",
    "info: step: update_menu_copy",
    "info: step: spawn",  // the hourly update check, the menu's last act
    "info: step: spawn",  // the hotkey thread
    "notify: Morvi is ready to use / ",
    "info: Morvi v1.2.3",
    "info: Time taken [load frontend]: 12.50 seconds",
};

// The first list is taken by value, so it can be extended and returned while the shared tail stays
// untouched.
std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST(StartUp, WithThePermissionItGoesStraightToTheFieldsAndEndsReady) {
  StartUp run;
  // The journal is made before the application, to catch its very first step, and so is destroyed
  // after it.
  Journal journal;
  MorviFrontend app(run.services());

  expect_events(journal.events(), with({"info: step: check_accessibility"}, kFromFieldsOn));
  // The fields as the table leaves them.
  EXPECT_FALSE(app.is_busy);
  EXPECT_TRUE(app.sound_on);
  EXPECT_EQ(app.user_data, run.user_data);
  EXPECT_EQ(app.key_manager, nullptr);  // what make_key_manager gave
  EXPECT_EQ(app.skill_hierarchy, kHierarchy);
  ASSERT_NE(app.memory_manager, nullptr);
  EXPECT_EQ(app.memory_manager->memory_size(), 500);
  EXPECT_EQ(app.notification_data, Json::object());
  // Exactly three values handed to the toolkit, before the hotkey thread starts.
  EXPECT_EQ(app.name(), "Morvi");
  EXPECT_EQ(app.icon(), "res/morvi.icns");
  // Two spawns, two entries: the update check starts while no App exists yet, the hotkey thread
  // once the name is set.
  EXPECT_EQ(run.set_up_when_spawned, (std::vector<std::string>{"", "Morvi"}));
  EXPECT_EQ(app.menu().size(), app.get_menu().size() + 1);  // and the toolkit's Quit
  // Notifications without the application object and not clickable.
  for (const auto& n : journal.notifications()) {
    EXPECT_EQ(n.app, nullptr);
    EXPECT_FALSE(n.clickable);
  }
}

// The extra steps all lie between the permission check and the first field, and from there on the
// sequence is the one of a permitted start.
TEST(StartUp, WithoutThePermissionTheWindowsThePauseAndTheHowToPageComeFirst) {
  StartUp run;
  run.permission = false;
  Journal journal;
  MorviFrontend app(run.services());
  expect_events(
      journal.events(),
      with({"info: step: check_accessibility", "notify: Loading system settings... / ",
            "info: step: accessibility window", "info: step: sleep 2.000000",
            "info: step: notification window", std::string("info: step: open_url ") + kHowTo},
           kFromFieldsOn));
  // The clock repeats its last value, so a third reading would not show in the time line. Counting
  // the reads is what reveals it.
  EXPECT_EQ(run.clock_reads, 2u);
}

TEST(StartUp, TheTimeLineCountsTheTimeSpentInTheWindows) {
  StartUp run;
  run.permission = false;
  // The difference of 47.126 seconds is printed with two decimals, as 47.13. The first reading
  // must therefore be taken before the windows are shown.
  run.clock = {1000.0, 1047.126};
  Journal journal;
  MorviFrontend app(run.services());
  EXPECT_EQ(journal.events().back(), "info: Time taken [load frontend]: 47.13 seconds");
}

TEST(StartUp, TheVersionLineIsTheRecordsVersionAsItStandsOrNone) {
  struct Case {
    const char* name;
    std::optional<Json> version;  // none: the key is missing
    std::string line;
  };
  // A null value and a missing key both have to print as None. The last case holds format
  // directives and braces, which must come out as plain text and not be interpreted.
  const Case cases[] = {
      {"a version", Json("2.0.1"), "info: Morvi v2.0.1"},
      {"no installed copy", Json("0.0.0"), "info: Morvi v0.0.0"},
      {"no value", Json(nullptr), "info: Morvi vNone"},
      {"no key", std::nullopt, "info: Morvi vNone"},
      {"a text that is no format", Json("1.0 %s %n {}"), "info: Morvi v1.0 %s %n {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUp run;
    // The whole record is replaced, so the default app_version is gone and the missing key can be
    // tested.
    run.user_data = {{"ip_address", "203.0.113.7"}};
    // An empty optional leaves the key out, while Json(nullptr) is a value and stores a null under
    // it.
    if (c.version) run.user_data["app_version"] = *c.version;
    Journal journal;
    MorviFrontend app(run.services());
    const auto events = journal.events();
    // Stops the test before size() - 2 could wrap around on a short journal.
    ASSERT_GE(events.size(), 2u);
    // The version line is the last but one, directly before the time line.
    EXPECT_EQ(events[events.size() - 2], c.line);
  }
}

// A failed step ends start-up with its error: nothing after it runs, nothing is ready.
TEST(StartUp, AFailedStepEndsStartUpThere) {
  struct Case {
    const char* name;
    std::function<void(StartUp&)> arrange;
    std::vector<std::string> steps;  // after check_accessibility
    std::function<void(const std::exception&)> check_error;
  };
  // The two hierarchy cases stop at different places. A fetch that throws ends start-up at once,
  // while one that returns none is noticed only when the menu is built, so make_memory is still
  // logged.
  const Case cases[] = {
      {"the IP lookup fails",
       [](StartUp& run) {
         // The return type is spelled out because a lambda that only throws is deduced as void,
         // which does not convert to a function returning a Record.
         run.gather = [](devinfo::Record) -> devinfo::Record {
           throw http::ConnectionFailure("refused");
         };
       },
       {"info: step: collect_user_static_data"},
       [](const std::exception& e) {
         EXPECT_NE(dynamic_cast<const http::ConnectionFailure*>(&e), nullptr);
       }},
      {"the hierarchy fetch yields none",
       [](StartUp& run) { run.fetch = [] { return std::nullopt; }; },
       {"info: step: collect_user_static_data", "info: step: make_key_manager",
        "info: step: get_morvi_skills", "info: step: make_memory 500"},
       [](const std::exception& e) {
         EXPECT_NE(dynamic_cast<const menu::Error*>(&e), nullptr);
         EXPECT_STREQ(e.what(), "the skills could not be loaded");
       }},
      {"the hierarchy cannot be deciphered",
       [](StartUp& run) {
         run.fetch = []() -> std::optional<Json> { throw ValueError("not Base64"); };
       },
       {"info: step: collect_user_static_data", "info: step: make_key_manager",
        "info: step: get_morvi_skills"},
       [](const std::exception& e) { EXPECT_STREQ(e.what(), "not Base64"); }},
      {"the updater's answer fails",
       [](StartUp& run) {
         run.update_answer = []() -> std::pair<bool, std::string> {
           throw std::runtime_error("no answer");
         };
       },
       {"info: step: collect_user_static_data", "info: step: make_key_manager",
        "info: step: get_morvi_skills", "info: step: make_memory 500",
        "info: step: update_menu_copy"},
       [](const std::exception& e) { EXPECT_STREQ(e.what(), "no answer"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartUp run;
    c.arrange(run);
    Journal journal;
    // The constructor is what throws, so no application object exists in the handler. The journal
    // lives outside the try block and keeps the steps taken until then.
    try {
      MorviFrontend app(run.services());
      // This failure is not fatal, so the journal is still compared below and shows how far
      // start-up went.
      ADD_FAILURE() << "start-up went through";
    } catch (const std::exception& e) {
      c.check_error(e);
    }
    expect_events(journal.events(), with({"info: step: check_accessibility"}, c.steps));
    // Even the last case, which fails at the update step, must stop before the first spawn.
    EXPECT_TRUE(run.spawned.empty());
    EXPECT_EQ(toolkit::App::current(), nullptr);  // nothing was handed to the toolkit
  }
}

}  // namespace
}  // namespace morvi
