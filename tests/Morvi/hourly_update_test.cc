// The hourly update check on a thread of its own, as get_menu starts it. Between two
// checks the thread waits at a gate inside its sleep, so the test sees the update item
// after each check and then changes what the updater will answer next.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Morvi/frontend.h"
#include "platform/clock.h"
#include "support/journal.h"
#include "support/scoped_env.h"

namespace morvi {
namespace {

using test::Journal;
using toolkit::ItemPtr;

// The thread's sleep: records the interval, reports the check done, waits until the test
// lets it go on, then sleeps for real. stop() makes it raise instead, which ends the thread.
class Gate {
 public:
  void sleep(double seconds) {
    {
      std::unique_lock lock(mutex_);
      slept_.push_back(seconds);
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || released_ >= slept_.size(); });
      if (stopping_) throw std::runtime_error("the test is over");
    }
    clock::sleep_seconds(seconds);
  }
  // Waits until check n (1 = the thread's first) has finished.
  bool wait_for_check(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return slept_.size() >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  std::vector<double> slept() {
    std::lock_guard lock(mutex_);
    return slept_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<double> slept_;
  size_t released_ = 0;
  bool stopping_ = false;
};

// Answers in order, one per question; the last one stays.
struct Updater {
  std::mutex mutex;
  std::deque<std::pair<bool, std::string>> answers;
  std::optional<std::string> error;  // raised instead of answering
  int questions = 0;
  int pipelines = 0;

  void add(std::pair<bool, std::string> next) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(next));
  }
  void fail(std::string message) {
    std::lock_guard lock(mutex);
    error = std::move(message);
  }
  std::pair<bool, std::string> ask() {
    std::lock_guard lock(mutex);
    ++questions;
    if (error) throw std::runtime_error(*error);
    auto answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
  }
};

struct Hourly : ::testing::Test {
  test::ScopedEnv interval{"MORVI_UPDATE_INTERVAL", "0.05"};
  test::TempDir memory_folder;
  Gate gate;
  Updater updater;
  std::thread thread;
  Journal journal;
  std::unique_ptr<MorviFrontend> app;
  ItemPtr update_item;

  void SetUp() override {
    Services s;
    s.make_key_manager = [] { return std::unique_ptr<keyboard::KeyManager>(); };
    s.make_memory = [this](int size) {
      return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
    };
    s.spawn = [this](std::function<void()> body) { thread = std::thread(std::move(body)); };
    s.sleep = [this](double seconds) { gate.sleep(seconds); };
    s.update_menu_copy = [this](bool) { return updater.ask(); };
    s.run_update_pipeline = [this](bool) { ++updater.pipelines; };
    app = std::make_unique<MorviFrontend>(s, devinfo::Record{{"app_version", "0.1.0"}},
                                          Json::object());
  }
  void TearDown() override {
    gate.stop();
    if (thread.joinable()) thread.join();
  }

  void build_menu() {
    auto menu = app->get_menu();
    update_item = std::get<ItemPtr>(menu.at(3));
  }
};

TEST_F(Hourly, TheItemFollowsEachAnswerAndEveryTrueCheckNotifies) {
  struct Check {
    std::pair<bool, std::string> answer;
    std::vector<std::string> events;
  } checks[] = {
      {{true, "Update to Morvi v0.2.0"},
       {"info: Hourly check: Found new updates",
        "notify: New version available / Click menu to upgrade"}},
      {{true, "Update to Morvi v0.2.0"},
       {"info: Hourly check: Found new updates",
        "notify: New version available / Click menu to upgrade"}},
      {{false, "Morvi is up to date"}, {"info: Hourly check: No updates found"}},
      {{true, "Update to Morvi v0.3.0"},
       {"info: Hourly check: Found new updates",
        "notify: New version available / Click menu to upgrade"}},
      {{false, "Update check failed"}, {"info: Hourly check: No updates found"}},
      {{true, "Update to Morvi v0.3.1"},
       {"info: Hourly check: Found new updates",
        "notify: New version available / Click menu to upgrade"}},
  };
  updater.add({false, "Morvi is up to date"});  // the menu build's own question
  for (const auto& check : checks) updater.add(check.answer);
  build_menu();
  EXPECT_EQ(update_item->title(), "Morvi is up to date");

  size_t seen = 0;
  for (size_t i = 0; i < std::size(checks); ++i) {
    SCOPED_TRACE("check " + std::to_string(i + 1));
    const auto& check = checks[i];
    ASSERT_TRUE(gate.wait_for_check(i + 1));
    EXPECT_EQ(update_item->title(), check.answer.second);
    EXPECT_EQ(update_item->has_handler(), check.answer.first);
    auto events = journal.events();
    test::expect_events({events.begin() + seen, events.end()}, check.events);
    seen = events.size();
    gate.release();
  }
  for (auto n : journal.notifications()) EXPECT_EQ(n.app, app.get());
  EXPECT_EQ(gate.slept(), std::vector<double>(std::size(checks), 0.05));

  // Choosing the item while an update is available runs the update.
  update_item->click();
  EXPECT_EQ(updater.pipelines, 1);
}

TEST_F(Hourly, AnAnswerTurnedFalseLeavesAnItemThatDoesNothing) {
  updater.add({true, "Update to Morvi v0.2.0"});  // the build and the first check
  updater.add({true, "Update to Morvi v0.2.0"});
  updater.add({false, "Morvi is up to date"});
  build_menu();
  ASSERT_TRUE(update_item->has_handler());
  ASSERT_TRUE(gate.wait_for_check(1));
  gate.release();
  ASSERT_TRUE(gate.wait_for_check(2));
  EXPECT_EQ(update_item->title(), "Morvi is up to date");
  update_item->click();
  EXPECT_EQ(updater.pipelines, 0);
}

TEST_F(Hourly, AnErrorEndsTheThreadAndLeavesTheItemAsItWas) {
  updater.add({true, "Update to Morvi v0.2.0"});
  build_menu();
  ASSERT_TRUE(gate.wait_for_check(1));
  updater.fail("the updater broke");
  gate.release();
  thread.join();  // the thread ends by itself
  EXPECT_EQ(update_item->title(), "Update to Morvi v0.2.0");
  EXPECT_TRUE(update_item->has_handler());
  EXPECT_EQ(updater.questions, 3);
  auto events = journal.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "error: Hourly update check ended: the updater broke");
  for (const auto& n : journal.notifications()) {
    EXPECT_EQ(n.title, "New version available") << "nothing else is shown";
  }
}

TEST_F(Hourly, TheIntervalIsSleptForRealBetweenChecks) {
  updater.add({false, "Morvi is up to date"});
  build_menu();
  ASSERT_TRUE(gate.wait_for_check(1));
  const double start = clock::monotonic_seconds();
  gate.release();
  ASSERT_TRUE(gate.wait_for_check(2));
  EXPECT_GE(clock::monotonic_seconds() - start, 0.05);
}

}  // namespace
}  // namespace morvi
