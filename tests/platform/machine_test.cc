/*
 * Compares what machine reports about the host and its network interfaces with a second source,
 * the uname program and the kernel's files under /sys/class/net, so the expected names and
 * addresses are those of the computer it runs on. The other half writes property lists in XML and
 * binary form into a temporary folder and reads single entries back through plist::read_string. It
 * keeps the outcomes apart: a text, nullopt for an absent key, and exceptions whose type tells a
 * missing file from a malformed one or from an entry that is not text.
 */
#include "platform/machine.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <filesystem>

#include "platform/plist.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace morvi {
namespace {

using test::TempDir;
using test::write_file;

std::string uname_says(const std::string& flag) {
  // check_run throws if uname exits with an error, so a failed call cannot pass for an empty name.
  std::string out = process::check_run({"uname", flag}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(MachineTest, NamesAreThoseThatUnamePrints) {
  machine::Uname names = machine::uname();
  EXPECT_EQ(names.system, uname_says("-s"));
  EXPECT_EQ(names.node, uname_says("-n"));
  EXPECT_EQ(names.release, uname_says("-r"));
  EXPECT_EQ(names.machine, uname_says("-m"));
  EXPECT_EQ(machine::host_name(), uname_says("-n"));
}

#if defined(__linux__)
TEST(MachineTest, ProcessorIsEmptyWhereTheKernelKeepsNone) { EXPECT_EQ(machine::processor(), ""); }
#endif

// The kernel shows each interface's address in sysfs in the same lower-case form.
TEST(MachineTest, LinkLayerAddressOfEveryInterfaceMatchesTheKernels) {
  namespace fs = std::filesystem;
  int seen = 0;
  for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
    std::string name = entry.path().filename();
    SCOPED_TRACE(name);
    std::string length = test::read_file(entry.path() / "addr_len");
    std::optional<std::string> address = machine::link_layer_address(name);
    // addr_len is the size of the address in bytes. An interface without one must give nullopt,
    // not an empty text.
    if (std::stoi(length) == 0) {
      EXPECT_EQ(address, std::nullopt);
      continue;
    }
    std::string expected = test::read_file(entry.path() / "address");
    // Cuts the newline that ends the sysfs file. If nothing else were in it, npos + 1 would wrap
    // to 0 and the whole text would go.
    expected.erase(expected.find_last_not_of("\n") + 1);
    EXPECT_EQ(address, expected);
    EXPECT_EQ(machine::link_layer_address(name), address);  // the same at every call
    ++seen;
  }
  // Fails if the loop compared no address at all.
  EXPECT_GT(seen, 0);
  // The loopback interface has a six-byte address of zeros, which must be shown as an address and
  // not taken for a missing one.
  EXPECT_EQ(machine::link_layer_address("lo"), "00:00:00:00:00:00");
}

// The kernel's view in sysfs: the names, and the flags (IFF_LOOPBACK is 0x8).
TEST(MachineTest, TheInterfaceListIsTheKernelsInNameOrderWithTheirAddresses) {
  std::vector<std::string> kernel_names;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
    kernel_names.push_back(entry.path().filename());
  }
  // A directory is listed in no particular order, so the kernel's names are sorted here. Those
  // from network_interfaces() are not, which makes the last comparison a check of their order too.
  std::sort(kernel_names.begin(), kernel_names.end());
  std::vector<std::string> names;
  for (const auto& interface : machine::network_interfaces()) {
    SCOPED_TRACE(interface.name);
    names.push_back(interface.name);
    EXPECT_EQ(interface.link_layer_address, machine::link_layer_address(interface.name));
    // The file holds a hexadecimal number with its 0x prefix, which stoi accepts in base 16. For
    // example, 0x9 has the bit 0x8 set and means a loopback, 0x1003 does not.
    const int flags =
        std::stoi(test::read_file("/sys/class/net/" + interface.name + "/flags"), nullptr, 16);
    EXPECT_EQ(interface.loopback, (flags & 0x8) != 0);
  }
  EXPECT_EQ(names, kernel_names);
}

TEST(MachineTest, UnknownInterfaceIsAnError) {
  try {
    machine::link_layer_address("morvi-none0");
    ADD_FAILURE() << "no error";
  } catch (const machine::NoSuchInterface& e) {
    EXPECT_STREQ(e.what(), "No network interface named 'morvi-none0'");
  }
}

// Has no CFBundleVersion entry, which the tests use as the absent key. Some cases below edit this
// text by searching for its tags, so their spelling matters.
const char* const kXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleName</key>
	<string>Morvi</string>
	<key>CFBundleShortVersionString</key>
	<string>1.4.2</string>
	<key>LSUIElement</key>
	<true/>
</dict>
</plist>
)";

std::string binary_plist(const std::vector<std::pair<std::string, std::string>>& entries) {
  plist_t dict = plist_new_dict();
  // The dict takes over each new string node, so freeing the dict at the end frees them as well.
  for (const auto& [key, value] : entries)
    plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  char* data = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &data, &length);
  // Built with the length because the binary form contains NUL bytes, and before the buffer is
  // freed.
  std::string bytes(data, length);
  plist_to_bin_free(data);
  plist_free(dict);
  return bytes;
}

class PlistTest : public ::testing::Test {
 protected:
  // Must stay declared before path: members are initialized in this order, and path is made from
  // dir.
  TempDir dir;
  std::string path = dir.file("Info.plist");
};

TEST_F(PlistTest, ReadsTextFromTheXmlForm) {
  write_file(path, kXml);
  EXPECT_EQ(plist::read_string(path, "CFBundleShortVersionString"), "1.4.2");
  EXPECT_EQ(plist::read_string(path, "CFBundleName"), "Morvi");
  EXPECT_EQ(plist::read_string(path, "CFBundleVersion"), std::nullopt);
}

TEST_F(PlistTest, ReadsTextFromTheBinaryForm) {
  write_file(path,
             binary_plist({{"CFBundleName", "Morvi"}, {"CFBundleShortVersionString", "2.0.1"}}));
  // "bplist00" opens every file of this binary form; without it the test would not be reading what
  // it claims to.
  ASSERT_EQ(test::read_file(path).rfind("bplist00", 0), 0u);
  EXPECT_EQ(plist::read_string(path, "CFBundleShortVersionString"), "2.0.1");
  EXPECT_EQ(plist::read_string(path, "CFBundleVersion"), std::nullopt);
}

TEST_F(PlistTest, MissingFileIsToldApart) {
  EXPECT_THROW(plist::read_string(dir.file("none.plist"), "k"), plist::NotFound);
}

TEST_F(PlistTest, UnreadableOrMalformedFileIsAnError) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<std::string> bytes;  // written to path first
  };
  // Only the outer tags are swapped, so the top level becomes an array, in which no key can be
  // looked up.
  std::string array = std::string(kXml).replace(std::string(kXml).find("<dict>"), 6, "<array>");
  array.replace(array.find("</dict>"), 7, "</array>");
  const std::vector<Case> cases = {
      {"a folder", dir.path(), std::nullopt},
      {"below a plain file", path + "/inner.plist", std::nullopt},
      {"empty", dir.file("empty.plist"), ""},
      {"plain text", dir.file("text.plist"), "CFBundleShortVersionString = 1.0"},
      {"cut short", dir.file("short.plist"), std::string(kXml).substr(0, 200)},
      {"truncated binary", dir.file("bin.plist"),
       binary_plist({{"CFBundleShortVersionString", "1.0"}}).substr(0, 20)},
      {"top level is an array", dir.file("array.plist"), array},
  };
  // Has to be written before the loop: the case below a plain file needs path to be one, or a
  // folder on the way would merely be missing.
  write_file(path, kXml);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // nullopt writes nothing, while an empty text creates an empty file.
    if (c.bytes) write_file(c.path, *c.bytes);
    try {
      plist::read_string(c.path, "CFBundleShortVersionString");
      ADD_FAILURE() << "no error";
    } catch (const plist::NotFound& e) {
      // This handler stands ahead of the one for Error, so a NotFound that is also an Error still
      // counts as a failure.
      ADD_FAILURE() << "taken for a missing file: " << e.what();
    } catch (const plist::Error&) {
    }
  }
}

TEST_F(PlistTest, EntryThatIsNotTextIsAnError) {
  std::string xml = kXml;
  xml.replace(xml.find("<string>1.4.2</string>"), 23, "<integer>3</integer>");
  write_file(path, xml);
  // An entry of another type must throw, unlike an absent one, which gives nullopt.
  EXPECT_THROW(plist::read_string(path, "CFBundleShortVersionString"), plist::NotText);
}

}  // namespace
}  // namespace morvi
