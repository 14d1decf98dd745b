#include "calendar.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/vtzone.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>

#include "error.h"
#include "platform/unicode.h"

namespace morvi::demo {
namespace {

using namespace std::chrono;

bool digits(const std::string& text, size_t from, size_t count) {
  if (text.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int number(const std::string& text, size_t from, size_t count) {
  return std::stoi(text.substr(from, count));
}

// A wall-clock time, read without a zone, from the digits at the given places.
std::optional<sys_seconds> wall_clock(const std::string& text, const size_t (&at)[6]) {
  const size_t widths[6] = {4, 2, 2, 2, 2, 2};
  for (int i = 0; i < 6; ++i) {
    if (!digits(text, at[i], widths[i])) return std::nullopt;
  }
  const year_month_day date{year{number(text, at[0], 4)},
                            month{static_cast<unsigned>(number(text, at[1], 2))},
                            day{static_cast<unsigned>(number(text, at[2], 2))}};
  const int h = number(text, at[3], 2), m = number(text, at[4], 2), s = number(text, at[5], 2);
  if (!date.ok() || h > 23 || m > 59 || s > 60) return std::nullopt;
  return sys_days(date) + hours(h) + minutes(m) + seconds(s);
}

struct Fields {
  int year;
  unsigned month, day;
  int hour, minute, second;
};

Fields fields_of(sys_seconds time) {
  const sys_days date = floor<days>(time);
  const year_month_day ymd(date);
  const hh_mm_ss<seconds> clock(time - date);
  return {static_cast<int>(ymd.year()),
          static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day()),
          static_cast<int>(clock.hours().count()),
          static_cast<int>(clock.minutes().count()),
          static_cast<int>(clock.seconds().count())};
}

// The DATE-TIME form: local (with a TZID) or UTC.
std::string calendar_time(sys_seconds time, bool utc) {
  const Fields f = fields_of(time);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02d%s", f.year, f.month, f.day, f.hour,
                f.minute, f.second, utc ? "Z" : "");
  return text;
}

struct Event {
  sys_seconds start;
  std::string summary;
};

// The system zone of that name; demo::Error for anything else.
void check_zone(const std::string& zone) {
  icu::UnicodeString canonical;
  UBool system = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zone), canonical, system, status);
  if (U_FAILURE(status) || !system) throw Error("Unknown time zone: " + zone);
}

// The first line of the text, at most 60 characters.
std::string summary_of(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
  }
  const size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "Morvi event";
  line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  std::u32string chars = unicode::decode_utf8(line);
  if (chars.size() > 60) chars = chars.substr(0, 57) + U"...";
  return unicode::encode_utf8(chars);
}

Event event_of(const EventRequest& request) {
  check_zone(request.timezone);
  auto now = wall_clock(request.local_time, {0, 4, 6, 9, 11, 13});
  if (!now || request.local_time.size() != 15 || request.local_time[8] != 'T') {
    throw Error("The local time is not %Y%m%dT%H%M%S: " + request.local_time);
  }
  return {floor<hours>(*now) + hours(1), summary_of(request.text)};
}

// TEXT values: backslash, semicolon and comma escaped, line breaks as \n, and no other
// control characters.
std::string ical_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if ((static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) || c == '\t') {
      out += c;
    }
  }
  return out;
}

// A mailto: URI for the address, everything but the plainest characters percent-encoded.
std::string mailto(const std::string& email) {
  std::string uri = "mailto:";
  for (unsigned char c : email) {
    if (std::isalnum(c) || c == '@' || c == '.' || c == '_' || c == '+' || c == '-') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

// Lines of more than 75 octets go on in lines that begin with a blank, never inside a
// UTF-8 sequence.
std::string folded(const std::string& line) {
  std::string out;
  size_t from = 0;
  size_t room = 75;
  while (line.size() - from > room) {
    size_t cut = from + room;
    while ((static_cast<unsigned char>(line[cut]) & 0xc0) == 0x80) --cut;
    out += line.substr(from, cut - from) + "\r\n ";
    from = cut;
    room = 74;
  }
  return out + line.substr(from) + "\r\n";
}

uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

// The zone's rules from a year before the event on, as ICU writes them.
std::string vtimezone(const std::string& zone, sys_seconds start) {
  std::unique_ptr<icu::VTimeZone> vzone(
      icu::VTimeZone::createVTimeZoneByID(icu::UnicodeString::fromUTF8(zone)));
  icu::UnicodeString written;
  UErrorCode status = U_ZERO_ERROR;
  const auto from = duration_cast<milliseconds>((start - days(366)).time_since_epoch());
  if (vzone) vzone->write(static_cast<UDate>(from.count()), written, status);
  if (!vzone || U_FAILURE(status)) throw Error("No rules for the time zone " + zone);
  std::string text;
  written.toUTF8String(text);
  std::string lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines += folded(line);
  }
  return lines;
}

}  // namespace

std::string calendar_event(const EventRequest& request) {
  const Event event = event_of(request);
  auto dtstamp = wall_clock(request.utc_stamp, {0, 5, 8, 11, 14, 17});
  if (!dtstamp) dtstamp = floor<seconds>(system_clock::now());
  const std::string zone = request.timezone;
  char uid[17];
  std::snprintf(
      uid, sizeof uid, "%016llx",
      static_cast<unsigned long long>(fnv1a(request.text + "\n" + zone + "\n" + request.email)));

  std::string ics =
      folded("BEGIN:VCALENDAR") + folded("VERSION:2.0") +
      folded("PRODID:-//Morvi//Demo backend//EN") + folded("CALSCALE:GREGORIAN") +
      vtimezone(zone, event.start) + folded("BEGIN:VEVENT") +
      folded("UID:" + request.local_time + "-" + uid + "@morvi-demo.invalid") +
      folded("DTSTAMP:" + calendar_time(*dtstamp, true)) +
      folded("DTSTART;TZID=" + zone + ":" + calendar_time(event.start, false)) +
      folded("DTEND;TZID=" + zone + ":" + calendar_time(event.start + hours(1), false)) +
      folded("SUMMARY:" + ical_text(event.summary)) +
      folded("DESCRIPTION:" + ical_text(request.text));
  if (!request.email.empty()) {
    ics += folded("ORGANIZER:" + mailto(request.email)) +
           folded("ATTENDEE;RSVP=TRUE:" + mailto(request.email));
  }
  return ics + folded("END:VEVENT") + folded("END:VCALENDAR");
}

std::string event_confirmation(const EventRequest& request) {
  const Event event = event_of(request);
  if (request.email.empty()) throw Error("No e-mail address to send the event to");
  const Fields f = fields_of(event.start);
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02u-%02u at %02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute);
  return "Event \"" + event.summary + "\" on " + when + " (" + request.timezone + ") sent to " +
         request.email;
}

}  // namespace morvi::demo
