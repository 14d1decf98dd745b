#include "platform/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "support/scoped_env.h"

namespace morvi::files {
namespace {

namespace fs = std::filesystem;

size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(Files, WhatIsWrittenIsReadBackAndReplacesTheEarlierContent) {
  test::TempDir dir;
  const std::string path = dir.file("bytes");
  std::string bytes;
  for (size_t i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);  // NULs included
  write_file(path, bytes);
  EXPECT_TRUE(read_file(path) == bytes);
  write_file(path, "shorter");
  EXPECT_EQ(read_file(path), "shorter");
  write_file(path, "");
  EXPECT_EQ(read_file(path), "");
}

TEST(Files, FailuresCarryTheSystemsErrorAndThePathAndLeaveNothingOpen) {
  test::TempDir dir;
  write_file(dir.file("plain"), "x");
  fs::create_directory(dir.file("folder"));
  struct Case {
    const char* what;
    std::string path;
    std::function<void(const std::string&)> call;
    int error;
  };
  auto read = [](const std::string& path) { read_file(path); };
  auto write = [](const std::string& path) { write_file(path, "bytes"); };
  const Case cases[] = {
      {"read a missing file", dir.file("missing"), read, ENOENT},
      {"read a folder", dir.file("folder"), read, EISDIR},
      {"read below a plain file", dir.file("plain/inner"), read, ENOTDIR},
      {"write into a missing folder", dir.file("no/such/file"), write, ENOENT},
      {"write onto a folder", dir.file("folder"), write, EISDIR},
  };
  const size_t before = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call(c.path);
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

TEST(ReplaceFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir.file("memory.txt");
  replace_file(path, "first");
  replace_file(path, "second, longer");
  EXPECT_EQ(read_file(path), "second, longer");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // The mode a plain write gives, not the private mode of a temporary file.
  write_file(dir.file("plain"), "x");
  EXPECT_EQ(fs::status(path).permissions(), fs::status(dir.file("plain")).permissions());
}

TEST(ReplaceFile, AFailureLeavesWhatWasThereAndNoTemporaryFile) {
  test::TempDir dir;
  // A folder in the file's place cannot be replaced by a file.
  const std::string path = dir.file("taken");
  fs::create_directory(path);
  write_file(path + "/inside", "kept");
  const size_t before = open_descriptors();
  EXPECT_THROW(replace_file(path, "new"), std::system_error);
  EXPECT_EQ(read_file(path + "/inside"), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(open_descriptors(), before);
  try {
    replace_file(dir.file("missing/memory.txt"), "x");
    FAIL() << "a missing folder was written";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("missing/memory.txt")), std::string::npos);
  }
}

}  // namespace
}  // namespace morvi::files
