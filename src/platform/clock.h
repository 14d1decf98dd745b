#pragma once
// Wall clock with microseconds, the local zone's IANA name, monotonic time and sleeping.

#include <string>

namespace morvi::clock {

struct DateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

DateTime now_local();  // the machine's zone, daylight saving time included
DateTime now_utc();

// "Europe/Berlin"; "UTC" when the machine names no zone.
std::string local_zone_name();

double monotonic_seconds();
void sleep_seconds(double seconds);

}  // namespace morvi::clock
