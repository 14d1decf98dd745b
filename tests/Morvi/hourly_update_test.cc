// The hourly update check on a thread of its own, as get_menu starts it, with the real
// updater asking an HTTPS fixture. Between two checks the thread waits at a gate inside
// its sleep, so the test sees the update item after each check and then changes what the
// server will answer next.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "Morvi/frontend.h"
#include "platform/clock.h"
#include "support/https_server.h"
#include "support/installed_version.h"
#include "support/journal.h"
#include "support/menu_entries.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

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

struct Hourly : ::testing::Test {
  test::HttpsServer server;
  std::unique_ptr<test::ScopedEnv> trusted = server.trust();
  test::ScopedEnv update_url{"MORVI_UPDATE_URL", server.url() + "version.json"};
  test::ScopedEnv interval{"MORVI_UPDATE_INTERVAL", "0.05"};
  test::InstalledVersion installed{"0.1.0"};  // the version the record below shows
  test::Standins standins;
  test::TempDir memory_folder;
  Gate gate;
  std::thread thread;
  Journal journal;
  std::unique_ptr<MorviFrontend> app;
  ItemPtr update_item;

  void SetUp() override {
    standins.add("xdg-open");
    Services s;
    s.make_key_manager = [] { return std::unique_ptr<keyboard::KeyManager>(); };
    s.make_memory = [this](int size) {
      return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
    };
    s.spawn = [this](std::function<void()> body) { thread = std::thread(std::move(body)); };
    s.sleep = [this](double seconds) { gate.sleep(seconds); };
    app = std::make_unique<MorviFrontend>(s, devinfo::Record{{"app_version", "0.1.0"}},
                                          Json::object());
  }
  void TearDown() override {
    gate.stop();
    if (thread.joinable()) thread.join();
  }

  void reply(int status, const std::string& body) {
    server.on("GET", "/version.json",
              {.status = status, .body = body, .content_type = "application/json"});
  }
  // Builds the menu and keeps its update item, which shows this title.
  void build_menu(const std::string& update_title) {
    update_item = test::find_entry(app->get_menu(), update_title);
    ASSERT_TRUE(update_item) << "no item " << update_title;
  }
  std::vector<std::string> pages_opened() {
    std::vector<std::string> pages;
    for (const auto& call : standins.calls("xdg-open")) pages.push_back(call.argv.at(1));
    return pages;
  }
};

std::string release(const std::string& version) {
  return R"({"version": ")" + version + R"(", "download_url": "https://downloads.morvi.test/)" +
         version + R"("})";
}

const std::vector<std::string> found = {"info: Hourly check: Found new updates",
                                        "notify: New version available / Click menu to upgrade"};

TEST_F(Hourly, TheItemFollowsALiveServerAndSurvivesItsFailures) {
  struct Check {
    const char* what;
    int status;
    std::string body;
    std::string title;
    bool needs_update;
    std::vector<std::string> events;
  } checks[] = {
      {"newer", 200, release("99.0.0"), "Update to Morvi v 99.0.0", true, found},
      {"newer again: told again", 200, release("99.0.0"), "Update to Morvi v 99.0.0", true, found},
      {"older",
       200,
       release("0.0.1"),
       "Morvi is up to date",
       false,
       {"info: Hourly check: No updates found"}},
      {"newer once more", 200, release("99.1.0"), "Update to Morvi v 99.1.0", true, found},
      {"server error",
       500,
       "",
       "Update check failed",
       false,
       {"error: Update check failed: ...", "info: Hourly check: No updates found"}},
      {"not JSON",
       200,
       "<html>maintenance</html>",
       "Update check failed",
       false,
       {"error: Update check failed: ...", "info: Hourly check: No updates found"}},
      {"the thread lives on", 200, release("99.2.0"), "Update to Morvi v 99.2.0", true, found},
  };
  // The menu build and the thread's first check, at once after it, get the same reply.
  reply(checks[0].status, checks[0].body);
  ASSERT_NO_FATAL_FAILURE(build_menu(checks[0].title));
  EXPECT_TRUE(update_item->has_handler());

  size_t seen = journal.events().size();
  std::vector<std::string> expected_pages;
  for (size_t i = 0; i < std::size(checks); ++i) {
    const auto& check = checks[i];
    SCOPED_TRACE(check.what);
    ASSERT_TRUE(gate.wait_for_check(i + 1));
    EXPECT_EQ(update_item->title(), check.title);
    EXPECT_EQ(update_item->has_handler(), check.needs_update);
    auto events = journal.events();
    test::expect_events({events.begin() + seen, events.end()}, check.events);

    // Choosing the item opens the download page while an update is available, and else
    // does nothing.
    update_item->click();
    if (check.needs_update) {
      expected_pages.push_back(nlohmann::json::parse(check.body)["download_url"]);
    }
    EXPECT_EQ(pages_opened(), expected_pages);
    seen = journal.events().size();

    if (i + 1 == std::size(checks)) break;  // the thread waits at the gate from here on
    reply(checks[i + 1].status, checks[i + 1].body);
    gate.release();
  }
  for (const auto& n : journal.notifications()) EXPECT_EQ(n.app, app.get());
  EXPECT_EQ(gate.slept(), std::vector<double>(std::size(checks), 0.05));
  EXPECT_EQ(server.requests().size(), 1 + std::size(checks) + expected_pages.size());
}

TEST_F(Hourly, AnErrorEndsTheThreadAndLeavesTheItemAsItWas) {
  reply(200, release("99.0.0"));
  ASSERT_NO_FATAL_FAILURE(build_menu("Update to Morvi v 99.0.0"));
  ASSERT_TRUE(gate.wait_for_check(1));
  // A setting gone bad is the one error the updater passes on.
  test::ScopedEnv bad_url("MORVI_UPDATE_URL", "http://127.0.0.1/version.json");
  gate.release();
  thread.join();  // the thread ends by itself
  EXPECT_EQ(update_item->title(), "Update to Morvi v 99.0.0");
  EXPECT_TRUE(update_item->has_handler());
  auto events = journal.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind("error: Hourly update check ended: Setting MORVI_UPDATE_URL", 0),
            0u)
      << events.back();
  for (const auto& n : journal.notifications()) {
    EXPECT_EQ(n.title, "New version available") << "nothing else is shown";
  }
}

// The server's answer may go back between the check that offered the update and the click.
TEST_F(Hourly, AnUpdateThatIsNoLongerNewerOpensNothingAndMorviGoesOn) {
  reply(200, release("99.0.0"));
  ASSERT_NO_FATAL_FAILURE(build_menu("Update to Morvi v 99.0.0"));
  ASSERT_TRUE(gate.wait_for_check(1));
  ASSERT_TRUE(update_item->has_handler());
  for (const char* version : {"0.0.1", "0.1.0"}) {
    SCOPED_TRACE(version);
    reply(200, release(version));
    const size_t seen = journal.events().size();
    EXPECT_THROW(update_item->click(), update::Error);
    EXPECT_TRUE(pages_opened().empty());
    auto events = journal.events();
    test::expect_events({events.begin() + seen, events.end()},
                        {std::string("error: Update failed: Morvi v ") + version +
                         " is not newer than this Morvi v 0.1.0"});
  }
}

TEST_F(Hourly, TheIntervalIsSleptForRealBetweenChecks) {
  reply(200, release("0.0.1"));
  ASSERT_NO_FATAL_FAILURE(build_menu("Morvi is up to date"));
  ASSERT_TRUE(gate.wait_for_check(1));
  const double start = clock::monotonic_seconds();
  gate.release();
  ASSERT_TRUE(gate.wait_for_check(2));
  EXPECT_GE(clock::monotonic_seconds() - start, 0.05);
}

}  // namespace
}  // namespace morvi
