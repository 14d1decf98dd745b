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

// The local time and the IANA name of the zone it was computed in, from one reading of TZ
// (the C library's; /etc/localtime when TZ is unset). The name is the one below a zoneinfo
// folder where TZ or /etc/localtime's link leads into one ("Asia/Kolkata"). Otherwise (a
// POSIX rule such as "<+03>-3" or "CET-1CEST,M3.5.0,M10.5.0/3", a zone file elsewhere) it is
// a zone at the same offset now: "Etc/UTC", "Etc/GMT-3" for +03:00 (the Etc names' sign is
// inverted), a zone without daylight saving time for an offset of whole quarter hours such
// as +05:30 ("Asia/Kolkata"); for an offset that no zone has, the time is given in UTC with
// the name "Etc/UTC", so that the pair still names the same moment.
struct ZonedTime {
  DateTime time;
  std::string zone;
};
ZonedTime now_in_local_zone();

// The IANA name of a zone at offset seconds east of UTC, or "" when there is none.
std::string zone_at_offset(long offset_seconds);

double monotonic_seconds();
void sleep_seconds(double seconds);

}  // namespace morvi::clock
