// The guide pictures against a stand-in opener and sw_vers, and the text dialog's osascript
// path against a stand-in osascript. The toolkit's dialog is tested on the desktop
// (infobox_desktop_test.cc).

#include "interaction/infobox.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/process.h"
#include "support/journal.h"
#include "support/standin.h"

namespace morvi::infobox {
namespace {

using test::Standins;
using Argv = std::vector<std::string>;

const char kVentura[] = "res/morvi_installation_guide_ventura.png";
const char kMonterey[] = "res/morvi_installation_guide_monterey.png";

// Reduces the recorded calls to their argument vectors, so that one comparison checks the number
// of calls, the program name and every argument together.
std::vector<Argv> argvs(const Standins& standins, const std::string& name) {
  std::vector<Argv> all;
  for (const auto& call : standins.calls(name)) all.push_back(call.argv);
  return all;
}

TEST(InstallationGuide, OpensThePictureOfTheMacosVersion) {
  struct Case {
    const char* name;
    std::optional<std::string> sw_vers_output;  // none: no sw_vers on PATH
    const char* picture;
    std::vector<std::string> events;
  };
  // The boundary lies at 13: 12.7.1 and 10.15.7 get the monterey picture, 13.0 the ventura one.
  // The rows also vary the form of the output: a tab or a space after the colon, with or without a
  // ProductName line.
  const Case cases[] = {
      {"macOS 12", "ProductName:\tmacOS\nProductVersion:\t12.7.1\n", kMonterey, {}},
      {"macOS 13", "ProductName:\tmacOS\nProductVersion:\t13.0\n", kVentura, {}},
      {"macOS 10", "ProductVersion: 10.15.7\n", kMonterey, {}},
      {"no sw_vers",
       std::nullopt,
       kVentura,
       {"info: The macOS version is unknown: the ventura pictures are shown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    Standins standins;
    standins.add("xdg-open");
    if (c.sw_vers_output) {
      standins.add("sw_vers", 0, *c.sw_vers_output);
    } else {
      // Hidden, not failing: a missing sw_vers falls back to the ventura picture with an info
      // line, whereas one that ends with an error status makes the guide throw.
      standins.hide("sw_vers");
    }
    show_installation_guide();
    EXPECT_EQ(argvs(standins, "xdg-open"), (std::vector<Argv>{{"xdg-open", c.picture}}));
    test::expect_events(journal.events(), c.events);
  }
}

// Covers both ways a sw_vers that is present can fail: status 0 with a version that is no number,
// and status 5 with a version that reads well. In the second the status decides, and the good text
// does not rescue the call.
TEST(InstallationGuide, AVersionErrorPassesOnAndOpensNothing) {
  Standins standins;
  standins.add("xdg-open");
  standins.add("sw_vers", 0, "ProductVersion: fourteen\n");
  EXPECT_THROW(show_installation_guide(), ValueError);
  standins.add("sw_vers", 5, "ProductVersion: 14.1\n");
  EXPECT_THROW(show_installation_guide(), process::Failed);
  // Counted after both throws, so the version has to be settled before the opener is started.
  EXPECT_TRUE(standins.calls("xdg-open").empty());
}

TEST(NewUserGuide, OpensTheOnboardingPicture) {
  Standins standins;
  standins.add("xdg-open");
  show_new_user_guide();
  EXPECT_EQ(argvs(standins, "xdg-open"),
            (std::vector<Argv>{{"xdg-open", "res/morvi_new_user_onboarding.png"}}));
}

// A missing picture is the opener's to report: both guides return normally. An opener that
// cannot start at all is the caller's matter.
TEST(Guides, AFailingOpenerIsIgnoredButOneThatCannotStartIsNot) {
  Standins standins;
  // A readable version keeps sw_vers from raising an error of its own, so what is thrown below
  // comes from the opener.
  standins.add("sw_vers", 0, "ProductVersion: 14.1\n");
  standins.add("xdg-open", 2);
  EXPECT_NO_THROW(show_installation_guide());
  EXPECT_NO_THROW(show_new_user_guide());
  // Without this count the two checks above would also pass if neither guide had run the opener.
  EXPECT_EQ(standins.calls("xdg-open").size(), 2u);

  standins.hide("xdg-open");
  EXPECT_THROW(show_installation_guide(), process::CannotStart);
  EXPECT_THROW(show_new_user_guide(), process::CannotStart);
}

TEST(TextDialog, OsascriptGetsOneDisplayDialogScriptWithTheTextsAsAppleScriptLiterals) {
  struct Case {
    const char* name;
    std::string title;
    std::string message;
    std::string script;
  };
  // Backslashes and double quotes gain a backslash; all other characters, line breaks included, go
  // in unchanged. The message end\" must become end\\\". Were quotes escaped before backslashes,
  // it would become end\\\\" and the bare quote would close the literal early.
  const Case cases[] = {
      {"plain", "Morvi", "Memory has been updated",
       R"(display dialog "Memory has been updated" buttons {"Close"} default button "Close" )"
       R"(with title "Morvi")"},
      {"double quotes", "Say \"hi\"", "He said \"no\".",
       R"(display dialog "He said \"no\"." buttons {"Close"} default button "Close" )"
       R"(with title "Say \"hi\"")"},
      {"backslashes", "C:\\", "a\\b\\\\c",
       R"(display dialog "a\\b\\\\c" buttons {"Close"} default button "Close" )"
       R"(with title "C:\\")"},
      {"backslash before a quote", "\\\"", "end\\\"",
       R"(display dialog "end\\\"" buttons {"Close"} default button "Close" )"
       R"(with title "\\\"")"},
      {"apostrophes", "It's Morvi", "don't 'quote' me",
       R"(display dialog "don't 'quote' me" buttons {"Close"} default button "Close" )"
       R"(with title "It's Morvi")"},
      {"line breaks", "two\nlines", "first\nsecond\r\nthird\n",
       "display dialog \"first\nsecond\r\nthird\n\" buttons {\"Close\"} default button "
       "\"Close\" with title \"two\nlines\""},
      {"empty texts", "", "",
       R"(display dialog "" buttons {"Close"} default button "Close" with title "")"},
      {"non-ASCII", "Caf\u00e9", "\u2615 & <b>tea</b>",
       "display dialog \"\u2615 & <b>tea</b>\" buttons {\"Close\"} default button \"Close\" "
       "with title \"Caf\u00e9\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Standins standins;
    standins.add("osascript");
    standins.add("xdg-open");
    display_text_dialog(c.title, c.message);
    // The script is a single argument after -e, so spaces, quotes and line breaks in the texts
    // cannot split it.
    EXPECT_EQ(argvs(standins, "osascript"), (std::vector<Argv>{{"osascript", "-e", c.script}}));
    EXPECT_TRUE(standins.calls("xdg-open").empty());  // no other command runs
  }
}

TEST(TextDialog, OsascriptPrintsOnOurOutput) {
  Standins standins;
  // The capture below redirects the stdout file descriptor itself, so it also catches what a child
  // process writes to an inherited stdout.
  standins.add("osascript", 0, "button returned:Close\n");
  ::testing::internal::CaptureStdout();
  display_text_dialog("Morvi", "Hello");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "button returned:Close\n");
}

TEST(TextDialog, AFailingOsascriptIsAnErrorNamingItAndItsStatus) {
  // 255 is the largest exit status a process can report; it must come back as 255 and not as a
  // negative number.
  for (int status : {1, 255}) {
    Standins standins;
    standins.add("osascript", status);
    try {
      display_text_dialog("Morvi", "Hello");
      // Reached only if the dialog returns normally, which would otherwise let the test pass
      // without checking anything.
      ADD_FAILURE() << "no error";
    } catch (const process::Failed& e) {
      EXPECT_EQ(e.exit_status(), status);
      EXPECT_EQ(std::string(e.what()),
                "osascript ended with exit status " + std::to_string(status));
    }
  }
}

}  // namespace
}  // namespace morvi::infobox
