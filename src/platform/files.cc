#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a file that is neither regular nor a folder is, for the error that refuses it.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

// A name that mkostemp makes of `prefix`: six of its letters and digits after it.
bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
      return false;
    }
  }
  return true;
}

// The mode a plain write gives a new file.
mode_t plain_file_mode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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

Replacement::Replacement(std::string path) : path_(std::move(path)), temp_(path_ + ".XXXXXX") {
  fd_ = Fd(::mkostemp(temp_.data(), O_CLOEXEC));
  if (!fd_.is_open()) {
    temp_.clear();
    fail(errno, "cannot write " + path_);
  }
}

Replacement::~Replacement() {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void Replacement::give_up(int error) {
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  fail(error, "cannot write " + path_);
}

void Replacement::write(std::string_view bytes) {
  if (!fd_.write_all(bytes)) give_up(errno);
}

void Replacement::commit(Flush flush) {
  if (flush == Flush::to_disk && ::fsync(fd_.get()) != 0) give_up(errno);
  // mkostemp makes the file private.
  if (::fchmod(fd_.get(), plain_file_mode()) != 0) give_up(errno);
  if (!fd_.close()) give_up(errno);
  if (::rename(temp_.c_str(), path_.c_str()) != 0) give_up(errno);
  temp_.clear();
  if (flush == Flush::no) return;
  const std::string folder = folder_of(path_);
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open() || ::fsync(dir.get()) != 0) {
    fail(errno, "cannot flush the folder of " + path_);
  }
}

void replace_file(const std::string& path, std::string_view bytes) {
  Replacement replacement(path);
  replacement.write(bytes);
  replacement.commit(Replacement::Flush::to_disk);
}

void remove_stale_replacements(const std::string& path) {
  const std::string prefix = name_of(path) + ".";
  Fd folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.is_open()) return;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(folder.get()), ::closedir);
  if (!listing) return;
  const int at = folder.release();  // the listing owns it now
  // Names first, removals after: what the listing returns while entries go is unspecified.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (is_temporary_name(entry->d_name, prefix)) stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) {
    struct stat st;
    // Unlinking a name never follows a link; the check keeps links and folders of the name.
    if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(at, name.c_str(), 0);
    }
  }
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
