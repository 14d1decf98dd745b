#include "data/devinfo.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "interaction/notify.h"
#include "platform/config.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/machine.h"
#include "platform/plist.h"
#include "platform/process.h"
#include "platform/unicode.h"

namespace morvi::devinfo {
namespace {

const char kInstalledPlist[] = "/Applications/Morvi.app/Contents/Info.plist";
const char kTreePlist[] = "Info.plist";
const char kNoSwVers[] = "Not a macOS system or sw_vers command not found.";

// Never destroyed: the hourly update check reads the version on a detached thread, also
// while exit() runs the static destructors.
struct Packaged {
  std::mutex mutex;
  std::optional<std::string> dir;
};

Packaged& packaged() {
  static Packaged* const the_packaged = new Packaged;
  return *the_packaged;
}

std::optional<std::string> packaged_resource_dir() {
  Packaged& p = packaged();
  std::lock_guard lock(p.mutex);
  return p.dir;
}

std::mutex lister_mutex;
InterfaceLister interface_lister;

// Facts the machine hands over as bytes become text here.
std::string text_fact(const std::string& bytes) { return unicode::to_valid_utf8(bytes); }

std::u32string_view trim(std::u32string_view text) {
  return unicode::trim(text, unicode::TrimSet::white_space);
}

std::string trim(const std::string& text) {
  return unicode::trim(text, unicode::TrimSet::white_space);
}

// "key: value" lines; a line without ":" is an error, a later key replaces an earlier one.
std::map<std::u32string, std::u32string> read_key_values(const std::string& output) {
  std::map<std::u32string, std::u32string> entries;
  std::u32string all(trim(unicode::decode_utf8(output)));
  std::u32string_view rest = all;
  for (;;) {
    size_t end = rest.find(U'\n');
    std::u32string_view line = trim(rest.substr(0, end));
    size_t colon = line.find(U':');
    if (colon == line.npos)
      throw ValueError("sw_vers printed a line without ':': '" + unicode::encode_utf8(line) + "'");
    entries[std::u32string(trim(line.substr(0, colon)))] =
        std::u32string(trim(line.substr(colon + 1)));
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  return entries;
}

// Most Linux desktops have no "eth0" (they name interfaces enp3s0, wlp2s0, ...): then the
// first in name order that has an address of its own serves, the same one at every start.
// With none, "eth0" stands, and looking it up fails as it would have.
std::string primary_linux_interface() {
  std::vector<machine::NetworkInterface> candidates;
  for (auto& entry : network_interfaces()) {
    if (entry.name == "eth0") return entry.name;
    const auto& address = entry.link_layer_address;
    const bool all_zeros = address && address->find_first_not_of("0:") == std::string::npos;
    if (!entry.loopback && address && !all_zeros) candidates.push_back(std::move(entry));
  }
  if (candidates.empty()) return "eth0";
  return std::min_element(candidates.begin(), candidates.end(),
                          [](const auto& a, const auto& b) { return a.name < b.name; })
      ->name;
}

// plist::NotFound passes on.
std::optional<std::string> short_version(const std::string& plist_path) {
  try {
    std::optional<std::string> version =
        plist::read_string(plist_path, "CFBundleShortVersionString");
    if (version) return text_fact(*version);
    return std::nullopt;
  } catch (const plist::NotText& e) {
    // As good as a missing entry: no reason to keep the program from starting.
    log::error("No application version: %s", e.what());
    return std::nullopt;
  }
}

int main_version_of(const std::string& product_version) {
  std::string version = trim(product_version);
  std::string main = trim(version.substr(0, version.find('.')));
  int number = 0;
  const char* end = main.data() + main.size();
  auto [stop, error] = std::from_chars(main.data(), end, number);
  if (main.empty() || error != std::errc() || stop != end)
    throw ValueError("not a main version number: '" + main + "'");
  return number;
}

}  // namespace

Record collect_user_static_data() {
  Record record;
  record["ip_address"] = get_ip_address();
  record["user_id"] = get_user_id();
  record["device_type"] = packaged_resource_dir() ? "macos" : "dev";
  std::optional<std::string> packaged = packaged_resource_dir();
  record["run_path"] = text_fact(packaged ? *packaged : std::filesystem::current_path().string());
  record["device_info"] = get_device_info();
  std::optional<std::string> version = get_app_version();
  record["app_version"] = version ? Record(*version) : Record(nullptr);
  return record;
}

std::string get_ip_address() {
  const std::string url = config::get().ip_echo_url;
  const double timeout = config::get().ip_timeout;
  double start = clock::monotonic_seconds();
  try {
    http::Reply reply = http::get(url, timeout);
    reply.raise_for_status();
    std::string address = reply.text();
    log::info("Time taken [get_ip_address]: %.2f seconds", clock::monotonic_seconds() - start);
    return address;
  } catch (const http::Timeout& e) {
    log::error("IP request timeout error %s", e.what());
    notify::notify("IP request timeout error", "Please report it to the developer");
    throw;
  } catch (const http::ConnectionFailure& e) {
    log::error("cannot connect to IP server %s", e.what());
    notify::notify("cannot connect to server", "Please check your network connection");
    throw;
  } catch (const http::StatusError& e) {
    log::error("HTTP Error: %s", e.what());
    notify::notify("HTTP Error:", e.what());
    throw;
  } catch (const http::Error& e) {
    log::error("Error: An error occurred during the request. %s", e.what());
    notify::notify("Error: An error occurred during the request.", e.what());
    throw;
  } catch (const std::exception& e) {
    log::error("Unknown error. %s", e.what());
    notify::notify("Unknown Error:", e.what());
    throw;
  }
}

std::string get_user_id() { return get_mac(); }

std::string get_mac() { return get_mac_address(get_primary_network_interface()); }

std::string get_primary_network_interface() {
  return get_primary_network_interface(machine::uname().system);
}

std::string get_primary_network_interface(const std::string& system) {
  if (system == "Darwin") return "en0";
  if (system == "Linux") return primary_linux_interface();
  if (system == "Windows") return "Ethernet";
  throw NotImplementedError("Unsupported operating system: " + system);
}

std::string get_mac_address(const std::string& interface) {
  for (machine::NetworkInterface& found : network_interfaces()) {
    if (found.name != interface) continue;
    std::optional<std::string> address = std::move(found.link_layer_address);
    if (!address) throw ValueError("Interface '" + interface + "' does not have a MAC address.");
    std::erase(*address, ':');
    return *address;
  }
  throw machine::NoSuchInterface("No network interface named '" + interface + "'");
}

InterfaceLister set_interface_lister(InterfaceLister lister) {
  std::lock_guard lock(lister_mutex);
  return std::exchange(interface_lister, std::move(lister));
}

std::vector<machine::NetworkInterface> network_interfaces() {
  InterfaceLister lister;
  {
    std::lock_guard lock(lister_mutex);
    lister = interface_lister;
  }
  return lister ? lister() : machine::network_interfaces();
}

std::string get_macos_version() {
  process::Result result;
  try {
    result = process::check_run({"sw_vers"});
  } catch (const process::NotFound&) {
    // Only a missing sw_vers; one that is there but cannot be run passes on.
    return kNoSwVers;
  }
  auto entries = read_key_values(text_fact(result.out));
  auto found = entries.find(U"ProductVersion");
  if (found == entries.end()) throw ValueError("sw_vers printed no ProductVersion");
  return unicode::encode_utf8(found->second);
}

int get_macos_main_version() { return main_version_of(get_macos_version()); }

bool takes_ventura_pictures() {
  const std::string version = get_macos_version();
  if (version == kNoSwVers) {
    log::info("The macOS version is unknown: the ventura pictures are shown");
    return true;
  }
  return main_version_of(version) > 12;
}

Record get_device_info() {
  machine::Uname names = machine::uname();
  Record record;
  record["system"] = text_fact(names.system);
  record["node"] = node_name(text_fact(machine::host_name()));
  record["release"] = get_macos_version();
  record["processor"] = text_fact(machine::processor());
  record["architecture"] = text_fact(names.machine);
  return record;
}

std::string node_name(const std::string& host_name) {
  return unicode::to_lower(host_name.substr(0, host_name.find('.')));
}

std::optional<std::string> get_app_version() {
  // The copy in the system's applications folder comes first; an installed tree carries a
  // list of its own beside its pictures, with the version that it was built as.
  std::optional<std::string> packaged = packaged_resource_dir();
  if (!packaged) return get_app_version_from(kInstalledPlist);
  try {
    return short_version(kInstalledPlist);
  } catch (const plist::NotFound&) {
    return get_app_version_from(*packaged + "/" + kTreePlist);
  }
}

std::optional<std::string> get_app_version_from(const std::string& plist_path) {
  try {
    return short_version(plist_path);
  } catch (const plist::NotFound&) {
    return "0.0.0";
  }
}

void set_packaged_resource_dir(std::optional<std::string> dir) {
  Packaged& p = packaged();
  std::lock_guard lock(p.mutex);
  p.dir = std::move(dir);
}

Record collect_user_request_data(const std::string& query, const std::optional<std::string>& task,
                                 const Record& user_static_data) {
  Record record = user_static_data;
  record["datetime_user_request_local"] = get_local_time();
  record["datetime_user_request_utc"] = get_utc_time();
  record["query"] = query;
  record["task"] = task ? Record(*task) : Record(nullptr);
  const std::string user_id = record.at("user_id").get<std::string>();
  record["id"] = user_id + "_" + record.at("datetime_user_request_utc").get<std::string>();
  record["device_mac"] = user_id;
  record["device_name"] = record.at("device_info").at("node");
  return record;
}

std::string get_local_time() { return format_time_stamp(clock::now_local()); }

std::string get_utc_time() { return format_time_stamp(clock::now_utc()); }

std::string format_time_stamp(const clock::DateTime& t) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month,
                             t.day, t.hour, t.minute, t.second);
  if (t.microsecond != 0)
    std::snprintf(text + length, sizeof text - length, ".%06d", t.microsecond);
  return text;
}

}  // namespace morvi::devinfo
