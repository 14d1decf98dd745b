// register_hotkeys on the test's display: the skill hierarchy's hotkeys become combinations
// that xdotool presses, each running its skill's request against the HTTPS fixture.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Morvi/road_fixture.h"
#include "platform/x11/clipboard.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

using test::eventually;
using test::Road;

constexpr const char* kBusyIcon = "res/morvi_40_40_refresh.png";
const std::string kBusy = "notify: Morvi is busy with processing your request / Please wait";

// The user presses the keys (xdotool names) and lets go of them.
void press(const std::vector<std::string>& keys) { test::HeldKeys held(keys); }

const std::vector<std::string> kCtrlShiftK = {"ctrl", "shift", "k"};

int busy_notifications(Road& road) {
  const std::vector<std::string> events = road.journal().events();
  return static_cast<int>(std::count(events.begin(), events.end(), kBusy));
}

std::vector<std::string> errors(Road& road) {
  std::vector<std::string> found;
  for (const std::string& e : road.journal().events()) {
    if (e.starts_with("error: ")) found.push_back(e);
  }
  return found;
}

// The application on the road fixture with register_hotkeys on a thread of its own, as
// start-up runs it. The listener it makes is the real one, kept within the test's reach
// so that the test can stop it.
class HotkeyApp {
 public:
  // Keys go to the test's display when not recorded; `adjust` is a last change to the
  // services; every handler of the map counts the presses that reach it.
  explicit HotkeyApp(Json hierarchy, bool recorded_keys = true,
                     std::function<void(Services&)> adjust = nullptr)
      : road_({.recorded_keys = recorded_keys,
               .adjust_services = [this, adjust](Services& services) {
                 services.make_hotkey_listener = [this](hotkeys::HotkeyMap map) {
                   for (auto& [text, handler] : map) {
                     handler = [this, run = std::move(handler)] {
                       ++handled_;
                       run();
                     };
                   }
                   auto listener = std::make_unique<hotkeys::Listener>(std::move(map));
                   std::lock_guard lock(mutex_);
                   made_ = listener.get();
                   return listener;
                 };
                 if (adjust) adjust(services);
               }}) {
    road_.app().skill_hierarchy = std::move(hierarchy);
    thread_ = std::async(std::launch::async, [this] { road_.app().register_hotkeys(); });
  }
  ~HotkeyApp() { stop(); }

  Road& road() { return road_; }
  MorviFrontend& app() { return road_.app(); }
  // Presses that reached a handler so far.
  int handled() const { return handled_; }

  bool listener_made() {
    return eventually([&] {
      std::lock_guard lock(mutex_);
      return made_ != nullptr;
    });
  }
  bool returned_within(std::chrono::milliseconds wait) {
    return thread_.wait_for(wait) == std::future_status::ready;
  }

  // Stops the listener; register_hotkeys then returns.
  void stop() {
    if (!thread_.valid()) return;
    if (!returned_within(std::chrono::milliseconds(0))) {
      EXPECT_TRUE(listener_made());
      std::lock_guard lock(mutex_);
      if (made_) made_->stop();
    }
    EXPECT_TRUE(returned_within(std::chrono::seconds(10)));
    try {
      thread_.get();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "register_hotkeys let an error out: " << e.what();
    }
  }

 private:
  std::mutex mutex_;
  hotkeys::Listener* made_ = nullptr;
  std::atomic<int> handled_{0};
  Road road_;
  std::future<void> thread_;
};

// Presses the combination until a request reaches the backend (the listener may still be
// grabbing when the first press comes); returns the skill ids of the requests made.
std::vector<std::string> tasks_run_by(HotkeyApp& app, const std::vector<std::string>& keys) {
  clipboard::put_text("The quarterly numbers are up.");
  EXPECT_TRUE(eventually([&] {
    press(keys);
    return !app.road().posted().empty();
  }));
  std::vector<std::string> tasks;
  for (const Json& body : app.road().posted()) tasks.push_back(body["task"]);
  return tasks;
}

Json skill(const std::string& sid, const Json& hotkey) {
  Json record = {{"name", sid}, {"sid", sid}};
  if (!hotkey.is_discarded()) record["hotkey"] = hotkey;
  return record;
}
const Json kNoHotkey = Json(Json::value_t::discarded);

TEST(RegisterHotkeys, TheLastSkillWithAHotkeyTextOwnsItAndSkillsWithoutOneGetNone) {
  struct Row {
    const char* what;
    Json hierarchy;
    std::string runs;
  } rows[] = {
      {"a repeated text runs the later skill, also in a later category",
       {{"Writing", {skill("summarize__text", "<ctrl>+<shift>+k")}},
        {"Mail",
         {skill("email__reply", "<ctrl>+<shift>+j"), skill("rewrite__text", "<ctrl>+<shift>+k")}}},
       "rewrite__text"},
      // The listener runs the later of two texts of one combination: "<ctrl>+<shift>+K"
      // stays after "<ctrl>+<shift>+k", which keeps the place its first skill gave it.
      {"a repeated text keeps its first place",
       {{"Writing",
         {skill("summarize__text", "<ctrl>+<shift>+k"), skill("shorten__text", "<ctrl>+<shift>+K"),
          skill("rewrite__text", "<ctrl>+<shift>+k")}}},
       "shorten__text"},
      {"an empty, a null or no hotkey is none",
       {{"Writing",
         {skill("proofread__text", ""), skill("emoji__turn_into_emoji", kNoHotkey),
          skill("translate__text", nullptr), skill("summarize__text", "<ctrl>+<shift>+k")}}},
       "summarize__text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HotkeyApp app(row.hierarchy);
    app.road().reply("Numbers rose.");
    for (const std::string& task : tasks_run_by(app, kCtrlShiftK)) EXPECT_EQ(task, row.runs);
    EXPECT_FALSE(app.returned_within(std::chrono::milliseconds(0)));
    EXPECT_EQ(errors(app.road()), std::vector<std::string>{});
  }
}

TEST(RegisterHotkeys, WithoutHotkeysTheListenerWaitsUntilStopped) {
  const Json hierarchies[] = {
      Json::object(),
      {{"Writing", {skill("summarize__text", kNoHotkey), skill("rewrite__text", "")}}},
  };
  for (const Json& hierarchy : hierarchies) {
    SCOPED_TRACE(hierarchy.dump());
    HotkeyApp app(hierarchy);
    ASSERT_TRUE(app.listener_made());
    press(kCtrlShiftK);
    EXPECT_FALSE(app.returned_within(std::chrono::milliseconds(500)));
    EXPECT_TRUE(app.road().server().requests().empty());
    app.stop();
    EXPECT_EQ(errors(app.road()), std::vector<std::string>{});
  }
}

TEST(RegisterHotkeys, AListenerThatCannotBeMadeIsLoggedAndTheRestGoesOn) {
  Road road({.recorded_keys = true});
  road.app().skill_hierarchy = {{"Writing", {skill("summarize__text", "<ctrl>+<shift>+k")}}};
  {
    test::ScopedEnv display("DISPLAY", ":bogus");
    road.app().register_hotkeys();  // returns: the hotkey thread ends
  }
  EXPECT_EQ(errors(road),
            std::vector<std::string>{
                "error: Global hotkeys failed: hotkeys: cannot open the X display \":bogus\""});

  // A click still runs its request.
  road.reply("Numbers rose.");
  clipboard::put_text("The quarterly numbers are up.");
  auto item = toolkit::MenuItem::make("Summarize");
  item->set_value("sid", std::string("summarize__text"));
  road.app().skill_click_callback(*item);
  road.join_workers();
  EXPECT_EQ(road.posted().size(), 1u);
}

// A hostile hierarchy costs only its own hotkeys: the others run, and Morvi's own paste of
// the result still reaches the front application.
TEST(RegisterHotkeys, TextsTheListenerRefusesAreLoggedAndTheOtherHotkeysRunAndPaste) {
  const std::string huge(700 * 1024, 'k');
  HotkeyApp app(Json{{"Writing",
                      {skill("rewrite__text", "<ctrl>+v"), skill("shorten__text", "<ctrl>+c"),
                       skill("proofread__text", "j"), skill("translate__text", "<meta>+" + huge),
                       skill("summarize__text", "<ctrl>+<shift>+k")}}},
                /*recorded_keys=*/false);
  app.road().reply("Numbers rose.");
  test::FrontApp front("The quarterly numbers are up.");
  ASSERT_TRUE(eventually([&] {
    press(kCtrlShiftK);
    return !app.road().posted().empty();
  }));
  EXPECT_EQ(front.pasted(), "Numbers rose.");
  EXPECT_EQ(app.road().posted().at(0)["task"], "summarize__text");
  test::expect_events(errors(app.road()),
                      {"error: hotkeys: \"j\" is refused: a hotkey needs <ctrl>, <alt> or <cmd>",
                       "error: hotkeys: \"<meta>+kkk...",
                       "error: hotkeys: \"<ctrl>+v\" is refused: Morvi sends Ctrl+V itself",
                       "error: hotkeys: \"<ctrl>+c\" is refused: Morvi sends Ctrl+C itself"});
  EXPECT_LT(errors(app.road()).at(1).size(), 200u);
}

TEST(RegisterHotkeys, AHotkeyWhileAClickRequestRunsGivesTheBusyNotification) {
  HotkeyApp app(Json{{"Writing", {skill("summarize__text", "<ctrl>+<shift>+k")}}});
  app.road().reply("Numbers rose.", /*delay_seconds=*/3);
  clipboard::put_text("The quarterly numbers are up.");
  auto item = toolkit::MenuItem::make("Summarize");
  item->set_value("sid", std::string("summarize__text"));
  app.app().skill_click_callback(*item);
  ASSERT_TRUE(eventually([&] { return app.road().server().requests().size() == 1; }));

  ASSERT_TRUE(eventually([&] {
    press(kCtrlShiftK);
    for (const std::string& e : app.road().journal().events()) {
      if (e == kBusy) return true;
    }
    return false;
  }));
  // The click's request keeps its course and the busy state.
  EXPECT_TRUE(app.app().is_busy);
  EXPECT_EQ(app.app().icon(), kBusyIcon);

  app.road().join_workers();
  EXPECT_EQ(app.road().server().requests().size(), 1u);
  const std::vector<std::string> events = app.road().journal().events();
  auto result = std::find(events.begin(), events.end(), "info: AI: Numbers rose.");
  ASSERT_NE(result, events.end());
  EXPECT_LT(std::find(events.begin(), events.end(), kBusy), result);
  EXPECT_EQ(errors(app.road()), std::vector<std::string>{});
  EXPECT_FALSE(app.app().is_busy);
}

// Holds the backend calls until opened, so that a request stays under way while the test
// needs it.
class Gate {
 public:
  void open() {
    if (!opened_.exchange(true)) go_on_.set_value();
  }
  void wait() const { opening_.wait(); }

 private:
  std::promise<void> go_on_;
  std::shared_future<void> opening_ = go_on_.get_future().share();
  std::atomic<bool> opened_{false};
};

TEST(RegisterHotkeys, EveryPressWhileAHotkeyRequestRunsGivesTheBusyNotificationOnce) {
  auto gate = std::make_shared<Gate>();
  HotkeyApp app(Json{{"Writing",
                      {skill("summarize__text", "<ctrl>+<shift>+k"),
                       skill("rewrite__text", "<ctrl>+<shift>+j")}}},
                true, [gate](Services& services) {
                  services.run_morvi_skills = [gate](const Json& request) {
                    gate->wait();
                    return nexus::run_morvi_skills(request);
                  };
                });
  struct Opens {
    std::shared_ptr<Gate> gate;
    ~Opens() { gate->open(); }  // before the application goes, also after a failure
  } opens{gate};
  app.road().reply("Numbers rose.");
  clipboard::put_text("The quarterly numbers are up.");
  // The first presses may come before the listener grabs; each that reaches it after the
  // first is one that finds Morvi busy.
  ASSERT_TRUE(eventually([&] {
    press(kCtrlShiftK);
    return app.app().is_busy.load();
  }));
  auto busy_once_per_press = [&] {
    return eventually([&] { return busy_notifications(app.road()) == app.handled() - 1; });
  };
  ASSERT_TRUE(busy_once_per_press());

  const int before = app.handled();
  press(kCtrlShiftK);
  press({"ctrl", "shift", "j"});  // another skill's hotkey is busy alike
  ASSERT_TRUE(eventually([&] { return app.handled() == before + 2; }));
  EXPECT_TRUE(busy_once_per_press());

  // Held past the server's delay before a key repeats (660 ms unless set otherwise): one
  // press, then the mark after it.
  {
    test::HeldKeys held(kCtrlShiftK);
    ASSERT_TRUE(eventually([&] { return app.handled() == before + 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  press({"ctrl", "shift", "j"});
  ASSERT_TRUE(eventually([&] { return app.handled() >= before + 4; }));
  EXPECT_EQ(app.handled(), before + 4);
  EXPECT_TRUE(busy_once_per_press());
  EXPECT_TRUE(app.app().is_busy);

  gate->open();
  app.road().join_workers();
  std::vector<std::string> tasks;
  for (const Json& body : app.road().posted()) tasks.push_back(body["task"]);
  EXPECT_EQ(tasks, std::vector<std::string>{"summarize__text"});
  EXPECT_EQ(busy_notifications(app.road()), app.handled() - 1);
  EXPECT_EQ(errors(app.road()), std::vector<std::string>{});
  EXPECT_FALSE(app.app().is_busy);
}

}  // namespace
}  // namespace morvi
