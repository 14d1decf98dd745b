#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace morvi::clock {
namespace {

namespace fs = std::filesystem;

const char kSystemZone[] = "/etc/localtime";
const char kZoneFolder[] = "/usr/share/zoneinfo";  // the C library's unless TZDIR says

DateTime date_time_of(const tm& parts, const timespec& ts) {
  DateTime t;
  t.year = parts.tm_year + 1900;
  t.month = parts.tm_mon + 1;
  t.day = parts.tm_mday;
  t.hour = parts.tm_hour;
  t.minute = parts.tm_min;
  t.second = parts.tm_sec;
  t.microsecond = static_cast<int>(ts.tv_nsec / 1000);
  return t;
}

template <typename Convert>
DateTime now(Convert convert) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  convert(&ts.tv_sec, &parts);
  return date_time_of(parts, ts);
}

bool is_zone_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) == "TZif";
}

// "Europe/Paris": letters, digits and "_+-" in parts joined by "/".
std::string iana_name(std::string name) {
  for (const char* variant : {"posix/", "right/"}) {
    if (name.starts_with(variant)) name.erase(0, std::string_view(variant).size());
  }
  if (name.empty() || name.front() == '/' || name.back() == '/' ||
      name.find("//") != std::string::npos || name.find("..") != std::string::npos) {
    return "";
  }
  for (char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-' || c == '/';
    if (!allowed) return "";
  }
  return name;
}

// The part of path below the last "zoneinfo" folder or below folder; "" when none.
std::string name_below_zone_folder(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  if (!relative.empty() && *relative.begin() != "..") return iana_name(relative.string());
  std::optional<fs::path> below;
  for (const fs::path& part : path) {
    if (below) *below /= part;
    if (part == "zoneinfo") below.emplace();
  }
  return below ? iana_name(below->string()) : "";
}

// The name of the zone file that the C library reads for this TZ, as glibc chooses it: unset
// is /etc/localtime, "" is UTC, a leading ":" is dropped (":" alone is /etc/localtime), and a
// relative name lies in TZDIR. "" when TZ is a POSIX rule or the file lies in no zone folder.
std::string zone_file_name(const std::optional<std::string>& tz) {
  if (tz && tz->empty()) return "Etc/UTC";
  std::string file = tz ? *tz : kSystemZone;
  if (file.front() == ':') file.erase(0, 1);
  if (file.empty()) file = kSystemZone;
  const char* tzdir = std::getenv("TZDIR");
  const fs::path folder = tzdir && *tzdir ? tzdir : kZoneFolder;
  fs::path path = file.front() == '/' ? fs::path(file) : folder / file;
  if (!is_zone_file(path)) return "";
  if (file.front() != '/') return iana_name(fs::path(file).lexically_normal().string());
  // /etc/localtime and the like lead into the zone folder through links.
  for (int hop = 0; hop < 8; ++hop) {
    path = path.lexically_normal();
    if (std::string name = name_below_zone_folder(path, folder); !name.empty()) return name;
    std::error_code error;
    if (!fs::is_symlink(path, error)) return "";
    const fs::path target = fs::read_symlink(path, error);
    if (error) return "";
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return "";
}

}  // namespace

DateTime now_local() {
  // localtime_r need not look at TZ again; tzset makes a changed TZ count.
  ::tzset();
  return now(::localtime_r);
}

DateTime now_utc() { return now(::gmtime_r); }

ZonedTime now_in_local_zone() {
  const char* tz = std::getenv("TZ");
  const std::optional<std::string> tz_text = tz ? std::optional<std::string>(tz) : std::nullopt;
  ::tzset();
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  ::localtime_r(&ts.tv_sec, &parts);
  ZonedTime zoned{date_time_of(parts, ts), zone_file_name(tz_text)};
  if (zoned.zone.empty()) zoned.zone = zone_at_offset(parts.tm_gmtoff);
  if (zoned.zone.empty()) {
    ::gmtime_r(&ts.tv_sec, &parts);
    zoned = {date_time_of(parts, ts), "Etc/UTC"};
  }
  return zoned;
}

std::string zone_at_offset(long offset_seconds) {
  const long hour = 3600;
  if (offset_seconds % hour == 0 && offset_seconds >= -12 * hour && offset_seconds <= 14 * hour) {
    const long hours = offset_seconds / hour;
    if (hours == 0) return "Etc/UTC";
    // POSIX signs: Etc/GMT-3 is three hours east of Greenwich.
    return (hours > 0 ? "Etc/GMT-" : "Etc/GMT+") + std::to_string(hours > 0 ? hours : -hours);
  }
  // Zones of other offsets that keep them the whole year.
  struct Fixed {
    long offset;
    const char* zone;
  };
  static const Fixed fixed[] = {
      {-(9 * hour + 1800), "Pacific/Marquesas"}, {3 * hour + 1800, "Asia/Tehran"},
      {4 * hour + 1800, "Asia/Kabul"},           {5 * hour + 1800, "Asia/Kolkata"},
      {5 * hour + 2700, "Asia/Kathmandu"},       {6 * hour + 1800, "Asia/Yangon"},
      {8 * hour + 2700, "Australia/Eucla"},      {9 * hour + 1800, "Australia/Darwin"},
  };
  for (const Fixed& f : fixed) {
    if (f.offset == offset_seconds) return f.zone;
  }
  return "";
}

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace morvi::clock
