/*
 * Checks that the accessibility answer follows the display's XTest extension, and that each pane
 * opener leaves just one info record.
 */
#include "interaction/settings.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/log.h"
#include "support/scoped_env.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

// One test, so that the answers without XTest come before the first yes, which is kept.
TEST(Settings, AccessibilityIsGrantedWhereTheDisplayOffersXTest) {
  // This server runs with the extension switched off, so the first no comes from a display that
  // exists but lacks XTest.
  test::PrivateDisplay no_xtest({"-extension", "XTEST"});
  {
    test::ScopedEnv display("DISPLAY", no_xtest.name());
    EXPECT_FALSE(settings::check_accessibility());
  }
  {
    test::ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_FALSE(settings::check_accessibility());
  }
  // The first yes is obtained on another thread; get() waits for it, so the call below comes after
  // it.
  EXPECT_TRUE(std::async(std::launch::async, settings::check_accessibility).get());
  EXPECT_TRUE(settings::check_accessibility());
}

TEST(Settings, ThePaneOpenersSayThereIsNothingToOpen) {
  log::Capture capture;
  settings::display_accessibility_window();
  settings::display_notification_window();
  auto records = capture.records();
  // Stops the test here on a wrong count, since the indexing below needs both records.
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, log::Level::info);
    EXPECT_NE(record.message.find("nothing to open"), std::string::npos) << record.message;
  }
  EXPECT_NE(records[0].message.find("Accessibility"), std::string::npos);
  EXPECT_NE(records[1].message.find("Notification"), std::string::npos);
}

}  // namespace
}  // namespace morvi
