/*
 * Checks where settings come from: the build defaults in table(), the environment variables that
 * override them, and the Error that get() throws for a value it rejects. Most tests set a variable
 * through ScopedEnv, call get() and compare, which relies on a ScopedEnv making the next get()
 * read afresh: a plain setenv goes unseen until reload(). The fixture, the bounds test and the
 * README check walk the same table, so a new entry reaches them without being listed by hand.
 * Environment, working directory and loaded settings belong to the whole process, so a test must
 * undo what it changes.
 */
#include "platform/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::config {
namespace {

// The build default of a variable, as the table has it.
std::string default_of(std::string_view variable) {
  for (const Entry& entry : table()) {
    if (entry.variable == variable) return entry.build_default;
  }
  // ADD_FAILURE does not stop the caller: the empty string only lets the comparison go on, and the
  // test fails either way.
  ADD_FAILURE() << variable << " is not in the table";
  return "";
}

// Each test starts from the build defaults, whatever the environment of the run holds.
class SettingsTest : public ::testing::Test {
 protected:
  // Walks the table rather than a fixed list, so a setting added later is cleared for these tests
  // too.
  SettingsTest() {
    for (const Entry& entry : table()) {
      unset_.push_back(std::make_unique<test::ScopedEnv>(entry.variable, std::nullopt));
    }
  }
  // Held as a member so that the variables stay unset for the whole test body and are given back
  // when the fixture is destroyed. Overrides made in a body end before that.
  std::vector<std::unique_ptr<test::ScopedEnv>> unset_;
};

// Text defaults are compared with the table, since a build may choose them; the times are spelled
// out as numbers.
TEST_F(SettingsTest, BuildDefaults) {
  const Settings& s = get();
  EXPECT_EQ(s.server_url, default_of("MORVI_SERVER_URL"));
  EXPECT_EQ(s.ip_echo_url, default_of("MORVI_IP_ECHO_URL"));
  EXPECT_EQ(s.howto_url, default_of("MORVI_HOWTO_URL"));
  EXPECT_EQ(s.hierarchy_key, default_of("MORVI_HIERARCHY_KEY"));
  EXPECT_EQ(s.cipher_salt, default_of("MORVI_CIPHER_SALT"));
  // The numbers themselves: a wrong cache default must not pass as itself.
  EXPECT_EQ(s.skills_timeout, 50);
  EXPECT_EQ(s.run_timeout, 60);
  EXPECT_EQ(s.ip_timeout, 10);
  EXPECT_EQ(s.update_timeout, 10);
  EXPECT_EQ(s.update_interval, 3600);
  EXPECT_EQ(s.ca_bundle, default_of("MORVI_CA_BUNDLE"));
  EXPECT_EQ(s.email, default_of("MORVI_EMAIL"));
  EXPECT_EQ(s.about_notice, default_of("MORVI_ABOUT_NOTICE"));
  EXPECT_EQ(s.maker, default_of("MORVI_MAKER"));
  EXPECT_EQ(s.update_url, default_of("MORVI_UPDATE_URL"));
  EXPECT_EQ(s.feedback_url, default_of("MORVI_FEEDBACK_URL"));
}

// Picks accepted values near the edges of the rules: both keys are exactly 16 printable ASCII
// characters, among them a space, a quote and a tilde; 86400 is the highest time-out; "1e-3" shows
// that exponents are read; maker and update URL may be empty.
TEST_F(SettingsTest, EnvironmentOverrides) {
  test::TempDir dir;
  // The bundle has to exist before its variable is set, because a path to no file is rejected. An
  // empty file is enough here.
  test::write_file(dir.file("ca.pem"), "");
  test::ScopedEnv env[] = {
      {"MORVI_SERVER_URL", "https://127.0.0.1:4443/api/"},
      {"MORVI_IP_ECHO_URL", "https://127.0.0.1:4443/"},
      {"MORVI_HOWTO_URL", "https://help.example/how-to-use-macos?from=menu"},
      {"MORVI_HIERARCHY_KEY", "0123456789 abcd~"},
      {"MORVI_CIPHER_SALT", "!\"#$%&'()*+,-./0"},
      {"MORVI_SKILLS_TIMEOUT", "0.5"},
      {"MORVI_RUN_TIMEOUT", "1e-3"},
      {"MORVI_IP_TIMEOUT", "2"},
      {"MORVI_UPDATE_TIMEOUT", "86400"},
      {"MORVI_UPDATE_INTERVAL", "0.25"},
      {"MORVI_CA_BUNDLE", dir.file("ca.pem")},
      {"MORVI_EMAIL", "user@example.org"},
      {"MORVI_ABOUT_NOTICE", "About \"Morvi\" %s"},
      {"MORVI_MAKER", ""},
      {"MORVI_UPDATE_URL", ""},
      {"MORVI_FEEDBACK_URL", "https://feedback.example/form?id="},
  };
  const Settings& s = get();
  EXPECT_EQ(s.server_url, "https://127.0.0.1:4443/api/");
  EXPECT_EQ(s.ip_echo_url, "https://127.0.0.1:4443/");
  EXPECT_EQ(s.howto_url, "https://help.example/how-to-use-macos?from=menu");
  EXPECT_EQ(s.hierarchy_key, "0123456789 abcd~");
  EXPECT_EQ(s.cipher_salt, "!\"#$%&'()*+,-./0");
  EXPECT_EQ(s.skills_timeout, 0.5);
  EXPECT_EQ(s.run_timeout, 0.001);
  EXPECT_EQ(s.ip_timeout, 2);
  EXPECT_EQ(s.update_timeout, 86400);
  EXPECT_EQ(s.update_interval, 0.25);
  EXPECT_EQ(s.ca_bundle, dir.file("ca.pem"));
  EXPECT_EQ(s.email, "user@example.org");
  EXPECT_EQ(s.about_notice, "About \"Morvi\" %s");
  EXPECT_EQ(s.maker, "");
  EXPECT_EQ(s.update_url, "");
  EXPECT_EQ(s.feedback_url, "https://feedback.example/form?id=");
}

TEST_F(SettingsTest, TheIpEchoServiceIsARootWithOrWithoutItsSlash) {
  for (const char* root : {"https://api.ipify.org", "https://api.ipify.org/",
                           "https://127.0.0.1:4443", "https://[::1]:4443/"}) {
    test::ScopedEnv env("MORVI_IP_ECHO_URL", root);
    // Compared with the text as given: a final slash is neither added nor dropped.
    EXPECT_EQ(get().ip_echo_url, root);
  }
}

// The escape becomes two bytes in UTF-8. The same name with the single Latin-1 byte is among the
// rejected values below.
TEST_F(SettingsTest, AnEmailInUtf8IsKept) {
  test::ScopedEnv env("MORVI_EMAIL", "j\u00fcrgen@example.org");
  EXPECT_EQ(get().email, "j\u00fcrgen@example.org");
}

TEST_F(SettingsTest, AnUpdateUrlMayBeSet) {
  test::ScopedEnv env("MORVI_UPDATE_URL", "https://downloads.example/version.txt");
  EXPECT_EQ(get().update_url, "https://downloads.example/version.txt");
}

// Plain pointers are enough because the values are string literals, which outlive the parameter
// list.
struct BadValue {
  const char* variable;
  const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadValue. Without it a failing case would be printed as raw bytes.
void PrintTo(const BadValue& v, std::ostream* os) { *os << v.variable << "=" << v.value; }

// Builds on SettingsTest so that the bad value is the only override in place and no other variable
// can cause the error.
class BadSettingTest : public SettingsTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(BadSettingTest, IsAnErrorNamingTheVariable) {
  const BadValue& bad = GetParam();
  // Stands outside the try block: setting a bad value must not throw by itself, the error has to
  // come from get().
  test::ScopedEnv env(bad.variable, bad.value);
  try {
    get();
    FAIL() << bad.variable << "=" << bad.value << " was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(bad.variable), std::string::npos) << e.what();
  }
}

// Each pair breaks one rule. A time must be a number from end to end, so "50s" and " 50" fail.
// Keys miss the 16 bytes by one either way, or have 16 with a byte that is not printable ASCII,
// such as the tab. The echo service allows no path, query or fragment, while the how-to page needs
// its exact last path segment. "/" exists but is a directory, so it is no bundle.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingTest,
    ::testing::Values(
        BadValue{"MORVI_SKILLS_TIMEOUT", "fifty"}, BadValue{"MORVI_SKILLS_TIMEOUT", "0"},
        BadValue{"MORVI_SKILLS_TIMEOUT", ""}, BadValue{"MORVI_SKILLS_TIMEOUT", "50s"},
        BadValue{"MORVI_SKILLS_TIMEOUT", " 50"}, BadValue{"MORVI_RUN_TIMEOUT", "-1"},
        BadValue{"MORVI_RUN_TIMEOUT", "nan"}, BadValue{"MORVI_IP_TIMEOUT", "inf"},
        BadValue{"MORVI_IP_TIMEOUT", "-0.5"}, BadValue{"MORVI_UPDATE_INTERVAL", "0.0"},
        BadValue{"MORVI_UPDATE_INTERVAL", "hourly"}, BadValue{"MORVI_UPDATE_TIMEOUT", "0"},
        BadValue{"MORVI_UPDATE_TIMEOUT", "ten"},
        // Above the bound: a day for a time-out, a year for the interval.
        BadValue{"MORVI_IP_TIMEOUT", "1e16"}, BadValue{"MORVI_SKILLS_TIMEOUT", "1e300"},
        BadValue{"MORVI_RUN_TIMEOUT", "86400.001"}, BadValue{"MORVI_UPDATE_TIMEOUT", "1e400"},
        BadValue{"MORVI_UPDATE_INTERVAL", "1e19"}, BadValue{"MORVI_UPDATE_INTERVAL", "31536001"},
        BadValue{"MORVI_SKILLS_TIMEOUT", "infinity"}, BadValue{"MORVI_UPDATE_INTERVAL", "-inf"},
        BadValue{"MORVI_UPDATE_TIMEOUT", "NaN"}, BadValue{"MORVI_HIERARCHY_KEY", "fifteen-chars.."},
        BadValue{"MORVI_HIERARCHY_KEY", "seventeen-chars.."},
        BadValue{"MORVI_HIERARCHY_KEY", "fourteen-chars\xc3\xa9"},  // 16 bytes, not ASCII
        BadValue{"MORVI_HIERARCHY_KEY", "tab\tin-the-key.."},
        BadValue{"MORVI_CIPHER_SALT", "fifteen-chars.."},
        BadValue{"MORVI_CIPHER_SALT", "seventeen-chars.."},
        BadValue{"MORVI_SERVER_URL", "http://backend.example/"},
        BadValue{"MORVI_SERVER_URL", "https://backend.example"},
        BadValue{"MORVI_SERVER_URL", "https:///"}, BadValue{"MORVI_SERVER_URL", ""},
        BadValue{"MORVI_IP_ECHO_URL", "http://api.ipify.org"},
        BadValue{"MORVI_IP_ECHO_URL", "https://api.ipify.org/ip"},
        BadValue{"MORVI_IP_ECHO_URL", "https://api.ipify.org?format=json"},
        BadValue{"MORVI_IP_ECHO_URL", "https://api.ipify.org/?format=json"},
        BadValue{"MORVI_IP_ECHO_URL", "https://api.ipify.org#top"},
        BadValue{"MORVI_IP_ECHO_URL", "https://api.ipify.org//"},
        BadValue{"MORVI_EMAIL", "j\xfcrgen@example.org"},  // Latin-1, not UTF-8
        BadValue{"MORVI_HOWTO_URL", "http://help.example/how-to-use-macos"},
        BadValue{"MORVI_HOWTO_URL", "https://help.example/how-to"},
        BadValue{"MORVI_HOWTO_URL", "https://help.example/how-to-use-macos/more"},
        BadValue{"MORVI_UPDATE_URL", "http://downloads.example/version.txt"},
        BadValue{"MORVI_FEEDBACK_URL", "mailto:someone@example.org"},
        BadValue{"MORVI_FEEDBACK_URL", "https://feedback.example/a b"},
        BadValue{"MORVI_CA_BUNDLE", "/no/such/ca.pem"}, BadValue{"MORVI_CA_BUNDLE", "/"}));

TEST_F(SettingsTest, EveryTimeHasItsBoundWhichItselfIsAccepted) {
  // Written out by hand, so a new entry of kind seconds fails the final comparison until its bound
  // is added here.
  const std::map<std::string, double> bounds = {{"MORVI_SKILLS_TIMEOUT", 86400},
                                                {"MORVI_RUN_TIMEOUT", 86400},
                                                {"MORVI_IP_TIMEOUT", 86400},
                                                {"MORVI_UPDATE_TIMEOUT", 86400},
                                                {"MORVI_UPDATE_INTERVAL", 365 * 86400}};
  std::map<std::string, double> found;
  for (const Entry& entry : table()) {
    if (entry.kind != Kind::seconds) continue;
    found[entry.variable] = entry.bound;
    char text[32];
    // Fifteen significant digits keep a whole bound exact and free of an exponent: 365 * 86400
    // gives "31536000".
    std::snprintf(text, sizeof text, "%.15g", entry.bound);
    test::ScopedEnv env(entry.variable, text);
    EXPECT_NO_THROW(get()) << entry.variable << "=" << text;
  }
  EXPECT_EQ(found, bounds);
}

TEST_F(SettingsTest, TheMessageOfATimeAboveItsBoundSaysTheBound) {
  test::ScopedEnv env("MORVI_UPDATE_INTERVAL", "1e19");
  try {
    get();
    FAIL() << "accepted";
  } catch (const Error& e) {
    // The whole text is compared: the bound appears in plain digits, and the rejected value is
    // quoted as it was typed.
    EXPECT_STREQ(e.what(),
                 "Setting MORVI_UPDATE_INTERVAL must be a number of seconds above 0 and at most "
                 "31536000, not \"1e19\"");
  }
}

TEST_F(SettingsTest, ARelativeCaBundleIsKeptAsTheFileItNamesNow) {
  test::TempDir dir;
  test::write_file(dir.file("ca.pem"), "");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    test::ScopedEnv env("MORVI_CA_BUNDLE", "./ca.pem");
    // Going back before get() is the point of the test: the path must have been resolved when the
    // variable was set. Resolved only now, "./ca.pem" would name a file in the old directory.
    std::filesystem::current_path(before);
    EXPECT_EQ(get().ca_bundle, dir.file("ca.pem"));
  }
}

// The README's settings table is written by hand: it names every setting of the table,
// no other, and shows the build default of each that it gives as a value.
TEST(SettingsReadme, ListsEverySettingWithItsDefault) {
  std::ifstream readme(MORVI_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme) << "no README.md";
  // Matches a row such as "| `MORVI_A`, `MORVI_B` | text | build defaults |". The middle part is
  // greedy, so the second group is the last column even if the text holds a bar. A row in another
  // shape is skipped and then shows up as a missing setting.
  const std::regex row(R"(^\| (`MORVI_[A-Z_]+`(?:, `MORVI_[A-Z_]+`)*) \| .* \| (.*) \|$)");
  const std::regex name(R"(`(MORVI_[A-Z_]+)`)");
  std::map<std::string, std::string> shown;  // variable -> the default column
  for (std::string line; std::getline(readme, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, row)) continue;
    // Copied into strings because the iterator below points into names while it runs.
    const std::string names = match[1], shown_default = match[2];
    for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it) {
      // Names that share a row share its default; emplace refuses a name already seen, which
      // reports a duplicate.
      EXPECT_TRUE(shown.emplace((*it)[1], shown_default).second) << "twice: " << (*it)[1];
    }
  }
  std::map<std::string, std::string> expected;
  for (const Entry& entry : table()) expected[entry.variable] = entry.build_default;
  std::vector<std::string> listed, declared;
  // Both maps are sorted by name, so the order of rows in the README does not matter.
  for (const auto& [variable, value] : shown) listed.push_back(variable);
  for (const auto& [variable, value] : expected) declared.push_back(variable);
  EXPECT_EQ(listed, declared);
  for (const auto& [variable, column] : shown) {
    // Unknown names have already failed the comparison above; skipping them also keeps
    // expected[variable] from inserting an empty entry.
    if (column == "build default" || column == "build defaults" || !expected.count(variable)) {
      continue;
    }
    const std::string value = expected[variable];
    // The README's notation: "empty" for no value, a value starting with a digit bare, as in 3600,
    // and anything else in backticks.
    const std::string as_shown = value.empty()            ? "empty"
                                 : std::isdigit(value[0]) ? value
                                                          : "`" + value + "`";
    EXPECT_EQ(column, as_shown) << variable;
  }
}

TEST_F(SettingsTest, AKeyErrorDoesNotShowTheKey) {
  // 17 characters, one too many, so the salt is rejected for its length. Only its beginning is
  // searched for, so a shortened quotation would be caught as well.
  test::ScopedEnv env("MORVI_CIPHER_SALT", "secret-salt-17ch!");
  try {
    get();
    FAIL() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-salt"), std::string::npos) << e.what();
  }
}

TEST_F(SettingsTest, UndoingABadValueMakesTheSettingsGoodAgain) {
  {
    test::ScopedEnv env("MORVI_RUN_TIMEOUT", "0");
    EXPECT_THROW(get(), Error);
    EXPECT_THROW(get(), Error);  // reported on every use, not once
  }
  // The inner scope has removed the bad value, so an earlier error must not stick.
  EXPECT_EQ(get().run_timeout, 60);
}

TEST_F(SettingsTest, ValuesAreReadOnceUntilReload) {
  // Keeps the reference across reload(), which therefore must neither free nor overwrite the
  // settings handed out before.
  const Settings& before = get();
  ::setenv("MORVI_EMAIL", "changed@example.org", 1);  // undone by the fixture
  EXPECT_EQ(get().email, default_of("MORVI_EMAIL"));
  reload();
  EXPECT_EQ(get().email, "changed@example.org");
  // What get() returned earlier is still there to read.
  EXPECT_EQ(before.email, default_of("MORVI_EMAIL"));
}

// A detached thread (the hourly update check) may still read the settings while exit()
// runs the static destructors: what it reads must still be there. The sanitizer build
// catches a read of freed memory: the child ends with an error, or the report stalls its
// exit and the test runs into its time-out.
TEST_F(SettingsTest, ADetachedThreadStillReadsThemWhileTheProcessExits) {
  // This style starts the test program anew for the child instead of continuing from a bare fork,
  // which suits a body that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> reading{0};  // exit() leaves this stack frame as it is
        for (int i = 0; i < 4; ++i) {
          std::thread([&reading] {
            // Counted before the loop, so the main thread calls exit() only once all four threads
            // are running.
            ++reading;
            for (;;) {
              // The comparison makes every round read the string's contents; a match would abort
              // the child and fail the expected exit code 0.
              if (get().update_url == "never") std::abort();
            }
          }).detach();
        }
        while (reading < 4) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvi::config
