#pragma once
// The process-wide log: levels info and error, printf-style formats written by our own
// code, and a finished-text form for anything that came from outside. The launcher picks
// the sinks; modules only write. Every record reaches the sinks as shown_text() shows it:
// one line, no terminal controls, at most kMaxRecordBytes of its text.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace morvi::log {

enum class Level { info, error };

// Outside text can be of any size; one record must not grow the log by all of it.
inline constexpr size_t kMaxRecordBytes = 16 * 1024;

// The text as a record shows it. Control characters (C0, DEL, C1) are escapes ("\n", "\r",
// "\t", "\x1b", "\u009b") and so are bytes that are not UTF-8 ("\xff"), so that no outside
// text forges a record of its own or drives a terminal. Past max_bytes the text is cut at
// a character and ends in "... (N more bytes)", N counting the bytes left out.
std::string shown_text(std::string_view text, size_t max_bytes = kMaxRecordBytes);

using Sink = std::function<void(Level, std::string_view message)>;

void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (backend replies, the user's selection) is logged as it stands and is
// never read as a format.
void info_text(std::string_view text);
void error_text(std::string_view text);

// Sinks receive every record in the order written. With none installed records are dropped.
void add_sink(Sink sink);
void clear_sinks();

Sink stderr_sink();
// Appends to the file, which closes on exec; once it holds max_bytes it becomes
// <name>.1.<ext> (the older ones move up by one) and a new file begins, so at most
// max_files (at least 1) old files are kept. A file that cannot be opened, rotated or
// written is left as it stands with one error record, and the sink takes no more: the
// other sinks go on.
Sink file_sink(const std::string& path, size_t max_bytes = 1 << 20, size_t max_files = 3);

// Collects the records written while it lives, for tests.
class Capture {
 public:
  struct Record {
    Level level;
    std::string message;
  };
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace morvi::log
