#include "interaction/notify.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/log.h"

namespace morvi::notify {
namespace {

class NotifyTest : public ::testing::Test {
 protected:
  void TearDown() override { set_backend({}); }
};

TEST_F(NotifyTest, RecorderKeepsEveryFieldFromManyThreads) {
  Recorder recorder;
  auto* app = reinterpret_cast<toolkit::App*>(&recorder);
  constexpr int threads = 8, each = 50;
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([t, app] {
      for (int i = 0; i < each; ++i) {
        std::string title = std::to_string(t) + " " + std::to_string(i);
        switch (i % 3) {
          case 0:
            notify(title);
            break;
          case 1:
            notify(title, std::nullopt);
            break;
          case 2:
            notify(title, "Me: " + title + "\nsecond line", app, true);
            break;
        }
      }
    });
  }
  for (auto& c : callers) c.join();

  auto all = recorder.notifications();
  ASSERT_EQ(all.size(), size_t{threads * each});
  std::vector<int> next(threads, 0);
  for (const Notification& n : all) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(n.title.c_str(), "%d %d", &t, &i), 2) << n.title;
    EXPECT_EQ(i, next[t]++) << "one thread's notifications out of order";
    switch (i % 3) {
      case 0:
        EXPECT_EQ(n.message, std::optional<std::string>(""));
        EXPECT_EQ(n.app, nullptr);
        EXPECT_FALSE(n.clickable);
        break;
      case 1:
        EXPECT_EQ(n.message, std::nullopt);
        break;
      case 2:
        EXPECT_EQ(n.message, "Me: " + n.title + "\nsecond line");
        EXPECT_EQ(n.app, app);
        EXPECT_TRUE(n.clickable);
        break;
    }
  }
}

TEST_F(NotifyTest, RecorderRestoresTheBackendBeforeIt) {
  std::vector<std::string> shown;
  set_backend([&](const Notification& n) { shown.push_back(n.title); });
  notify("before");
  {
    Recorder outer;
    {
      Recorder inner;
      notify("inner");
      EXPECT_EQ(inner.notifications().size(), 1u);
    }
    notify("outer");
    ASSERT_EQ(outer.notifications().size(), 1u);
    EXPECT_EQ(outer.notifications()[0].title, "outer");
  }
  notify("after");
  EXPECT_EQ(shown, (std::vector<std::string>{"before", "after"}));
}

TEST_F(NotifyTest, ABackendErrorNeverReachesTheCaller) {
  log::Capture capture;
  set_backend([](const Notification&) { throw std::runtime_error("no notification server"); });
  EXPECT_NO_THROW(notify("Morvi is ready to use"));
  set_backend([](const Notification&) { throw 42; });
  EXPECT_NO_THROW(notify("Morvi is ready to use"));

  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_NE(records[0].message.find("no notification server"), std::string::npos)
      << records[0].message;
  EXPECT_EQ(records[1].level, log::Level::error);
}

TEST_F(NotifyTest, TheLogBackendWritesTitleAndMessageAsFinishedText) {
  log::Capture capture;
  notify("Skill %s: 100%", std::string("Me: %n {} text\nline two"));
  notify("Unable to complete request", std::nullopt);
  set_backend([](const Notification&) {});
  set_backend({});  // back to the log
  notify("Morvi is ready to use", "");

  auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, log::Level::info);
  EXPECT_EQ(records[0].message, "Notification: Skill %s: 100% | Me: %n {} text\nline two");
  EXPECT_EQ(records[1].message, "Notification: Unable to complete request");
  EXPECT_EQ(records[2].message, "Notification: Morvi is ready to use | ");
}

}  // namespace
}  // namespace morvi::notify
