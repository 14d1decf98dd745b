/*
 * Exercises descriptor ownership, whole-file reads and writes, replacement through a temporary
 * file and the tidying of leftovers, all against the real file system. The file tests work in
 * scratch folders of their own, so the names in them can be compared exactly. Leaks are found by
 * counting this process's descriptors before and after a step, which holds only while no other
 * thread opens or closes one. Failures are judged by error code and by the path in the message, as
 * std::system_error carries both.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "support/fifo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::files {
namespace {

namespace fs = std::filesystem;

// The iterator holds a descriptor on the folder while it counts, and that one is counted too. Two
// calls are off by the same amount, so only differences between them mean anything.
size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Both ends close with the object unless a test closed, moved or released them before. O_CLOEXEC
// keeps them out of child programs, where a stray copy of the write end would hold back the end of
// file.
struct Pipe {
  Fd read, write;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
    read = Fd(fds[0]);
    write = Fd(fds[1]);
  }
};

// A handler without SA_RESTART, so that a signal makes a blocked read or write fail with
// EINTR; the signal is sent to one thread over and over until it is done.
class Interrupter {
 public:
  // The handler goes in before the thread starts, because the default action of SIGUSR1 ends the
  // process.
  explicit Interrupter(pthread_t target) : target_(target) {
    struct sigaction action {};
    // An empty handler is enough: running it is what breaks off the system call. SIG_IGN would not
    // do, since an ignored signal interrupts nothing.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &old_);
    thread_ = std::thread([this] {
      while (!done_) {
        pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~Interrupter() {
    done_ = true;
    // After the join this object sends no more signals, and only then does it put the old action
    // back.
    thread_.join();
    sigaction(SIGUSR1, &old_, nullptr);
  }

 private:
  // Must still be running when this object goes, as pthread_kill needs a live thread. The tests
  // see to that by making the object on the target's own stack.
  pthread_t target_;
  struct sigaction old_ {};
  // Atomic because the destructor sets it while the sending thread polls it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The 1 MiB of data is far more than a Linux pipe holds by default (64 KiB), so no single write
// can take it and both loops have to go round many times.
TEST(Fd, ReadAndWriteLoopsGoOnWhenASignalInterruptsThem) {
  // One side waits a while first, so that the other blocks (on an empty pipe, or on a full
  // one) under a hail of signals.
  const std::string bytes(1 << 20, 'x');
  struct sigaction ignore {
  }, old_sigpipe{};
  // With SIGPIPE ignored, writing to a pipe whose reader gave up fails with EPIPE and shows as a
  // failed expectation. The default action would end the whole test program.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_sigpipe);
  for (const bool reader_waits : {false, true}) {
    SCOPED_TRACE(reader_waits ? "the writer blocks" : "the reader blocks");
    // At one signal every 5 ms, a pause of 100 ms gives the blocked side about twenty
    // interruptions.
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    Pipe pipe;
    std::string got;
    bool read_ok = false;
    int read_error = 0;
    std::thread reader([&] {
      // Made inside the thread, so that pthread_self() names the reader and not the test's own
      // thread.
      Interrupter interrupt(pthread_self());
      if (reader_waits) pause();
      read_ok = pipe.read.read_to_end(got);
      // errno belongs to one thread, so it is copied here for the message printed by the other
      // thread after the join.
      read_error = errno;
      pipe.read.reset();  // a writer still at work fails instead of waiting for ever
    });
    {
      Interrupter interrupt(pthread_self());
      if (!reader_waits) pause();
      EXPECT_TRUE(pipe.write.write_all(bytes)) << std::strerror(errno);
      // The reader meets the end of the data only when the write end is closed. Without this close
      // before the join, both sides would wait for ever.
      EXPECT_TRUE(pipe.write.close());
    }
    reader.join();
    EXPECT_TRUE(read_ok) << std::strerror(read_error);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, a mebibyte each, on
    // a mismatch.
    EXPECT_TRUE(got == bytes) << got.size() << " bytes read";
  }
  sigaction(SIGPIPE, &old_sigpipe, nullptr);
}

TEST(Fd, OwnsItsDescriptorUntilItIsClosedMovedOrReleased) {
  const size_t before = open_descriptors();
  {
    Pipe pipe;
    EXPECT_EQ(open_descriptors(), before + 2);
    Fd moved = std::move(pipe.read);
    EXPECT_FALSE(pipe.read.is_open());
    EXPECT_TRUE(moved.is_open());
    moved = std::move(pipe.write);  // the read end closes here
    EXPECT_EQ(open_descriptors(), before + 1);
    // release() hands out the number without closing it, so the count stays one above the start
    // until the number is wrapped again and reset two steps further on.
    const int raw = moved.release();
    EXPECT_FALSE(moved.is_open());
    EXPECT_TRUE(moved.close());  // nothing to close
    EXPECT_EQ(open_descriptors(), before + 1);
    Fd(raw).reset();
  }
  EXPECT_EQ(open_descriptors(), before);

  // A duplicate of standard output can be closed behind the object's back while descriptor 1
  // itself stays open. The object still believes it owns the number, so its close() has to report
  // EBADF.
  Fd closed_elsewhere(::dup(1));
  ::close(closed_elsewhere.get());
  EXPECT_FALSE(closed_elsewhere.close());
  EXPECT_EQ(errno, EBADF);
  char byte;
  EXPECT_EQ(Fd(-1).read_some(&byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Files, WhatIsWrittenIsReadBackAndReplacesTheEarlierContent) {
  test::TempDir dir;
  const std::string path = dir.file("bytes");
  std::string bytes;
  // The pattern repeats every 251 bytes, which is out of step with power-of-two buffers: a second
  // 4096-byte block starts at value 80, not 0. A block lost, doubled or swapped therefore changes
  // the result.
  for (size_t i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);  // NULs included
  write_file(path, bytes);
  EXPECT_TRUE(read_file(path) == bytes);
  // Shorter than before, so a write that failed to cut the file would leave the old tail showing.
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
  // The folder row matters for leaks: open() accepts a folder for reading, so EISDIR can arrive
  // when a descriptor is already held. For writing, open() itself refuses the folder.
  const Case cases[] = {
      {"read a missing file", dir.file("missing"), read, ENOENT},
      {"read a folder", dir.file("folder"), read, EISDIR},
      {"read below a plain file", dir.file("plain/inner"), read, ENOTDIR},
      {"write into a missing folder", dir.file("no/such/file"), write, ENOENT},
      {"write onto a folder", dir.file("folder"), write, EISDIR},
  };
  // Counted after the set-up, so that the loop alone is measured.
  const size_t before = open_descriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call(c.path);
      // ADD_FAILURE notes the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      // Equality of error codes includes the category, so the same number in the system category
      // would not pass.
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
  // The one entry is memory.txt; a temporary file left by either call would add to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // The mode a plain write gives, not the private mode of a temporary file.
  write_file(dir.file("plain"), "x");
  // The expected mode is read from a plain file instead of being spelled out, because it depends
  // on the umask the tests run under.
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
  // The one entry is the folder itself, so a temporary file left beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(open_descriptors(), before);
  try {
    replace_file(dir.file("missing/memory.txt"), "x");
    FAIL() << "a missing folder was written";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("missing/memory.txt")), std::string::npos);
  }
}

// Sorted because directory_iterator promises no order; lists compared with the result must be
// sorted too. A link is listed under its own name, whatever it points to.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A socket bound at the path, as a server leaves one.
Fd bound_socket(const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a short fixed array, 108 bytes on Linux, so the path must be shorter than that.
  // The last byte is left alone and stays zero from the initialisation, which ends the string.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind " + path);
  }
  return fd;
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  test::TempDir dir;
  // A plain open of a FIFO for reading waits until a writer turns up, so a reader without care for
  // this would hang here instead of failing.
  test::Fifo fifo(dir.file("fifo"));
  Fd socket = bound_socket(dir.file("socket"));
  // A link to /dev/null gives a device under a scratch path without the privileges that making a
  // device node takes.
  fs::create_symlink("/dev/null", dir.file("device"));
  fs::create_symlink(dir.file("fifo"), dir.file("link to the fifo"));
  struct Case {
    const char* what;
    std::string path;
    int error;
    const char* says;
  };
  // The EINVAL rows are refusals made after looking at the file's type, hence the extra words.
  // ENXIO is what open() itself reports for a socket, so that row expects no more than the path.
  const Case cases[] = {
      {"a FIFO", dir.file("fifo"), EINVAL, ": a FIFO, not a regular file"},
      {"a link to a FIFO", dir.file("link to the fifo"), EINVAL, ": a FIFO, not a regular file"},
      {"a device", dir.file("device"), EINVAL, ": a character device, not a regular file"},
      {"a socket", dir.file("socket"), ENXIO, ""},  // a socket cannot even be opened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read_file(c.path);
      ADD_FAILURE() << "read";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
      // Searched for, not compared whole, because std::system_error appends the system's text for
      // the code.
      EXPECT_NE(std::string(e.what()).find("cannot read " + c.path + c.says), std::string::npos)
          << e.what();
    }
  }
}

TEST(ReplaceFile, ALinkAtThePathIsReplacedNeverWrittenThrough) {
  // The target sits in a second folder, so the listing of the first shows just the replaced name
  // and any leftover.
  test::TempDir dir, elsewhere;
  const std::string target = elsewhere.file("target");
  // Whether the data is flushed to disk must make no difference to what ends up at the path.
  for (auto flush : {Replacement::Flush::to_disk, Replacement::Flush::no}) {
    write_file(target, "not to be touched");
    fs::create_symlink(target, dir.file("invite.ics"));
    Replacement replacement(dir.file("invite.ics"));
    replacement.write("BEGIN:VCALENDAR\r\n");
    replacement.write("END:VCALENDAR\r\n");
    EXPECT_TRUE(fs::is_symlink(dir.file("invite.ics")));  // nothing moves before the commit
    replacement.commit(flush);
    // symlink_status looks at the entry itself. Plain status would follow a surviving link to its
    // target, a regular file, and the check would pass wrongly.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("invite.ics"))));
    EXPECT_EQ(read_file(dir.file("invite.ics")), "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    EXPECT_EQ(read_file(target), "not to be touched");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"invite.ics"});
    // Cleared for the next round, as create_symlink fails when the name exists.
    fs::remove(dir.file("invite.ics"));
  }
  // The one-call form has to keep the same promise as the object used above.
  fs::create_symlink(target, dir.file("memory.txt"));
  replace_file(dir.file("memory.txt"), "the memory");
  EXPECT_EQ(read_file(dir.file("memory.txt")), "the memory");
  EXPECT_EQ(read_file(target), "not to be touched");
}

TEST(ReplaceFile, AReplacementDroppedBeforeItsCommitLeavesThePathAsItWas) {
  test::TempDir dir;
  write_file(dir.file("deck.pptx"), "the earlier deck");
  const size_t before = open_descriptors();
  {
    Replacement replacement(dir.file("deck.pptx"));
    replacement.write("half a deck");
    EXPECT_EQ(names_in(dir.path()).size(), 2u);  // the temporary file beside it
  }
  EXPECT_EQ(read_file(dir.file("deck.pptx")), "the earlier deck");
  // The block ended without a commit, so the destructor has to take the temporary file away.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"deck.pptx"});
  EXPECT_EQ(open_descriptors(), before);
}

TEST(RemoveStaleReplacements, RemovesOnlyRegularFilesOfThePathsTemporaryNames) {
  test::TempDir dir, elsewhere;
  write_file(elsewhere.file("target"), "not to be touched");
  const std::string path = dir.file("memory.txt");
  // What a save killed midway leaves, made the way a save makes it.
  std::string killed = path + ".XXXXXX";
  // mkostemp puts its own characters in place of the six X and creates the file. The temporary Fd
  // closes the descriptor at once, while the file stays behind as it would after a kill.
  Fd(::mkostemp(killed.data(), O_CLOEXEC));
  write_file(path, "the memory");
  for (const char* name : {"memory.txt.Ab12Z9", "memory.txt.000000"}) {
    write_file(dir.file(name), "stale");
  }
  // Serves twice: as the list of entries to create and, once sorted, as the exact listing expected
  // afterwards.
  const std::vector<std::string> kept = {
      "memory.txt",          // the file itself
      "memory.txt.Ab12Z",    // five characters
      "memory.txt.Ab12Z9x",  // seven
      "memory.txt.Ab-2Z9",   // not a letter or digit
      "memory.txt.gz",       // another of our files
      "memory.txtAAb12Z9",   // no dot
      "memory.tx.Ab12Z9",    // another name
      "invite.ics.Ab12Z9",   // another path's
      "memory.txt.Link00",   // a link of the pattern: neither it nor its target goes
      "memory.txt.Fold00",   // a folder of the pattern
  };
  for (const std::string& name : kept) {
    // Already written above with content that is checked at the end.
    if (name == "memory.txt") continue;
    if (name == "memory.txt.Link00") {
      fs::create_symlink(elsewhere.file("target"), dir.file(name));
    } else if (name == "memory.txt.Fold00") {
      fs::create_directory(dir.file(name));
    } else {
      write_file(dir.file(name), "kept");
    }
  }
  remove_stale_replacements(path);
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  // Equality covers both directions: the three stale files are gone, and nothing else is.
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(read_file(path), "the memory");
  EXPECT_EQ(read_file(elsewhere.file("target")), "not to be touched");

  remove_stale_replacements(dir.file("no/such/folder/memory.txt"));  // nothing to tidy
}

TEST(HomeFolder, IsHomeWithoutTrailingSlashesElseTheUserDatabasesEntry) {
  passwd* entry = getpwuid(getuid());
  ASSERT_TRUE(entry && entry->pw_dir);
  // Copied at once, because getpwuid returns storage that a later look-up may overwrite, and
  // home_folder() may make one.
  const std::string from_database = entry->pw_dir;
  struct Case {
    // nullopt means HOME is unset and "" means it is set but empty; both fall back to the
    // database.
    std::optional<std::string> home;
    std::string expected;
  };
  // "/home/ann//" loses both trailing slashes, but "/" keeps its only one, since stripping it
  // would leave an empty path.
  const Case cases[] = {
      {"/home/ann", "/home/ann"}, {"/home/ann//", "/home/ann"},  {"/", "/"},
      {"", from_database},        {std::nullopt, from_database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)"));
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(home_folder(), c.expected);
  }
}

}  // namespace
}  // namespace morvi::files
