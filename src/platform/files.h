#pragma once
// File descriptors and whole files. The whole-file calls fail with std::system_error, the
// system's error code and the path in the message.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace morvi::files {

// An open file descriptor, owned: closed when it goes. The read and write loops go on
// after EINTR. Failures come back as POSIX gives them (-1 or false, errno set), so that
// each caller says in its own words what failed.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}  // -1: none
  Fd(Fd&& other) noexcept;
  Fd& operator=(Fd&& other) noexcept;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release();  // hands the descriptor over, unclosed
  void reset();   // closes it now, if open; what closing finds is dropped
  // Closes it now; false with errno set when closing reports an error (EINTR is not one:
  // on Linux the descriptor is closed then).
  bool close();

  // One read of up to size bytes: the count, 0 at the end, -1 with errno set (EAGAIN when
  // a non-blocking descriptor has nothing now).
  ssize_t read_some(void* buffer, size_t size);
  // One write of up to size bytes: the count, or -1 with errno set.
  ssize_t write_some(const void* data, size_t size);
  // Appends everything up to the end of the data; false with errno set.
  bool read_to_end(std::string& into);
  // Writes every byte; false with errno set.
  bool write_all(std::string_view bytes);

 private:
  int fd_ = -1;
};

// Every byte of the file. Anything but a regular file is refused before a byte is read, and
// opening never waits: a FIFO or a device fails with EINVAL, a folder with EISDIR, a socket
// with ENXIO (it cannot be opened).
std::string read_file(const std::string& path);

// Creates the file or empties it, then writes every byte. The descriptor closes on exec,
// so a child started meanwhile by another thread never holds the file open.
void write_file(const std::string& path, std::string_view bytes);

// A new file put in a path's place in one step: the bytes go to a temporary file in the
// same folder (the path, "." and six letters or digits), which commit() renames over the
// path. Whatever stood there, an older file or a symbolic link, is replaced and never
// written through. Until commit() succeeds the path keeps what it had; a replacement
// dropped before, or one that failed, removes its temporary file. Failures are
// std::system_error naming the path.
class Replacement {
 public:
  explicit Replacement(std::string path);
  ~Replacement();
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void write(std::string_view bytes);

  enum class Flush {
    to_disk,  // the file, then the folder, so that the new content survives a crash
    no,       // for what can be made again: no wait for the disk
  };
  // The file gets the mode a plain write would give it, then the path.
  void commit(Flush flush);

 private:
  [[noreturn]] void give_up(int error);

  std::string path_;
  std::string temp_;
  Fd fd_;
};

// Replaces the file's content in one step, flushed to disk (Replacement, Flush::to_disk).
// On any failure the old file stays whole and the temporary file is gone.
void replace_file(const std::string& path, std::string_view bytes);

// Removes the temporary files of replacements of `path` that a killed process left behind:
// the regular files of that name pattern in its folder. Links and anything else of that
// name stay; nothing is followed. What cannot be removed is left for the next time.
void remove_stale_replacements(const std::string& path);

// The user's home folder without a trailing "/": $HOME, or the user database's entry when
// HOME is unset or empty. std::runtime_error when neither names one.
std::string home_folder();

}  // namespace morvi::files
