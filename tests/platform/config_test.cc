#include "platform/config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::config {
namespace {

const char* const kVariables[] = {
    "MORVI_SERVER_URL",      "MORVI_IP_ECHO_URL",    "MORVI_HOWTO_URL",   "MORVI_HIERARCHY_KEY",
    "MORVI_CIPHER_SALT",     "MORVI_SKILLS_TIMEOUT", "MORVI_RUN_TIMEOUT", "MORVI_IP_TIMEOUT",
    "MORVI_UPDATE_INTERVAL", "MORVI_CA_BUNDLE",      "MORVI_EMAIL",       "MORVI_ABOUT_NOTICE",
    "MORVI_MAKER",           "MORVI_UPDATE_URL",     "MORVI_FEEDBACK_URL"};

// Each test starts from the build defaults, whatever the environment of the run holds.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    for (const char* name : kVariables) {
      unset_.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    }
  }
  std::vector<std::unique_ptr<test::ScopedEnv>> unset_;
};

TEST_F(SettingsTest, BuildDefaults) {
  const Settings& s = get();
  EXPECT_EQ(s.server_url, MORVI_DEFAULT_SERVER_URL);
  EXPECT_EQ(s.ip_echo_url, MORVI_DEFAULT_IP_ECHO_URL);
  EXPECT_EQ(s.howto_url, MORVI_DEFAULT_HOWTO_URL);
  EXPECT_EQ(s.hierarchy_key, MORVI_DEFAULT_HIERARCHY_KEY);
  EXPECT_EQ(s.cipher_salt, MORVI_DEFAULT_CIPHER_SALT);
  // The numbers themselves: a wrong cache default must not pass as itself.
  EXPECT_EQ(s.skills_timeout, 50);
  EXPECT_EQ(s.run_timeout, 60);
  EXPECT_EQ(s.ip_timeout, 10);
  EXPECT_EQ(s.update_interval, 3600);
  EXPECT_EQ(s.ca_bundle, MORVI_DEFAULT_CA_BUNDLE);
  EXPECT_EQ(s.email, MORVI_DEFAULT_EMAIL);
  EXPECT_EQ(s.about_notice, MORVI_DEFAULT_ABOUT_NOTICE);
  EXPECT_EQ(s.maker, MORVI_DEFAULT_MAKER);
  EXPECT_EQ(s.update_url, MORVI_DEFAULT_UPDATE_URL);
  EXPECT_EQ(s.feedback_url, MORVI_DEFAULT_FEEDBACK_URL);
}

TEST_F(SettingsTest, EnvironmentOverrides) {
  test::TempDir dir;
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
    EXPECT_EQ(get().ip_echo_url, root);
  }
}

TEST_F(SettingsTest, AnEmailInUtf8IsKept) {
  test::ScopedEnv env("MORVI_EMAIL", "j\u00fcrgen@example.org");
  EXPECT_EQ(get().email, "j\u00fcrgen@example.org");
}

TEST_F(SettingsTest, AnUpdateUrlMayBeSet) {
  test::ScopedEnv env("MORVI_UPDATE_URL", "https://downloads.example/version.txt");
  EXPECT_EQ(get().update_url, "https://downloads.example/version.txt");
}

struct BadValue {
  const char* variable;
  const char* value;
};

void PrintTo(const BadValue& v, std::ostream* os) { *os << v.variable << "=" << v.value; }

class BadSettingTest : public SettingsTest, public ::testing::WithParamInterface<BadValue> {};

TEST_P(BadSettingTest, IsAnErrorNamingTheVariable) {
  const BadValue& bad = GetParam();
  test::ScopedEnv env(bad.variable, bad.value);
  try {
    get();
    FAIL() << bad.variable << "=" << bad.value << " was accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(bad.variable), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingTest,
    ::testing::Values(
        BadValue{"MORVI_SKILLS_TIMEOUT", "fifty"}, BadValue{"MORVI_SKILLS_TIMEOUT", "0"},
        BadValue{"MORVI_SKILLS_TIMEOUT", ""}, BadValue{"MORVI_SKILLS_TIMEOUT", "50s"},
        BadValue{"MORVI_SKILLS_TIMEOUT", " 50"}, BadValue{"MORVI_RUN_TIMEOUT", "-1"},
        BadValue{"MORVI_RUN_TIMEOUT", "nan"}, BadValue{"MORVI_IP_TIMEOUT", "inf"},
        BadValue{"MORVI_IP_TIMEOUT", "-0.5"}, BadValue{"MORVI_UPDATE_INTERVAL", "0.0"},
        BadValue{"MORVI_UPDATE_INTERVAL", "hourly"},
        BadValue{"MORVI_HIERARCHY_KEY", "fifteen-chars.."},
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

TEST_F(SettingsTest, AKeyErrorDoesNotShowTheKey) {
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
  EXPECT_EQ(get().run_timeout, 60);
}

TEST_F(SettingsTest, ValuesAreReadOnceUntilReload) {
  const Settings& before = get();
  ::setenv("MORVI_EMAIL", "changed@example.org", 1);  // undone by the fixture
  EXPECT_EQ(get().email, MORVI_DEFAULT_EMAIL);
  reload();
  EXPECT_EQ(get().email, "changed@example.org");
  // What get() returned earlier is still there to read.
  EXPECT_EQ(before.email, MORVI_DEFAULT_EMAIL);
}

// A detached thread (the hourly update check) may still read the settings while exit()
// runs the static destructors: what it reads must still be there. The sanitizer build
// catches a read of freed memory: the child ends with an error, or the report stalls its
// exit and the test runs into its time-out.
TEST_F(SettingsTest, ADetachedThreadStillReadsThemWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atomic<int> reading{0};  // exit() leaves this stack frame as it is
        for (int i = 0; i < 4; ++i) {
          std::thread([&reading] {
            ++reading;
            for (;;) {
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
