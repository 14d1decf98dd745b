/*
 * Checks how paths and URLs are handed to the desktop's opener, with a recording program in place
 * of xdg-open. The entry points differ in what the caller learns: open_path waits and throws on a
 * non-zero exit, open_path_ignoring_status waits too but throws only if the opener cannot start,
 * and open_url returns at once, so a failing opener shows up in the log.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/process.h"
#include "support/eventually.h"
#include "support/standin.h"

namespace morvi::opener {
namespace {

TEST(Opener, CommandOfThisPlatform) { EXPECT_STREQ(command(), "xdg-open"); }

TEST(Opener, RunsTheOpenerWithThePathAsItsOneArgument) {
  test::Standins standins;
  standins.add("xdg-open", 0, "chatter that must not reach our output\n");
  // In a shell the spaces and the semicolon would split this into several words and commands;
  // arriving as one argument shows that none is involved.
  const std::string path = "/tmp/a folder/invite; rm -rf x.ics";
  ::testing::internal::CaptureStdout();
  open_path(path);
  open_path("https://morvi.invalid/how-to-use-macos?a=1&b=2");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  auto calls = standins.calls("xdg-open");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", path}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{
                               "xdg-open", "https://morvi.invalid/how-to-use-macos?a=1&b=2"}));
  EXPECT_EQ(calls[0].input, "");
}

TEST(Opener, NonZeroExitIsFailed) {
  test::Standins standins;
  standins.add("xdg-open", 4);
  try {
    open_path("/no/such/file");
    FAIL() << "no error";
  } catch (const process::Failed& e) {
    EXPECT_EQ(e.exit_status(), 4);
    EXPECT_NE(std::string(e.what()).find("xdg-open"), std::string::npos) << e.what();
  }
}

TEST(Opener, MissingOpenerCannotStart) {
  test::Standins standins;
  standins.hide("xdg-open");
  EXPECT_THROW(open_path("/tmp"), process::CannotStart);
}

TEST(Opener, IgnoringTheStatusAFailingOpenerReturnsAndSpeaksOnOurOutput) {
  test::Standins standins;
  standins.add("xdg-open", 4, "xdg-open: file 'res/none.png' does not exist\n");
  ::testing::internal::CaptureStdout();
  open_path_ignoring_status("res/none.png");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "xdg-open: file 'res/none.png' does not exist\n");
  auto calls = standins.calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", "res/none.png"}));

  // Only the exit status is ignored: an opener that cannot be started still throws.
  standins.hide("xdg-open");
  EXPECT_THROW(open_path_ignoring_status("res/none.png"), process::CannotStart);
}

TEST(OpenUrl, HandsTheUrlToTheOpenerAndReturnsAtOnce) {
  test::Standins standins;
  standins.add("xdg-open");
  open_url("https://morvi.invalid/how-to-use-macos");
  // The opener may not have run yet when open_url returns, so its call is awaited before the
  // arguments are read.
  ASSERT_TRUE(test::eventually([&] { return !standins.calls("xdg-open").empty(); }));
  EXPECT_EQ(standins.calls("xdg-open")[0].argv,
            (std::vector<std::string>{"xdg-open", "https://morvi.invalid/how-to-use-macos"}));
}

TEST(OpenUrl, AFailingOpenerIsLogged) {
  log::Capture capture;
  test::Standins standins;
  standins.add("xdg-open", 3);
  open_url("https://morvi.invalid/x");
  // open_url has returned by the time the opener exits with 3, so no exception can carry the
  // failure. The records are fetched anew in each round until an error names the URL.
  ASSERT_TRUE(test::eventually([&] {
    for (const auto& r : capture.records()) {
      if (r.level == log::Level::error &&
          r.message.find("https://morvi.invalid/x") != std::string::npos) {
        return true;
      }
    }
    return false;
  }));
}

}  // namespace
}  // namespace morvi::opener
