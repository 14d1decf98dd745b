#include "platform/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/log_file.h"

namespace morvi::log {
namespace {

// Every record goes to every sink in installation order, under one lock, so records of
// different threads never interleave and reach all sinks in the same order.
// A sink installed by a Capture carries it as owner, so that removing it leaves the rest.
// A sink may log a record of its own (the file's warning when it gives up): it goes to
// every sink at once, in the middle of the record that caused it.
struct Registry {
  std::recursive_mutex mutex;
  std::vector<std::pair<const void*, Sink>> sinks;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives static destructors that still log
  return *r;
}

void install(Sink sink, const void* owner) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.emplace_back(owner, std::move(sink));
}

void uninstall(const void* owner) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [owner](const auto& entry) { return entry.first == owner; });
}

void write(Level level, std::string_view message) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const auto& entry : r.sinks) entry.second(level, message);
}

// How one character of a record shows: itself, or an escape for a control character and
// for each byte of a sequence that is not UTF-8.
std::string shown_char(std::string_view bytes, UChar32 c) {
  char escape[8];
  if (c == '\n') return "\\n";
  if (c == '\r') return "\\r";
  if (c == '\t') return "\\t";
  if (c >= 0 && c < 0x20) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
    return escape;
  }
  if (c >= 0x7f && c < 0xa0) {
    std::snprintf(escape, sizeof escape, c == 0x7f ? "\\x%02x" : "\\u%04x",
                  static_cast<unsigned>(c));
    return escape;
  }
  if (c >= 0) return std::string(bytes);
  std::string out;
  for (char b : bytes) {
    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(b));
    out += escape;
  }
  return out;
}

// shown_text of a text of which `left_out` more bytes were never read.
std::string shown(std::string_view text, size_t max_bytes, size_t left_out) {
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    std::string piece = shown_char(text.substr(start, i - start), c);
    if (out.size() + piece.size() > max_bytes) {
      i = start;
      break;
    }
    out += piece;
  }
  left_out += text.size() - static_cast<size_t>(i);
  if (left_out > 0) out += "... (" + std::to_string(left_out) + " more bytes)";
  return out;
}

// The record of a format and its arguments. Only as much of the formatted text is made as
// a record can show: an argument of many megabytes is read, never copied whole. The
// attribute lets the compiler check each caller's format in its place, so the format here
// needs no check of its own.
__attribute__((format(printf, 1, 0))) std::string format_args(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size < 0) return shown_text(format);  // an encoding error: keep the format as it stands
  // A few bytes more than can show, so that the cut falls on a whole character.
  size_t made = std::min(static_cast<size_t>(size), kMaxRecordBytes + 4);
  std::string text(made, '\0');
  std::vsnprintf(text.data(), made + 1, format, args);
  return shown(text, kMaxRecordBytes, static_cast<size_t>(size) - made);
}

// spdlog prints the time and the level; the message goes in as a finished text, so it is
// never read as a format (and no formatting code of fmt is instantiated here).
Sink spdlog_sink(std::shared_ptr<spdlog::sinks::sink> target) {
  auto logger = std::make_shared<spdlog::logger>("morvi", std::move(target));
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return [logger](Level level, std::string_view message) {
    logger->log(level == Level::error ? spdlog::level::err : spdlog::level::info,
                spdlog::string_view_t(message.data(), message.size()));
  };
}

}  // namespace

void info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_args(format, args);
  va_end(args);
  write(Level::info, text);
}

void error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_args(format, args);
  va_end(args);
  write(Level::error, text);
}

void info_text(std::string_view text) { write(Level::info, shown_text(text)); }
void error_text(std::string_view text) { write(Level::error, shown_text(text)); }

std::string shown_text(std::string_view text, size_t max_bytes) {
  return shown(text, max_bytes, 0);
}

void add_sink(Sink sink) { install(std::move(sink), nullptr); }

void clear_sinks() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.sinks.clear();
}

Sink stderr_sink() { return spdlog_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>()); }

Sink file_sink(const std::string& path, size_t max_bytes, size_t max_files) {
  return spdlog_sink(detail::rotating_file(path, max_bytes, max_files));
}

Capture::Capture() {
  install(
      [this](Level level, std::string_view message) {
        std::lock_guard lock(mutex_);
        records_.push_back({level, std::string(message)});
      },
      this);
}

Capture::~Capture() { uninstall(this); }

std::vector<Capture::Record> Capture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace morvi::log
