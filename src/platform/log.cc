#include "platform/log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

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

// The attribute lets the compiler check each caller's format in its place, so the format
// here needs no check of its own.
__attribute__((format(printf, 1, 0))) std::string format_args(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size < 0) return format;  // an encoding error: keep the format as it stands
  std::string text(static_cast<size_t>(size), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// spdlog prints the time and the level; the message is one "{}" argument, so it is
// never read as a format.
Sink spdlog_sink(std::shared_ptr<spdlog::sinks::sink> target) {
  auto logger = std::make_shared<spdlog::logger>("morvi", std::move(target));
  logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  return [logger](Level level, std::string_view message) {
    logger->log(level == Level::error ? spdlog::level::err : spdlog::level::info, "{}", message);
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

void info_text(std::string_view text) { write(Level::info, text); }
void error_text(std::string_view text) { write(Level::error, text); }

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
