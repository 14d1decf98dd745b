#include "platform/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "support/fifo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::files {
namespace {

namespace fs = std::filesystem;

size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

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
  explicit Interrupter(pthread_t target) : target_(target) {
    struct sigaction action {};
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
    thread_.join();
    sigaction(SIGUSR1, &old_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction old_ {};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(Fd, ReadAndWriteLoopsGoOnWhenASignalInterruptsThem) {
  // One side waits a while first, so that the other blocks (on an empty pipe, or on a full
  // one) under a hail of signals.
  const std::string bytes(1 << 20, 'x');
  struct sigaction ignore {
  }, old_sigpipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_sigpipe);
  for (const bool reader_waits : {false, true}) {
    SCOPED_TRACE(reader_waits ? "the writer blocks" : "the reader blocks");
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    Pipe pipe;
    std::string got;
    bool read_ok = false;
    int read_error = 0;
    std::thread reader([&] {
      Interrupter interrupt(pthread_self());
      if (reader_waits) pause();
      read_ok = pipe.read.read_to_end(got);
      read_error = errno;
      pipe.read.reset();  // a writer still at work fails instead of waiting for ever
    });
    {
      Interrupter interrupt(pthread_self());
      if (!reader_waits) pause();
      EXPECT_TRUE(pipe.write.write_all(bytes)) << std::strerror(errno);
      EXPECT_TRUE(pipe.write.close());
    }
    reader.join();
    EXPECT_TRUE(read_ok) << std::strerror(read_error);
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
    const int raw = moved.release();
    EXPECT_FALSE(moved.is_open());
    EXPECT_TRUE(moved.close());  // nothing to close
    EXPECT_EQ(open_descriptors(), before + 1);
    Fd(raw).reset();
  }
  EXPECT_EQ(open_descriptors(), before);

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

// A socket bound at the path, as a server leaves one.
Fd bound_socket(const std::string& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind " + path);
  }
  return fd;
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaitingOnIt) {
  test::TempDir dir;
  test::Fifo fifo(dir.file("fifo"));
  Fd socket = bound_socket(dir.file("socket"));
  fs::create_symlink("/dev/null", dir.file("device"));
  fs::create_symlink(dir.file("fifo"), dir.file("link to the fifo"));
  struct Case {
    const char* what;
    std::string path;
    int error;
    const char* says;
  };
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
      EXPECT_NE(std::string(e.what()).find("cannot read " + c.path + c.says), std::string::npos)
          << e.what();
    }
  }
}

TEST(HomeFolder, IsHomeWithoutTrailingSlashesElseTheUserDatabasesEntry) {
  passwd* entry = getpwuid(getuid());
  ASSERT_TRUE(entry && entry->pw_dir);
  const std::string from_database = entry->pw_dir;
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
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
