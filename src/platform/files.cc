#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace morvi::files {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What a file that is neither regular nor a folder is, for the error that refuses it.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

}  // namespace

Fd::Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int Fd::release() { return std::exchange(fd_, -1); }

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Fd::close() {
  const int fd = release();
  return fd < 0 || ::close(fd) == 0 || errno == EINTR;
}

ssize_t Fd::read_some(void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

ssize_t Fd::write_some(const void* data, size_t size) {
  for (;;) {
    ssize_t n = ::write(fd_, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool Fd::read_to_end(std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read_some(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    into.append(buffer, static_cast<size_t>(got));
  }
}

bool Fd::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write_some(bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string read_file(const std::string& path) {
  // Non-blocking, so that opening a FIFO or a device never waits for a peer; reads of a
  // regular file do not heed the flag.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (!fd.is_open() || ::fstat(fd.get(), &st) != 0) fail(errno, "cannot read " + path);
  if (S_ISDIR(st.st_mode)) fail(EISDIR, "cannot read " + path);
  if (!S_ISREG(st.st_mode)) {
    fail(EINVAL, "cannot read " + path + ": " + kind_of(st.st_mode) + ", not a regular file");
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));  // no growth, so no second copy at the end
  if (!fd.read_to_end(bytes)) fail(errno, "cannot read " + path);
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.is_open()) fail(errno, "cannot open " + path);
  if (!fd.write_all(bytes) || !fd.close()) fail(errno, "cannot write " + path);
}

void replace_file(const std::string& path, std::string_view bytes) {
  const std::string folder = folder_of(path);
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.is_open()) fail(errno, "cannot write " + path);
  auto give_up = [&](int error) {
    fd.reset();
    ::unlink(temp.c_str());
    fail(error, "cannot write " + path);
  };
  if (!fd.write_all(bytes) || ::fsync(fd.get()) != 0) give_up(errno);
  // mkostemp makes the file private; the memory keeps the mode a plain write would give.
  mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd.get(), 0666 & ~mask) != 0) give_up(errno);
  if (!fd.close()) give_up(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) give_up(errno);
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open() || ::fsync(dir.get()) != 0) fail(errno, "cannot flush the folder of " + path);
}

std::string home_folder() {
  const char* home = std::getenv("HOME");
  std::string path = home != nullptr ? home : "";
  if (path.empty()) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      path = found->pw_dir;
    }
  }
  if (path.empty()) throw std::runtime_error("the home folder is not known: HOME is not set");
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace morvi::files
