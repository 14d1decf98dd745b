#include "version/update.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/devinfo.h"
#include "platform/errors.h"
#include "support/https_server.h"
#include "support/installed_version.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/standin.h"

namespace morvi::update {
namespace {

using test::expect_events;
using test::HttpsServer;
using test::ScopedEnv;
using Answer = std::pair<bool, std::string>;

const std::string kOwn = "1.4.0";  // the installed application's, which About shows
const std::string kPage = "https://downloads.example/morvi-setup.dmg?from=app";

std::string reply_of(const std::string& version, const std::string& download_url = kPage) {
  return R"({"version": ")" + version + R"(", "download_url": ")" + download_url + R"("})";
}

TEST(IsNewer, ComparesNumbersPartByPart) {
  struct Case {
    const char* candidate;
    const char* own;
    bool newer;
  };
  const Case cases[] = {
      {"0.10.0", "0.9.0", true},  // as numbers, not as text
      {"0.9.0", "0.10.0", false},
      {"1.2.3", "1.2.3", false},
      {"2.0.0", "1.99.99", true},
      {"1.2.0", "1.2", false},  // a missing part is 0
      {"1.2", "1.2.0", false},
      {"1.2.0.1", "1.2", true},
      {"01.002.3", "1.2.3", false},  // leading zeros change nothing
      {"1.2.4", "1.2.3", true},
      {"1.2.3", "1.3", false},
      {"100000000000000000000.0", "99999999999999999999.9", true},  // beyond 64 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer(c.candidate, c.own), c.newer) << c.candidate << " against " << c.own;
  }
}

TEST(IsNewer, TextThatIsNoVersionIsAnError) {
  for (const char* text : {"", ".", "1.", ".1", "1..2", "v1.2", "1.2-beta", " 1.2", "1.2 ", "1,2",
                           "\xd9\xa1.2"}) {  // U+0661 ARABIC-INDIC DIGIT ONE
    EXPECT_THROW(is_newer(text, "1.0.0"), ValueError) << text;
    EXPECT_THROW(is_newer("1.0.0", text), ValueError) << text;
  }
}

class Updater : public ::testing::Test {
 protected:
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
  ScopedEnv update_url{"MORVI_UPDATE_URL", server.url() + "version.json"};
  std::unique_ptr<test::InstalledVersion> installed =
      std::make_unique<test::InstalledVersion>(kOwn);

  void reply(const std::string& body, int status = 200, double delay_seconds = 0) {
    server.on("GET", "/version.json",
              {.status = status,
               .body = body,
               .content_type = "application/json",
               .delay_seconds = delay_seconds});
  }
};

TEST_F(Updater, ANewerVersionIsAnUpdateAndTheSameOrAnOlderOneIsNot) {
  struct Case {
    std::string version;
    Answer answer;
  };
  const Case cases[] = {
      {kOwn + ".1", {true, "Update to Morvi v " + kOwn + ".1"}},
      {"999.0.0", {true, "Update to Morvi v 999.0.0"}},
      {kOwn, {false, "Morvi is up to date"}},
      {kOwn + ".0", {false, "Morvi is up to date"}},
      {"0.0.0", {false, "Morvi is up to date"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    test::Journal journal;
    reply(reply_of(c.version));
    EXPECT_EQ(update_menu_copy(false), c.answer);
    EXPECT_TRUE(journal.events().empty());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/version.json");
  EXPECT_EQ(requests[0].body, "");
}

// The version compared with is the one About shows: the installed application's, "0.0.0"
// where none is installed (a run from the build), and none to compare with when its
// property list names no version.
TEST_F(Updater, TheOwnVersionIsTheInstalledApplicationsAsShown) {
  struct Case {
    const char* name;
    std::optional<std::string> installed;  // none: a run from the build
    std::string offered;
    Answer answer;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"installed 2.0.0, 1.9.9 offered", "2.0.0", "1.9.9", {false, "Morvi is up to date"}, {}},
      {"installed 2.0.0, 2.0.1 offered", "2.0.0", "2.0.1", {true, "Update to Morvi v 2.0.1"}, {}},
      {"not installed (0.0.0)", std::nullopt, "0.0.1", {true, "Update to Morvi v 0.0.1"}, {}},
      {"a version that is no number",
       "2.0 beta",
       "9.9.9",
       {false, "Update check failed"},
       {"error: Update check failed: the own version: not a version number: \"2.0 beta\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    installed.reset();
    if (c.installed) installed = std::make_unique<test::InstalledVersion>(*c.installed);
    test::Journal journal;
    reply(reply_of(c.offered));
    EXPECT_EQ(update_menu_copy(false), c.answer);
    expect_events(journal.events(), c.events);
  }
}

TEST_F(Updater, AnInstalledListWithoutAVersionLeavesNothingToCompareWith) {
  test::TempDir tree;
  test::write_file(tree.file("Info.plist"), "<plist version=\"1.0\"><dict></dict></plist>");
  devinfo::set_packaged_resource_dir(tree.path());
  test::Journal journal;
  reply(reply_of("9.9.9"));
  EXPECT_EQ(update_menu_copy(false), (Answer{false, "Update check failed"}));
  expect_events(journal.events(),
                {"error: Update check failed: the installed application names no version"});
}

TEST_F(Updater, WithoutAnUpdateAddressNothingIsAsked) {
  test::Journal journal;
  ScopedEnv off("MORVI_UPDATE_URL", "");
  EXPECT_EQ(update_menu_copy(false), (Answer{false, "Automatic updates are off"}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(journal.events().empty());
}

// How the update address fails for one case; each gives "Update check failed" and one error
// record that tells the reason.
struct FailureCase {
  const char* name;
  std::string body;
  int status = 200;
  std::string reason;  // the start of the logged reason
};

std::vector<FailureCase> reply_failures() {
  return {
      {"not found", reply_of("9.9.9"), 404, "status 404 from https://127.0.0.1:"},
      {"server error", reply_of("9.9.9"), 500, "status 500 from"},
      {"a redirect is not followed", "", 302, "status 302 from"},
      {"not JSON", "version 9.9.9", 200, "the reply is not JSON: "},
      {"empty body", "", 200, "the reply is not JSON: "},
      {"a list", R"(["9.9.9", "https://downloads.example/"])", 200,
       "the reply has no \"version\" text"},
      {"no version", R"({"download_url": "https://downloads.example/"})", 200,
       "the reply has no \"version\" text"},
      {"a number for a version", R"({"version": 9.9, "download_url": "https://d.example/"})", 200,
       "the reply has no \"version\" text"},
      {"no download address", R"({"version": "9.9.9"})", 200,
       "the reply has no \"download_url\" text"},
      {"a version that is no number", reply_of("v9.9.9"), 200,
       "the reply's version: not a version number: \"v9.9.9\""},
      {"plain http", reply_of("9.9.9", "http://downloads.example/morvi.dmg"), 200,
       "the reply's download_url must be an https:// URL"},
      {"a local file", reply_of("9.9.9", "file:///etc/passwd"), 200,
       "the reply's download_url must be an https:// URL"},
      {"an opener option", reply_of("9.9.9", "--help"), 200,
       "the reply's download_url must be an https:// URL"},
      {"no host", reply_of("9.9.9", "https:///morvi.dmg"), 200,
       "the reply's download_url must be an https:// URL"},
      {"a blank", reply_of("9.9.9", "https://downloads.example/a b"), 200,
       "the reply's download_url must be a URL without spaces"},
  };
}

TEST_F(Updater, AFailedCheckSaysSoAndLogsOneReason) {
  for (const auto& c : reply_failures()) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    reply(c.body, c.status);
    EXPECT_EQ(update_menu_copy(false), (Answer{false, "Update check failed"}));
    expect_events(journal.events(), {"error: Update check failed: " + c.reason + "..."});
  }
}

TEST_F(Updater, NoReplyIsAFailedCheck) {
  struct Case {
    const char* name;
    std::optional<std::string> url;  // none: the fixture
    bool trust;
    double delay_seconds;
    std::string reason;
  };
  const std::string refused =
      "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/version.json";
  const Case cases[] = {
      {"refused", refused, true, 0, "no reply from " + refused + ": "},
      {"certificate not trusted", std::nullopt, false, 0, "no reply from "},
      {"slower than the time-out", std::nullopt, true, 5, "no reply from "},
  };
  ScopedEnv timeout("MORVI_UPDATE_TIMEOUT", "0.5");  // the updater's own
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    reply(reply_of("9.9.9"), 200, c.delay_seconds);
    std::optional<ScopedEnv> url, untrusted;
    if (c.url) url.emplace("MORVI_UPDATE_URL", *c.url);
    if (!c.trust) untrusted.emplace("MORVI_CA_BUNDLE", std::nullopt);
    EXPECT_EQ(update_menu_copy(false), (Answer{false, "Update check failed"}));
    expect_events(journal.events(), {"error: Update check failed: " + c.reason + "..."});
  }
}

TEST_F(Updater, TheAnswerFollowsTheServerFromCallToCall) {
  // The hourly thread asks again and again; a failure in between changes nothing after it.
  reply(reply_of("999.0.0"));
  EXPECT_TRUE(update_menu_copy(false).first);
  reply("oops", 503);
  EXPECT_EQ(update_menu_copy(false), (Answer{false, "Update check failed"}));
  reply(reply_of(kOwn));
  EXPECT_EQ(update_menu_copy(false), (Answer{false, "Morvi is up to date"}));
  reply(reply_of("999.0.0"));
  EXPECT_EQ(update_menu_copy(true), (Answer{true, "Update to Morvi v 999.0.0"}));  // CDN or not
}

TEST_F(Updater, TheUpdateOpensTheDownloadPageAndWaitsForTheOpener) {
  test::Journal journal;
  test::Standins standins;
  standins.add("xdg-open");
  reply(reply_of("999.0.0"));
  run_update_pipeline(false);
  auto calls = standins.calls("xdg-open");
  ASSERT_EQ(calls.size(), 1u);  // already there when it returns
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", kPage}));
  expect_events(journal.events(), {"info: Opening the download page of Morvi v 999.0.0: " + kPage});
}

TEST_F(Updater, AFailedUpdateIsLoggedAndRaised) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::optional<int> opener_status;  // none: no opener on PATH
    bool tries_opener;
    std::string reason;
  };
  const Case cases[] = {
      {"opener fails", reply_of("999.0.0"), 200, 3, true,
       "cannot open the download page: xdg-open ended with exit status 3"},
      {"no opener", reply_of("999.0.0"), 200, std::nullopt, true,
       "cannot open the download page: cannot start xdg-open"},
      {"no reply", "", 404, 0, false, "status 404 from"},
      {"not an https page", reply_of("999.0.0", "file:///bin/sh"), 200, 0, false,
       "the reply's download_url must be an https:// URL"},
      // The reply changed since the check offered the update.
      {"an older version", reply_of("1.3.9"), 200, 0, false,
       "Morvi v 1.3.9 is not newer than this Morvi v 1.4.0"},
      {"the same version", reply_of("1.4"), 200, 0, false,
       "Morvi v 1.4 is not newer than this Morvi v 1.4.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    test::Standins standins;
    if (c.opener_status) {
      standins.add("xdg-open", *c.opener_status);
    } else {
      standins.hide("xdg-open");
    }
    reply(c.body, c.status);
    EXPECT_THROW(run_update_pipeline(false), Error);
    EXPECT_EQ(standins.calls("xdg-open").size(), c.tries_opener && c.opener_status ? 1u : 0u);
    std::vector<std::string> expected;
    if (c.tries_opener) expected.push_back("info: Opening the download page...");
    expected.push_back("error: Update failed: " + c.reason + "...");
    expect_events(journal.events(), expected);
  }
}

TEST_F(Updater, WithUpdatesOffThereIsNothingToUpdateTo) {
  test::Journal journal;
  test::Standins standins;
  standins.add("xdg-open");
  ScopedEnv off("MORVI_UPDATE_URL", "");
  EXPECT_THROW(run_update_pipeline(false), Error);
  EXPECT_TRUE(standins.calls("xdg-open").empty());
  expect_events(journal.events(), {"error: Update failed: automatic updates are off"});
}

}  // namespace
}  // namespace morvi::update
