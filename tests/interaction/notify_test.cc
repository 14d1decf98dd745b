/*
 * Checks that a notification goes to the installed poster, that whatever the poster throws ends up
 * in the log and not with the caller, and that the log itself serves as poster when none is set.
 */
#include "interaction/notify.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/log.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::notify {
namespace {

class NotifyTest : public ::testing::Test {
 protected:
  // The poster outlives a test, so it is reset here even after a failed assertion; an empty
  // function brings back the log poster.
  void TearDown() override { toolkit::set_notification_poster({}); }
};

TEST_F(NotifyTest, APosterErrorNeverReachesTheCaller) {
  log::Capture capture;
  toolkit::set_notification_poster(
      [](const Notification&) { throw std::runtime_error("no notification server"); });
  EXPECT_NO_THROW(notify("Morvi is ready to use"));
  // An int is not a std::exception, so a handler for that type alone would let it through.
  toolkit::set_notification_poster([](const Notification&) { throw 42; });
  EXPECT_NO_THROW(notify("Morvi is ready to use"));

  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, log::Level::error);
  EXPECT_NE(records[0].message.find("no notification server"), std::string::npos)
      << records[0].message;
  EXPECT_EQ(records[1].level, log::Level::error);
}

TEST_F(NotifyTest, TheLogPosterWritesTitleAndMessageAsFinishedText) {
  log::Capture capture;
  // The % and {} sequences must come out untouched, and the line break as a backslash and an n,
  // which keeps the record on one line.
  notify("Skill %s: 100%", std::string("Me: %n {} text\nline two"));
  notify("Unable to complete request", std::nullopt);
  toolkit::set_notification_poster([](const Notification&) {});
  toolkit::set_notification_poster({});  // back to the log
  notify("Morvi is ready to use", "");

  auto records = capture.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].level, log::Level::info);
  EXPECT_EQ(records[0].message, "Notification: Skill %s: 100% | Me: %n {} text\\nline two");
  EXPECT_EQ(records[1].message, "Notification: Unable to complete request");
  // An empty message still gets its separator, unlike the absent one above.
  EXPECT_EQ(records[2].message, "Notification: Morvi is ready to use | ");
}

}  // namespace
}  // namespace morvi::notify
