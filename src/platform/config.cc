#include "platform/config.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/unicode.h"

namespace morvi::config {
namespace {

// The default of each entry is the CMake cache value the build was made with
// (<VARIABLE>_DEFAULT); the table's own default column is where that value starts.
const Entry kTable[] = {
#define MORVI_SETTING(variable, field, kind_name, bound, build_default, help) \
  {#variable, Kind::kind_name, bound, variable##_DEFAULT, help},
#include "platform/settings.def"
#undef MORVI_SETTING
};

std::string read(const Entry& entry) {
  const char* value = std::getenv(entry.variable);
  return value ? value : entry.build_default;
}

[[noreturn]] void bad(const Entry& entry, const std::string& what) {
  throw Error(std::string("Setting ") + entry.variable + " " + what);
}

// The bound keeps every time that we hand on (milliseconds in a long, a sleep's
// nanoseconds) far from overflow; NaN and infinity are no number of seconds.
double check_seconds(const Entry& entry) {
  const std::string text = read(entry);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value <= 0 ||
      value > entry.bound) {
    char most[32];
    std::snprintf(most, sizeof most, "%.15g", entry.bound);
    bad(entry, std::string("must be a number of seconds above 0 and at most ") + most + ", not \"" +
                   text + "\"");
  }
  return value;
}

// Keys are secrets: the message tells what is wrong with one, never its value.
std::string check_key16(const Entry& entry) {
  std::string text = read(entry);
  if (text.size() != 16) {
    bad(entry,
        "must be 16 printable ASCII characters, not " + std::to_string(text.size()) + " bytes");
  }
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) bad(entry, "must be 16 printable ASCII characters");
  }
  return text;
}

// The path of an https URL: from the first "/" after the host to "?" or "#".
std::string_view url_path(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("https://").size());
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return "";
  std::string_view path = rest.substr(slash);
  return path.substr(0, path.find_first_of("?#"));
}

std::string check_url(const Entry& entry) {
  std::string text = read(entry);
  if (std::optional<std::string> fault = https_url_fault(text)) bad(entry, *fault);
  return text;
}

std::string check_optional_url(const Entry& entry) {
  if (read(entry).empty()) return "";
  return check_url(entry);
}

std::string check_server_url(const Entry& entry) {
  std::string text = check_url(entry);
  if (text.back() != '/') bad(entry, "must end in \"/\"");
  return text;
}

// A service's root: nothing after the host but an optional "/".
std::string check_root_url(const Entry& entry) {
  std::string text = check_url(entry);
  std::string_view rest = std::string_view(text).substr(std::string_view("https://").size());
  size_t after_host = rest.find_first_of("/?#");
  if (after_host != std::string_view::npos && rest.substr(after_host) != "/") {
    bad(entry, "must be the service's root, without a path or a query, not \"" + text + "\"");
  }
  return text;
}

std::string check_howto_url(const Entry& entry) {
  std::string text = check_url(entry);
  if (url_path(text) != "/how-to-use-macos") bad(entry, "must have the path \"/how-to-use-macos\"");
  return text;
}

// Absolute, so that it names the same file after the launcher changes its directory.
std::string check_file(const Entry& entry) {
  const std::string text = read(entry);
  if (text.empty()) return text;
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(text, error);
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    bad(entry, "names no file: \"" + text + "\"");
  }
  return path.lexically_normal().string();
}

// Text that is sent on as JSON must be UTF-8.
std::string check_utf8(const Entry& entry) {
  std::string text = read(entry);
  if (!unicode::is_valid_utf8(text)) bad(entry, "must be UTF-8 text");
  return text;
}

std::string check_text(const Entry& entry) { return read(entry); }

Settings load() {
  Settings s;
  const Entry* entry = kTable;
#define MORVI_SETTING(variable, field, kind_name, bound, build_default, help) \
  s.field = check_##kind_name(*entry++);
#include "platform/settings.def"
#undef MORVI_SETTING
  return s;
}

// Every loaded value is kept for the life of the process, so a reference that get()
// returned stays valid across reload(). None is current after a failed load: the next
// get() reads the environment again and reports the error again. The store itself is never
// destroyed: detached threads may read settings while exit() runs the static destructors.
struct Store {
  std::mutex mutex;
  std::vector<std::unique_ptr<const Settings>> loaded;
  std::atomic<const Settings*> current{nullptr};
};

Store& store() {
  static Store* const the_store = new Store;
  return *the_store;
}

const Settings& load_locked(Store& s) {
  s.loaded.push_back(std::make_unique<const Settings>(load()));
  s.current.store(s.loaded.back().get(), std::memory_order_release);
  return *s.loaded.back();
}

}  // namespace

std::span<const Entry> table() { return kTable; }

std::optional<std::string> https_url_fault(std::string_view text) {
  const std::string_view scheme = "https://";
  bool has_host = text.size() > scheme.size() && text[scheme.size()] != '/';
  if (!text.starts_with(scheme) || !has_host) {
    return "must be an https:// URL, not \"" + std::string(text) + "\"";
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return "must be a URL without spaces or control characters";
  }
  return std::nullopt;
}

const Settings& get() {
  Store& s = store();
  if (const Settings* current = s.current.load(std::memory_order_acquire)) return *current;
  std::lock_guard lock(s.mutex);
  if (const Settings* current = s.current.load(std::memory_order_acquire)) return *current;
  return load_locked(s);
}

void reload() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.current.store(nullptr, std::memory_order_release);
  load_locked(s);
}

}  // namespace morvi::config
