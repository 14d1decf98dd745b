// Written by hand rather than spdlog's rotating sink, whose file is inherited by every
// child and whose failed rotation empties the log.

#include "platform/log_file.h"

#include <fcntl.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/files.h"
#include "platform/log.h"

namespace morvi::log::detail {
namespace {

// No lock of its own: the log's lock orders every record. The warning of give_up() comes
// back here through that lock, and finds the file closed.
class RotatingFile : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  RotatingFile(std::string path, size_t max_bytes, size_t max_files)
      : path_(std::move(path)), max_bytes_(max_bytes), max_files_(max_files) {
    if (max_files_ == 0) throw std::invalid_argument("a rotating log keeps at least one file");
    open();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!fd_.is_open()) return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    if (size_ > 0 && size_ + line.size() > max_bytes_ && !rotate()) return;
    if (!fd_.write_all(std::string_view(line.data(), line.size()))) return give_up("write");
    size_ += line.size();
  }

  void flush_() override {}  // every write goes straight to the file

 private:
  // index 0 is the file itself; "morvi.log" has "morvi.1.log" and so on.
  std::string name_of(size_t index) const {
    if (index == 0) return path_;
    const size_t slash = path_.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path_.rfind('.');
    const std::string number = "." + std::to_string(index);
    if (dot == std::string::npos || dot <= base) return path_ + number;
    return path_.substr(0, dot) + number + path_.substr(dot);
  }

  bool open() {
    fd_ = files::Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    struct stat st;
    if (!fd_.is_open() || ::fstat(fd_.get(), &st) != 0) {
      give_up("open");
      return false;
    }
    size_ = static_cast<size_t>(st.st_size);
    return true;
  }

  // The oldest file goes, each other moves up by one, and a new file begins. A rename that
  // fails leaves every file whole.
  bool rotate() {
    for (size_t i = max_files_; i > 0; --i) {
      const std::string from = name_of(i - 1);
      struct stat st;
      if (::lstat(from.c_str(), &st) != 0 && errno == ENOENT) continue;
      if (::rename(from.c_str(), name_of(i).c_str()) != 0) {
        give_up("rotate");
        return false;
      }
    }
    return open();
  }

  void give_up(const char* action) {
    const int error = errno;
    fd_.reset();
    log::error("The log goes on without %s: cannot %s it: %s", path_.c_str(), action,
               std::strerror(error));
  }

  const std::string path_;
  const size_t max_bytes_;
  const size_t max_files_;
  files::Fd fd_;
  size_t size_ = 0;
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> rotating_file(const std::string& path, size_t max_bytes,
                                                   size_t max_files) {
  return std::make_shared<RotatingFile>(path, max_bytes, max_files);
}

}  // namespace morvi::log::detail
