#include "data/devinfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <plist/plist.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>
#include <typeinfo>

#include "platform/errors.h"
#include "platform/http.h"
#include "platform/machine.h"
#include "platform/plist.h"
#include "platform/process.h"
#include "support/https_server.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace morvi::devinfo {
namespace {

using test::HttpsServer;
using test::ScopedEnv;
using test::Standins;

std::string sysfs_address(const std::string& interface) {
  std::string text = test::read_file("/sys/class/net/" + interface + "/address");
  text.erase(text.find_last_not_of('\n') + 1);
  std::erase(text, ':');
  return text;
}

bool has_interface(const std::string& name) {
  return std::filesystem::exists("/sys/class/net/" + name);
}

std::string uname_says(const std::string& flag) {
  std::string out = process::check_run({"uname", flag}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The device facts see the interfaces the test names instead of the machine's.
class Interfaces {
 public:
  explicit Interfaces(std::vector<machine::NetworkInterface> list)
      : previous_(set_interface_lister([list] { return list; })) {}
  ~Interfaces() { set_interface_lister(std::move(previous_)); }
  Interfaces(const Interfaces&) = delete;
  Interfaces& operator=(const Interfaces&) = delete;

 private:
  InterfaceLister previous_;
};

const std::vector<machine::NetworkInterface> kWithEth0 = {
    {"eth0", "02:42:ac:11:00:02"}, {"lo", "00:00:00:00:00:00"}, {"wlan0", "3c:22:fb:01:02:03"}};

class IpAddressTest : public ::testing::Test {
 protected:
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
  ScopedEnv echo{"MORVI_IP_ECHO_URL", server.url()};
  test::Journal journal;
};

TEST_F(IpAddressTest, ReplyBodyIsTheAddressAsItStands) {
  for (std::string body : {"203.0.113.7", " 2001:db8::1\n"}) {
    server.on("GET", "/", {.status = 200, .body = body});
    EXPECT_EQ(get_ip_address(), body);
  }
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].path, "/");
  EXPECT_EQ(server.requests()[0].body, "");
  const std::regex timing(R"(info: Time taken \[get_ip_address\]: \d+\.\d\d seconds)");
  auto events = journal.events();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_TRUE(std::regex_match(e, timing)) << e;
  EXPECT_TRUE(journal.notifications().empty());
}

TEST_F(IpAddressTest, NoContentGivesTheEmptyText) {
  server.on("GET", "/", {.status = 204, .body = ""});
  EXPECT_EQ(get_ip_address(), "");
  EXPECT_TRUE(journal.notifications().empty());
}

struct FailureCase {
  const char* name;
  std::function<void(HttpsServer&, std::vector<std::unique_ptr<ScopedEnv>>&)> arrange;
  const std::type_info& error;  // the exact kind that passes on
  const char* log_prefix;       // the format's text before "%s"
  const char* title;
  const char* message;  // nullptr: the error's text
};

const FailureCase kFailures[] = {
    {"time-out",
     [](HttpsServer& s, auto& env) {
       s.on("GET", "/", {.status = 200, .body = "late", .delay_seconds = 2});
       env.push_back(std::make_unique<ScopedEnv>("MORVI_IP_TIMEOUT", "0.3"));
     },
     typeid(http::Timeout), "IP request timeout error ", "IP request timeout error",
     "Please report it to the developer"},
    {"refused",
     [](HttpsServer&, auto& env) {
       env.push_back(std::make_unique<ScopedEnv>(
           "MORVI_IP_ECHO_URL", "https://127.0.0.1:" + std::to_string(test::refused_port())));
     },
     typeid(http::ConnectionFailure), "cannot connect to IP server ", "cannot connect to server",
     "Please check your network connection"},
    {"certificate not trusted",
     [](HttpsServer& s, auto& env) {
       s.on("GET", "/", {.status = 200, .body = "203.0.113.7"});
       env.push_back(std::make_unique<ScopedEnv>("MORVI_CA_BUNDLE", std::nullopt));
     },
     typeid(http::ConnectionFailure), "cannot connect to IP server ", "cannot connect to server",
     "Please check your network connection"},
    {"error status", [](HttpsServer&, auto&) {},  // nothing scripted: 404
     typeid(http::StatusError), "HTTP Error: ", "HTTP Error:", nullptr},
    {"server error status",
     [](HttpsServer& s, auto&) { s.on("GET", "/", {.status = 503, .body = "busy"}); },
     typeid(http::StatusError), "HTTP Error: ", "HTTP Error:", nullptr},
    {"other request failure",
     [](HttpsServer&, auto& env) {
       env.push_back(std::make_unique<ScopedEnv>("MORVI_IP_ECHO_URL", "https://127.0.0.1:99999/"));
     },
     typeid(http::Error), "Error: An error occurred during the request. ",
     "Error: An error occurred during the request.", nullptr},
    {"body not UTF-8",
     [](HttpsServer& s, auto&) { s.on("GET", "/", {.status = 200, .body = "203.0.\xff"}); },
     typeid(UnicodeError), "Unknown error. ", "Unknown Error:", nullptr},
};

TEST(IpAddressFailureTest, EachFailureIsLoggedThenShownThenPassedOn) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    HttpsServer server;
    std::vector<std::unique_ptr<ScopedEnv>> env;
    env.push_back(server.trust());
    env.push_back(std::make_unique<ScopedEnv>("MORVI_IP_ECHO_URL", server.url()));
    c.arrange(server, env);
    test::Journal journal;

    std::string what;
    try {
      get_ip_address();
      ADD_FAILURE() << "no error";
      continue;
    } catch (const std::exception& e) {
      EXPECT_EQ(typeid(e), c.error) << typeid(e).name() << ": " << e.what();
      what = e.what();
    }

    const std::string message = c.message ? c.message : what;
    // The log record comes first.
    EXPECT_EQ(journal.events(),
              (std::vector<std::string>{std::string("error: ") + c.log_prefix + what,
                                        std::string("notify: ") + c.title + " / " + message}));
    auto shown = journal.notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].message, message);
    EXPECT_EQ(shown[0].app, nullptr);
    EXPECT_FALSE(shown[0].clickable);
  }
}

TEST_F(IpAddressTest, ErrorStatusNamesStatusAndAddress) {
  try {
    get_ip_address();
    FAIL() << "no error";
  } catch (const http::StatusError& e) {
    EXPECT_EQ(std::string(e.what()), "status 404 Not Found from " + server.url());
  }
}

TEST(InterfaceTest, PrimaryInterfaceByOperatingSystem) {
  EXPECT_EQ(get_primary_network_interface("Darwin"), "en0");
  EXPECT_EQ(get_primary_network_interface("Linux"), "eth0");
  EXPECT_EQ(get_primary_network_interface("Windows"), "Ethernet");
  EXPECT_EQ(get_primary_network_interface(),
            get_primary_network_interface(machine::uname().system));
  for (const char* other : {"FreeBSD", "darwin", "Linux ", ""}) {
    try {
      get_primary_network_interface(other);
      ADD_FAILURE() << other;
    } catch (const NotImplementedError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Unsupported operating system: ") + other);
    }
  }
}

TEST(InterfaceTest, MacAddressLosesItsColons) {
  EXPECT_EQ(get_mac_address("lo"), "000000000000");
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    std::string name = entry.path().filename();
    if (test::read_file(entry.path() / "addr_len") == "6\n") {
      EXPECT_EQ(get_mac_address(name), sysfs_address(name)) << name;
    }
  }
  EXPECT_THROW(get_mac_address("morvi-none0"), machine::NoSuchInterface);
}

TEST(InterfaceTest, UserIdIsThePrimaryInterfacesAddress) {
  if (has_interface("eth0")) {
    EXPECT_EQ(get_user_id(), sysfs_address("eth0"));
  }
  EXPECT_EQ(get_user_id(), get_mac_address(get_primary_network_interface()));
  EXPECT_EQ(get_user_id(), get_user_id());
}

const machine::NetworkInterface kLoopback{"lo", "00:00:00:00:00:00", true};

TEST(PrimaryInterfaceTest, OnLinuxEth0ElseTheFirstByNameWithAnAddressOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<machine::NetworkInterface> interfaces;
    const char* primary;
  };
  const Case cases[] = {
      {"eth0 is kept, also where others sort before it",
       {kLoopback, {"enp3s0", "0a:00:00:00:00:01"}, {"eth0", "0a:00:00:00:00:02"}},
       "eth0"},
      {"eth0 is kept whatever its address",
       {{"eth0", std::nullopt}, {"enp3s0", "0a:00:00:00:00:01"}},
       "eth0"},
      {"a desktop's names",
       {kLoopback, {"wlp2s0", "0a:00:00:00:00:02"}, {"enp3s0", "0a:00:00:00:00:01"}},
       "enp3s0"},
      {"an all-zero address does not count",
       {{"dummy0", "00:00:00:00:00:00"}, {"enp1s0", "0a:00:00:00:00:01"}},
       "enp1s0"},
      {"no address does not count",
       {{"tun0", std::nullopt}, {"wlp3s0", "0a:00:00:00:00:01"}},
       "wlp3s0"},
      {"loopback does not count whatever its address",
       {{"lo", "02:00:00:00:00:01", true}, {"wlan0", "0a:00:00:00:00:01"}},
       "wlan0"},
      {"none counts: eth0 stands", {kLoopback, {"tun0", std::nullopt}}, "eth0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interfaces given(c.interfaces);
    EXPECT_EQ(get_primary_network_interface("Linux"), c.primary);
  }
  Interfaces given({kLoopback, {"wlp2s0", "0a:00:00:00:00:02"}});
  EXPECT_EQ(get_primary_network_interface("Darwin"), "en0");
  EXPECT_EQ(get_primary_network_interface("Windows"), "Ethernet");
}

TEST(PrimaryInterfaceTest, UserIdStaysTheSameWhateverOrderTheSystemListsThem) {
  if (machine::uname().system != "Linux") GTEST_SKIP() << "Linux only";
  std::vector<machine::NetworkInterface> list = {kLoopback,
                                                 {"wlp2s0", "0a:1b:2c:3d:4e:60"},
                                                 {"enp3s0", "0a:1b:2c:3d:4e:5f"},
                                                 {"virbr0", "52:54:00:12:34:56"}};
  std::vector<std::string> ids;
  for (int turn = 0; turn < 4; ++turn) {
    std::rotate(list.begin(), list.begin() + 1, list.end());
    Interfaces given(list);
    ids.push_back(get_user_id());
  }
  EXPECT_EQ(ids, std::vector<std::string>(4, "0a1b2c3d4e5f"));
}

TEST(PrimaryInterfaceTest, WithNoInterfaceThatCountsTheUserIdFailsAsBefore) {
  if (machine::uname().system != "Linux") GTEST_SKIP() << "Linux only";
  Interfaces given({kLoopback});
  EXPECT_THROW(get_user_id(), machine::NoSuchInterface);
}

TEST(PrimaryInterfaceTest, ANamedInterfaceKeepsItsErrors) {
  Interfaces given({{"eth0", std::nullopt}, {"enp3s0", "0a:1b:2c:3d:4e:5f"}});
  try {
    get_mac_address("eth0");
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Interface 'eth0' does not have a MAC address.");
  }
  EXPECT_THROW(get_mac_address("wlp2s0"), machine::NoSuchInterface);
  EXPECT_EQ(get_mac_address("enp3s0"), "0a1b2c3d4e5f");
}

TEST(InterfaceTest, UserIdIsTheAddressOfEth0OnLinux) {
  Interfaces machine(kWithEth0);
  EXPECT_EQ(get_user_id(), "0242ac110002");
  EXPECT_EQ(get_mac_address("wlan0"), "3c22fb010203");
}

TEST(InterfaceTest, WithoutEth0AnotherServesAndEth0WithoutAnAddressIsAnError) {
  {
    Interfaces machine({{"lo", "00:00:00:00:00:00", true}, {"wlan0", "3c:22:fb:01:02:03"}});
    EXPECT_EQ(get_user_id(), "3c22fb010203");
  }
  Interfaces machine({{"eth0", std::nullopt}, {"lo", "00:00:00:00:00:00"}});
  try {
    get_user_id();
    ADD_FAILURE() << "no error";
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Interface 'eth0' does not have a MAC address.");
  }
}

// A tun device has no link-layer address. It is made in a network namespace of a child
// process of its own, so the machine's interfaces stay as they are.
TEST(InterfaceTest, InterfaceWithoutHardwareAddressIsABadValue) {
  if (::geteuid() != 0 || ::access("/dev/net/tun", R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/net/tun";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto probe = [] {
    if (::unshare(CLONE_NEWNET) != 0) _exit(10);
    int fd = ::open("/dev/net/tun", O_RDWR);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "morvitun0", IFNAMSIZ - 1);
    if (fd < 0 || ::ioctl(fd, TUNSETIFF, &request) != 0) _exit(11);
    if (machine::link_layer_address("morvitun0")) _exit(12);
    try {
      get_mac_address("morvitun0");
    } catch (const ValueError& e) {
      std::fprintf(stderr, "[%s]", e.what());
      _exit(0);
    }
    _exit(13);
  };
  EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0),
              "\\[Interface 'morvitun0' does not have a MAC address\\.\\]");
}

const char kSonoma[] = "ProductName:\t\tmacOS\nProductVersion:\t\t14.1\nBuildVersion:\t\t23B74\n";

TEST(MacosVersionTest, ReadsProductVersionFromSwVers) {
  struct Case {
    const char* name;
    std::string output;
    std::string version;
    int main_version;
  };
  const Case cases[] = {
      {"three tabbed lines", kSonoma, "14.1", 14},
      {"three numbers", "ProductName: macOS\nProductVersion: 10.15.7\n", "10.15.7", 10},
      {"no dot", "ProductVersion: 15\n", "15", 15},
      {"value holding ':'", "ProductVersion:  13.4:beta: 2 \n", "13.4:beta: 2", 13},
      {"repeated key keeps the last", "ProductVersion: 12.6\nProductVersion: 13.2\n", "13.2", 13},
      {"empty lines at the ends", "\n\n  ProductVersion: 11.7  \r\n\n\n", "11.7", 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Standins standins;
    standins.add("sw_vers", 0, c.output);
    EXPECT_EQ(get_macos_version(), c.version);
    EXPECT_EQ(get_macos_main_version(), c.main_version);
    auto calls = standins.calls("sw_vers");
    ASSERT_EQ(calls.size(), 2u);  // asked again each time
    EXPECT_EQ(calls[0].argv, std::vector<std::string>{"sw_vers"});
  }
}

TEST(MacosVersionTest, OutputItCannotReadIsAnError) {
  struct Case {
    const char* name;
    std::string output;
  };
  const Case cases[] = {
      {"empty line inside", "ProductName: macOS\n\nProductVersion: 14.1\n"},
      {"line without ':'", "ProductName macOS\nProductVersion: 14.1\n"},
      {"empty output", ""},
      {"only blanks", " \n \n"},
      {"no ProductVersion", "ProductName: macOS\nBuildVersion: 23B74\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Standins standins;
    standins.add("sw_vers", 0, c.output);
    EXPECT_THROW(get_macos_version(), ValueError);
    EXPECT_THROW(get_macos_main_version(), ValueError);
  }
}

TEST(MacosVersionTest, MainVersionThatIsNoNumberIsAnError) {
  for (const char* version :
       {"ProductVersion: fourteen.1\n", "ProductVersion: .1\n", "ProductVersion: 14a.1\n"}) {
    Standins standins;
    standins.add("sw_vers", 0, version);
    EXPECT_THROW(get_macos_main_version(), ValueError) << version;
  }
}

TEST(MacosVersionTest, FailingSwVersPassesItsErrorOn) {
  Standins standins;
  standins.add("sw_vers", 3, kSonoma);
  try {
    get_macos_version();
    FAIL() << "no error";
  } catch (const process::Failed& e) {
    EXPECT_EQ(e.exit_status(), 3);
  }
}

TEST(MacosVersionTest, SwVersThatCannotBeRunIsAnError) {
  Standins standins;
  test::write_file(standins.folder() + "/sw_vers", "#!/bin/sh\nexit 0\n");  // not executable
  EXPECT_THROW(get_macos_version(), process::CannotStart);
  EXPECT_THROW(get_device_info(), process::CannotStart);
}

TEST(MacosVersionTest, MissingSwVersGivesTheSentence) {
  Standins standins;
  standins.hide("sw_vers");
  EXPECT_EQ(get_macos_version(), "Not a macOS system or sw_vers command not found.");
  EXPECT_THROW(get_macos_main_version(), ValueError);
  EXPECT_EQ(get_device_info()["release"], "Not a macOS system or sw_vers command not found.");
}

TEST(MacosVersionTest, PicturesTakeVenturaAboveTwelveAndWhereTheVersionIsUnknown) {
  struct Case {
    const char* version;  // what sw_vers gives as ProductVersion
    bool ventura;
  };
  const Case cases[] = {{"12.7.1", false}, {"13.0", true}, {"11.7", false}, {"14.1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    test::Journal journal;
    Standins standins;
    standins.add("sw_vers", 0, std::string("ProductVersion: ") + c.version + "\n");
    EXPECT_EQ(takes_ventura_pictures(), c.ventura);
    EXPECT_TRUE(journal.events().empty());
  }

  test::Journal journal;
  Standins standins;
  standins.hide("sw_vers");
  EXPECT_TRUE(takes_ventura_pictures());
  test::expect_events(journal.events(),
                      {"info: The macOS version is unknown: the ventura pictures are shown"});
}

TEST(MacosVersionTest, PicturesOfAVersionThatCannotBeReadAreAnError) {
  Standins standins;
  standins.add("sw_vers", 0, "ProductVersion: fourteen\n");
  EXPECT_THROW(takes_ventura_pictures(), ValueError);
  standins.add("sw_vers", 2, kSonoma);
  EXPECT_THROW(takes_ventura_pictures(), process::Failed);
}

TEST(DeviceInfoTest, FiveFactsInOrder) {
  Standins standins;
  standins.add("sw_vers", 0, kSonoma);
  Record info = get_device_info();
  std::vector<std::string> keys;
  for (const auto& item : info.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"system", "node", "release", "processor", "architecture"}));
  EXPECT_EQ(info["system"], uname_says("-s"));
  EXPECT_EQ(info["node"], node_name(uname_says("-n")));
  EXPECT_EQ(info["release"], "14.1");
  const std::string processor = uname_says("-p");  // GNU uname: "unknown" when none is kept
  EXPECT_EQ(info["processor"], processor == "unknown" ? "" : processor);
  EXPECT_EQ(info["architecture"], uname_says("-m"));
}

// The records become JSON, which takes UTF-8 text only.
TEST(DeviceInfoTest, AReleaseThatIsNotUtf8BecomesValidText) {
  Standins standins;
  standins.add("sw_vers", 0, "ProductName:\tmac\xe9OS\nProductVersion:\t14.1\xff\n");
  Record info = get_device_info();
  EXPECT_EQ(info["release"], "14.1\uFFFD");
  EXPECT_NO_THROW(info.dump());
}

// The host name is set in a UTS namespace of a child process of its own.
TEST(DeviceInfoTest, AHostNameThatIsNotUtf8BecomesValidText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto probe = [] {
    const std::string name = "Caf\xe9-Mac.local";
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.data(), name.size()) != 0) _exit(10);
    Standins standins;
    standins.add("sw_vers", 0, kSonoma);
    Record info = get_device_info();
    std::fprintf(stderr, "[%s]", info.at("node").get<std::string>().c_str());
    info.dump();
    _exit(0);
  };
  EXPECT_EXIT(probe(), ::testing::ExitedWithCode(0), "\\[caf\uFFFD-mac\\]");
}

TEST(DeviceInfoTest, NodeIsTheHostNameUpToItsFirstDotInLowerCase) {
  EXPECT_EQ(node_name("Studio-Mac.local"), "studio-mac");
  EXPECT_EQ(node_name("BUILD-HOST"), "build-host");
  EXPECT_EQ(node_name("a.b.c"), "a");
  EXPECT_EQ(node_name(".hidden"), "");
  EXPECT_EQ(node_name("J\u00dcRGEN-Mac.local"), "j\u00fcrgen-mac");  // not only A to Z
}

class AppVersionTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string path = dir.file("Info.plist");
};

TEST_F(AppVersionTest, ShortVersionFromEitherForm) {
  test::write_file(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleShortVersionString</key><string>1.4.2</string>
</dict></plist>
)");
  EXPECT_EQ(get_app_version_from(path), "1.4.2");

  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("2.0.1"));
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  test::write_file(path, std::string(data, length));
  plist_to_bin_free(data);
  plist_free(dict);
  EXPECT_EQ(get_app_version_from(path), "2.0.1");
}

TEST_F(AppVersionTest, MissingFileMissingKeyAndMalformedFile) {
  EXPECT_EQ(get_app_version_from(dir.file("none.plist")), "0.0.0");
  test::write_file(path,
                   "<plist version=\"1.0\"><dict><key>CFBundleName</key>"
                   "<string>Morvi</string></dict></plist>");
  EXPECT_EQ(get_app_version_from(path), std::nullopt);
  test::write_file(path, "not a property list");
  EXPECT_THROW(get_app_version_from(path), plist::Error);
  EXPECT_THROW(get_app_version_from(dir.path()), plist::Error);
}

TEST_F(AppVersionTest, AVersionEntryThatIsNotTextCountsAsMissingAndIsLogged) {
  test::write_file(path,
                   "<plist version=\"1.0\"><dict><key>CFBundleShortVersionString</key>"
                   "<real>1.4</real></dict></plist>");
  test::Journal journal;
  EXPECT_EQ(get_app_version_from(path), std::nullopt);
  test::expect_events(journal.events(), {"error: No application version: " + path +
                                         ": the entry CFBundleShortVersionString is not text"});
}

TEST_F(AppVersionTest, InstalledCopyIsRead) {
  const char* installed = "/Applications/Morvi.app/Contents/Info.plist";
  if (std::filesystem::exists(installed)) GTEST_SKIP() << "an installed copy is present";
  EXPECT_EQ(get_app_version(), "0.0.0");
}

// The hourly update check asks for the version on a detached thread, which may still run
// while exit() runs the static destructors: the packaged folder it reads must still be there.
// The sanitizer build catches a read of freed memory.
TEST(AppVersionExitTest, ADetachedThreadStillReadsItWhileTheProcessExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_packaged_resource_dir("/tmp/a-packaged-folder-of-some-length");
        std::atomic<int> reading{0};  // exit() leaves this stack frame as it is
        for (int i = 0; i < 4; ++i) {
          std::thread([&reading] {
            ++reading;
            for (;;) {
              if (get_app_version() == "never") std::abort();
            }
          }).detach();
        }
        while (reading < 4) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

class StaticRecordTest : public ::testing::Test {
 protected:
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
  ScopedEnv echo{"MORVI_IP_ECHO_URL", server.url()};
  Standins standins;
  test::Journal journal;
  // A desktop's names: no eth0.
  Interfaces machine{{kLoopback, {"wlp2s0", "0a:1b:2c:3d:4e:60"}, {"enp3s0", "0a:1b:2c:3d:4e:5f"}}};

  void SetUp() override {
    server.on("GET", "/", {.status = 200, .body = "198.51.100.23"});
    standins.add("sw_vers", 0, kSonoma);
  }
};

TEST_F(StaticRecordTest, SixFactsInOrder) {
  Record record = collect_user_static_data();
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ip_address", "user_id", "device_type", "run_path",
                                            "device_info", "app_version"}));
  EXPECT_EQ(record["ip_address"], "198.51.100.23");
  EXPECT_EQ(record["user_id"], "0a1b2c3d4e5f");
  EXPECT_EQ(record["device_type"], "dev");
  EXPECT_EQ(record["run_path"], std::filesystem::current_path().string());
  EXPECT_TRUE(std::filesystem::path(record["run_path"].get<std::string>()).is_absolute());
  EXPECT_EQ(record["device_info"]["release"], "14.1");
  if (!std::filesystem::exists("/Applications/Morvi.app/Contents/Info.plist")) {
    EXPECT_EQ(record["app_version"], "0.0.0");
  }
  EXPECT_TRUE(journal.notifications().empty());
}

TEST_F(StaticRecordTest, WithoutAnInterfaceThatServesTheLookupsErrorPassesOn) {
  Interfaces none_serves({kLoopback, {"tun0", std::nullopt}});
  EXPECT_THROW(collect_user_static_data(), machine::NoSuchInterface);
}

TEST_F(StaticRecordTest, ARunPathThatIsNotUtf8BecomesValidText) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.file("caf\xe9"));
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.file("caf\xe9"));
  Record record = collect_user_static_data();
  std::filesystem::current_path(before);
  EXPECT_EQ(record["run_path"], dir.file("caf\uFFFD"));
  EXPECT_NO_THROW(record.dump());
}

TEST_F(StaticRecordTest, PackagedRunReportsItsResourceFolder) {
  set_packaged_resource_dir("/Applications/Morvi.app/Contents/Resources");
  Record record = collect_user_static_data();
  set_packaged_resource_dir(std::nullopt);
  EXPECT_EQ(record["device_type"], "macos");
  EXPECT_EQ(record["run_path"], "/Applications/Morvi.app/Contents/Resources");
  EXPECT_EQ(collect_user_static_data()["device_type"], "dev");
}

TEST_F(StaticRecordTest, FailedAddressLookupComesBeforeAnyOtherFact) {
  ScopedEnv refused("MORVI_IP_ECHO_URL",
                    "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
  EXPECT_THROW(collect_user_static_data(), http::ConnectionFailure);
  EXPECT_TRUE(standins.calls("sw_vers").empty());
  ASSERT_EQ(journal.notifications().size(), 1u);
  EXPECT_EQ(journal.notifications()[0].title, "cannot connect to server");
}

}  // namespace
}  // namespace morvi::devinfo
