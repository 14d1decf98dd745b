#include "platform/clock.h"

#include <time.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <thread>

namespace morvi::clock {
namespace {

template <typename Convert>
DateTime now(Convert convert) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  convert(&ts.tv_sec, &parts);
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

}  // namespace

DateTime now_local() {
  // localtime_r need not look at TZ again; tzset makes a changed TZ count.
  ::tzset();
  return now(::localtime_r);
}

DateTime now_utc() { return now(::gmtime_r); }

std::string local_zone_name() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
  std::string name;
  if (zone) {
    icu::UnicodeString id;
    zone->getID(id);
    id.toUTF8String(name);
  }
  if (name.empty() || name == "Etc/Unknown") return "UTC";
  return name;
}

double monotonic_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace morvi::clock
