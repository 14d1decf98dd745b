/*
 * Checks the log from both ends: records go in through info, error and their _text forms, and come
 * out through a Capture, a lambda, a file or standard error. The formatting calls take a printf
 * format with arguments, the _text calls take finished text. Sinks are shared by the whole
 * process, so each test adds its own and the fixture removes them afterwards. Tests that read a
 * log file back call clear_sinks() first. The cases cover escaping, the length bound, order across
 * threads, rotation and sinks that fail.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace morvi::log {

// Found by argument-dependent lookup, so outside the unnamed namespace.
static bool operator==(const Capture::Record& a, const Capture::Record& b) {
  return a.level == b.level && a.message == b.message;
}

namespace {

using Records = std::vector<Capture::Record>;

class LogTest : public ::testing::Test {
 protected:
  // Runs after the locals of the test body are destroyed, so a Capture has already ended by now.
  // Sinks from add_sink() would otherwise stay and receive the records of the next test.
  void TearDown() override { clear_sinks(); }
};

TEST_F(LogTest, CaptureSeesRecordsInOrderWithTheirLevel) {
  Capture capture;
  info("Time taken [%s]: %.2f seconds", "get_ip_address", 1.234);
  error_text("second");
  error("Error: %d", 404);
  info_text("fourth");
  EXPECT_EQ(capture.records(), (Records{{Level::info, "Time taken [get_ip_address]: 1.23 seconds"},
                                        {Level::error, "second"},
                                        {Level::error, "Error: 404"},
                                        {Level::info, "fourth"}}));
}

TEST_F(LogTest, FinishedTextIsNeverReadAsAFormat) {
  Capture capture;
  // As a format this text would do damage: %n writes through a pointer argument, and %% would
  // shrink to one percent sign. As an argument of %s it must come through untouched too.
  const std::string outside = "%s %n %d {} {:>10} %%";
  info_text(outside);
  error_text(outside);
  info("%s", outside.c_str());
  EXPECT_EQ(capture.records(),
            (Records{{Level::info, outside}, {Level::error, outside}, {Level::info, outside}}));
}

// A reply or a selection reaches the log through an argument or as finished text; either
// way it must not start a line of its own or reach a terminal as a control.
TEST_F(LogTest, ControlCharactersOfARecordAreEscapes) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"done\n2027-01-01 00:00:00.000 error FAKE LOG LINE",
       "done\\n2027-01-01 00:00:00.000 error FAKE LOG LINE"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"del \x7f, csi \u009b31m, nel \u0085", "del \\x7f, csi \\u009b31m, nel \\u0085"},
      {"not UTF-8: \xff \xc3 \xed\xa0\x80", "not UTF-8: \\xff \\xc3 \\xed\\xa0\\x80"},
      {"caf\u00e9 \u4e2d \U0001f375 \\n stays", "caf\u00e9 \u4e2d \U0001f375 \\n stays"},
      // printf's %s would end at the NUL: only the finished text holds one
      {std::string("before\0after", 12), "before\\x00after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    Capture capture;
    info_text(c.text);
    error_text(c.text);
    Records expected = {{Level::info, c.shown}, {Level::error, c.shown}};
    // c_str() would hand printf only "before" for the text with a NUL, so that case skips the
    // formatted call and expects two records instead of three.
    if (c.text.find('\0') == std::string::npos) {
      info("AI: %s", c.text.c_str());
      expected.push_back({Level::info, "AI: " + c.shown});
    }
    EXPECT_EQ(capture.records(), expected);
  }
}

TEST_F(LogTest, ARecordIsCutAtItsBoundAtACharacterAndSaysHowManyBytesAreLeftOut) {
  struct Case {
    const char* what;
    std::string text, shown;
  };
  // Four bytes short of the bound, so the tail decides: bcde fills it exactly, bcdef leaves one
  // byte over, and bcd with a two-byte letter would end one byte past it, so both bytes of the
  // letter count as left out. The note with the count comes on top of the bound.
  const std::string a(kMaxRecordBytes - 4, 'a');
  const Case cases[] = {
      {"fits", a + "bcde", a + "bcde"},
      {"one byte over", a + "bcdef", a + "bcde... (1 more bytes)"},
      {"a reply of megabytes", a + std::string(48 << 20, 'b'),
       a + "bbbb... (" + std::to_string((48 << 20) - 4) + " more bytes)"},
      // a two-byte letter would end past the bound: it is left out whole
      {"at a character", a + "bcd\u00e9", a + "bcd... (2 more bytes)"},
      {"escapes count as they show", std::string(kMaxRecordBytes, '\x1b'),
       [] {
         std::string shown;
         // An ESC takes four bytes once escaped, so a quarter of the input fills the bound and
         // three quarters are left out. The note counts input bytes, not shown ones.
         for (size_t i = 0; i < kMaxRecordBytes / 4; ++i) shown += "\\x1b";
         return shown + "... (" + std::to_string(kMaxRecordBytes * 3 / 4) + " more bytes)";
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Capture capture;
    info_text(c.text);
    // The cut must come out the same for a formatted argument as for finished text, even with one
    // of 48 MiB.
    info("%s", c.text.c_str());
    EXPECT_EQ(capture.records(), (Records{{Level::info, c.shown}, {Level::info, c.shown}}));
  }
  // "<ctrl>+" is 7 bytes and the escaped newline 2, which fills the bound of 9; the 6 letters
  // after it are left out.
  EXPECT_EQ(shown_text("<ctrl>+\nabcdef", 9), "<ctrl>+\\n... (6 more bytes)");
}

// What reaches the file: one line per record, whatever the reply held.
TEST_F(LogTest, AFileRecordOfOutsideTextIsOneLineWithoutControls) {
  test::TempDir dir;
  const std::string path = dir.file("morvi.log");
  add_sink(file_sink(path));
  const std::string reply = "Numbers rose.\r\n2027-01-01 00:00:00.000 error FAKE\x1b[2J";
  info("AI: %s", reply.c_str());
  error_text(reply);
  // Drops the file sink before the file is read, so the checks do not depend on when it writes its
  // lines out.
  clear_sinks();
  const std::string text = test::read_file(path);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
  // The pattern ends in a real newline, so nothing may follow the message on its line.
  EXPECT_NE(text.find("AI: Numbers rose.\\r\\n2027-01-01 00:00:00.000 error FAKE\\x1b[2J\n"),
            std::string::npos)
      << text;
}

TEST_F(LogTest, EndingCaptureLeavesTheOtherSinks) {
  std::vector<std::string> seen;
  // Registered before both captures and never removed by them, so it must get all three records.
  add_sink([&](Level, std::string_view m) { seen.emplace_back(m); });
  Records outer_records, inner_records;
  {
    Capture outer;
    {
      Capture inner;
      info_text("both");
      // Copied out here because inner is gone after this scope.
      inner_records = inner.records();
    }
    info_text("outer only");
    outer_records = outer.records();
  }
  info_text("sink only");
  EXPECT_EQ(inner_records, (Records{{Level::info, "both"}}));
  EXPECT_EQ(outer_records, (Records{{Level::info, "both"}, {Level::info, "outer only"}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"both", "outer only", "sink only"}));
}

TEST_F(LogTest, WithoutSinksRecordsAreDropped) { EXPECT_NO_THROW(info_text("nobody listens")); }

TEST_F(LogTest, EverySinkGetsEveryRecordInTheSameOrderAcrossThreads) {
  // Comparing the two shows whether both sinks saw the threads interleave in the same way.
  Capture first, second;
  constexpr int threads = 8, each = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < each; ++i) info("%d %d", t, i);
    });
  }
  for (auto& w : writers) w.join();
  Records records = first.records();
  ASSERT_EQ(records.size(), size_t{threads * each});
  EXPECT_EQ(records, second.records());
  std::vector<int> next(threads, 0);
  for (const auto& r : records) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(r.message.c_str(), "%d %d", &t, &i), 2) << r.message;
    // How the threads interleave is left open, but the numbers of one thread must rise by one:
    // after "3 16" the next record of thread 3 has to be "3 17".
    EXPECT_EQ(i, next[t]++) << "records of one thread out of order";
  }
}

TEST_F(LogTest, FileSinkAppendsLinesWithLevelAndTheMessageAsItStands) {
  test::TempDir dir;
  const std::string path = dir.file("morvi.log");
  test::write_file(path, "earlier line\n");
  add_sink(file_sink(path));
  info_text("hello {} %s");
  error("failed: %s", "boom");
  clear_sinks();

  std::string text = test::read_file(path);
  // rfind from position 0 can match only at the start, so this is a prefix test: what the file
  // held must stay in front of the new lines.
  ASSERT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
  size_t first = text.find("hello {} %s");
  size_t second = text.find("failed: boom");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  // 13 is the length of "earlier line" with its newline, so this cuts out the first line that the
  // sink wrote.
  std::string first_line = text.substr(13, text.find('\n', 13) - 13);
  EXPECT_NE(first_line.find("info"), std::string::npos) << first_line;
  // Looks for the level in the 20 bytes before the message. With the records in order, the two
  // lines ahead hold at least 25 bytes (13 + 12), so the subtraction stays above zero.
  EXPECT_NE(text.substr(second - 20, 20).find("error"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(LogTest, FileSinkKeepsItsSizeByRotatingOldRecordsAway) {
  test::TempDir dir;
  add_sink(file_sink(dir.file("morvi.log"), 400, 2));
  // The messages alone come to 60 times 40 bytes, 2400 in all, while three files of 400 hold 1200
  // at most, so the oldest records have to go.
  for (int i = 0; i < 60; ++i) info("record %02d of a log that outgrows its cap", i);
  clear_sinks();

  const std::string newest = test::read_file(dir.file("morvi.log"));
  EXPECT_LE(newest.size(), 400u);
  EXPECT_NE(newest.find("record 59 "), std::string::npos) << newest;
  EXPECT_NE(test::read_file(dir.file("morvi.1.log")).find("record "), std::string::npos);
  EXPECT_LE(test::read_file(dir.file("morvi.2.log")).size(), 400u);
  // The last argument of file_sink counts the rotated files without the current one: 2 allows
  // three files in all, and number 3 must not appear.
  EXPECT_FALSE(std::filesystem::exists(dir.file("morvi.3.log")));
  // The oldest records are gone.
  for (const char* name : {"morvi.log", "morvi.1.log", "morvi.2.log"}) {
    EXPECT_EQ(test::read_file(dir.file(name)).find("record 00 "), std::string::npos) << name;
  }
}

// What a sink that gives up tells: one error naming the file and what failed.
size_t warnings_about(const Records& records, const std::string& path, const std::string& what) {
  size_t found = 0;
  for (const auto& r : records) {
    // The path and the phrase must stand in the same error record; an info record that mentions
    // both does not count.
    if (r.level == Level::error && r.message.find(path) != std::string::npos &&
        r.message.find("cannot " + what) != std::string::npos) {
      ++found;
    }
  }
  return found;
}

TEST_F(LogTest, FileThatCannotBeOpenedIsToldOnceAndTheOtherSinksGoOn) {
  test::TempDir dir;
  test::write_file(dir.file("plain"), "");
  // Two ways to fail at opening: a path that runs through a plain file, and a path that is itself
  // a folder.
  for (const std::string& path : {dir.file("plain/morvi.log"), dir.path()}) {
    SCOPED_TRACE(path);
    Capture capture;
    add_sink(file_sink(path));
    info_text("first");
    info_text("second");
    const Records records = capture.records();
    EXPECT_EQ(warnings_about(records, path, "open"), 1u);
    // Two messages and one warning, which has to come first since the messages are expected at 1
    // and 2. It is an ASSERT because the next lines index into the records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], (Capture::Record{Level::info, "first"}));
    EXPECT_EQ(records[2], (Capture::Record{Level::info, "second"}));
    // Removes the file sink of this round, so the next path is tested without it.
    clear_sinks();
  }
}

// The oldest file's place is taken by a folder that is not empty, so the first rename
// fails: the log as it was stays, none of it lost.
TEST_F(LogTest, RotationThatFailsLeavesEveryFileWholeAndIsToldOnce) {
  test::TempDir dir;
  const std::string path = dir.file("morvi.log");
  // 350 bytes leave 50 under the cap of 400. The message has 36 characters, and with what the sink
  // puts before it the line must not fit, so the very first record already calls for a rotation.
  const std::string old_records(350, 'o');
  test::write_file(path, old_records);
  test::write_file(dir.file("morvi.1.log"), "one");
  test::write_file(dir.file("morvi.2.log"), "two");
  std::filesystem::create_directories(dir.file("morvi.3.log/taken"));
  Capture capture;
  add_sink(file_sink(path, 400, 3));
  for (int i = 0; i < 5; ++i) info("record %d of a log that cannot rotate", i);
  clear_sinks();

  // None of the five records may land in the file either: its content has to equal the old text
  // exactly.
  EXPECT_EQ(test::read_file(path), old_records);
  EXPECT_EQ(test::read_file(dir.file("morvi.1.log")), "one");
  EXPECT_EQ(test::read_file(dir.file("morvi.2.log")), "two");
  const Records records = capture.records();
  EXPECT_EQ(warnings_about(records, path, "rotate"), 1u);
  // Five records and one warning: the sink stays quiet about the rotation for the records that
  // follow.
  EXPECT_EQ(records.size(), 6u);
}

TEST_F(LogTest, FileClosesOnExec) {
  test::TempDir dir;
  const std::string path = dir.file("morvi.log");
  add_sink(file_sink(path));
  int held = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error_code form gives an empty path for a link that cannot be read instead of throwing,
    // so such an entry is skipped.
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    ++held;
    const int flags = ::fcntl(std::stoi(entry.path().filename()), F_GETFD);
    EXPECT_TRUE(flags & FD_CLOEXEC);
  }
  // Guards the loop: without a match no flag would have been checked and the test would pass for
  // nothing.
  EXPECT_EQ(held, 1);
}

TEST_F(LogTest, StderrSinkWritesTheMessageAsItStands) {
  add_sink(stderr_sink());
  ::testing::internal::CaptureStderr();
  // The sink was made before the capture began, so it has to write to whatever standard error is
  // at this moment.
  error_text("to stderr {} %n");
  std::string text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("to stderr {} %n"), std::string::npos) << text;
  EXPECT_NE(text.find("error"), std::string::npos) << text;
}

}  // namespace
}  // namespace morvi::log
