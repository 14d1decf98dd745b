#include "platform/config.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/unicode.h"

namespace morvi::config {
namespace {

std::string read(const char* name, const char* build_default) {
  const char* value = std::getenv(name);
  return value ? value : build_default;
}

[[noreturn]] void bad(const char* name, const std::string& what) {
  throw Error(std::string("Setting ") + name + " " + what);
}

double seconds(const char* name, const char* build_default) {
  std::string text = read(name, build_default);
  double value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value <= 0) {
    bad(name, "must be a positive number of seconds, not \"" + text + "\"");
  }
  return value;
}

// Keys are secrets: the message tells what is wrong with one, never its value.
std::string key16(const char* name, const char* build_default) {
  std::string text = read(name, build_default);
  if (text.size() != 16) {
    bad(name,
        "must be 16 printable ASCII characters, not " + std::to_string(text.size()) + " bytes");
  }
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) bad(name, "must be 16 printable ASCII characters");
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

std::string https_url(const char* name, const char* build_default) {
  std::string text = read(name, build_default);
  if (std::optional<std::string> fault = https_url_fault(text)) bad(name, *fault);
  return text;
}

// A service's root: nothing after the host but an optional "/".
std::string https_root_url(const char* name, const char* build_default) {
  std::string text = https_url(name, build_default);
  std::string_view rest = std::string_view(text).substr(std::string_view("https://").size());
  size_t after_host = rest.find_first_of("/?#");
  if (after_host != std::string_view::npos && rest.substr(after_host) != "/") {
    bad(name, "must be the service's root, without a path or a query, not \"" + text + "\"");
  }
  return text;
}

// Text that is sent on as JSON must be UTF-8.
std::string utf8_text(const char* name, const char* build_default) {
  std::string text = read(name, build_default);
  if (!unicode::is_valid_utf8(text)) bad(name, "must be UTF-8 text");
  return text;
}

std::string optional_https_url(const char* name, const char* build_default) {
  if (read(name, build_default).empty()) return "";
  return https_url(name, build_default);
}

Settings load() {
  Settings s;
  s.server_url = https_url("MORVI_SERVER_URL", MORVI_DEFAULT_SERVER_URL);
  if (s.server_url.back() != '/') bad("MORVI_SERVER_URL", "must end in \"/\"");
  s.ip_echo_url = https_root_url("MORVI_IP_ECHO_URL", MORVI_DEFAULT_IP_ECHO_URL);
  s.howto_url = https_url("MORVI_HOWTO_URL", MORVI_DEFAULT_HOWTO_URL);
  if (url_path(s.howto_url) != "/how-to-use-macos") {
    bad("MORVI_HOWTO_URL", "must have the path \"/how-to-use-macos\"");
  }
  s.hierarchy_key = key16("MORVI_HIERARCHY_KEY", MORVI_DEFAULT_HIERARCHY_KEY);
  s.cipher_salt = key16("MORVI_CIPHER_SALT", MORVI_DEFAULT_CIPHER_SALT);
  s.skills_timeout = seconds("MORVI_SKILLS_TIMEOUT", MORVI_DEFAULT_SKILLS_TIMEOUT);
  s.run_timeout = seconds("MORVI_RUN_TIMEOUT", MORVI_DEFAULT_RUN_TIMEOUT);
  s.ip_timeout = seconds("MORVI_IP_TIMEOUT", MORVI_DEFAULT_IP_TIMEOUT);
  s.update_interval = seconds("MORVI_UPDATE_INTERVAL", MORVI_DEFAULT_UPDATE_INTERVAL);
  s.ca_bundle = read("MORVI_CA_BUNDLE", MORVI_DEFAULT_CA_BUNDLE);
  if (!s.ca_bundle.empty()) {
    std::error_code error;
    auto status = std::filesystem::status(s.ca_bundle, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
      bad("MORVI_CA_BUNDLE", "names no file: \"" + s.ca_bundle + "\"");
    }
  }
  s.email = utf8_text("MORVI_EMAIL", MORVI_DEFAULT_EMAIL);
  s.about_notice = read("MORVI_ABOUT_NOTICE", MORVI_DEFAULT_ABOUT_NOTICE);
  s.maker = read("MORVI_MAKER", MORVI_DEFAULT_MAKER);
  s.update_url = optional_https_url("MORVI_UPDATE_URL", MORVI_DEFAULT_UPDATE_URL);
  s.feedback_url = https_url("MORVI_FEEDBACK_URL", MORVI_DEFAULT_FEEDBACK_URL);
  return s;
}

// Every loaded value is kept for the life of the process, so a reference that get()
// returned stays valid across reload(). None is current after a failed load: the next
// get() reads the environment again and reports the error again.
struct Store {
  std::mutex mutex;
  std::vector<std::unique_ptr<const Settings>> loaded;
};

Store& store() {
  static Store* s = new Store;  // never destroyed: detached threads read settings during exit
  return *s;
}

std::atomic<const Settings*> current{nullptr};

const Settings& load_locked(Store& s) {
  s.loaded.push_back(std::make_unique<const Settings>(load()));
  current.store(s.loaded.back().get(), std::memory_order_release);
  return *s.loaded.back();
}

}  // namespace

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
  if (const Settings* s = current.load(std::memory_order_acquire)) return *s;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  if (const Settings* settings = current.load(std::memory_order_acquire)) return *settings;
  return load_locked(s);
}

void reload() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  current.store(nullptr, std::memory_order_release);
  load_locked(s);
}

}  // namespace morvi::config
