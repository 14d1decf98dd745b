#pragma once
// The schedule skills of the demo backend: an iCalendar object (RFC 5545) of one event made
// from the user's text, and the short confirmation of an event sent by e-mail. The event
// starts at the next whole hour after the request's local time, lasts an hour and is
// written in the request's time zone.

#include <string>

namespace morvi::demo {

struct EventRequest {
  std::string text;        // the user's text: the first line is the summary
  std::string timezone;    // IANA name, such as Europe/Berlin
  std::string email;       // organiser and attendee; may be empty
  std::string local_time;  // the local wall-clock time, "%Y%m%dT%H%M%S"
  std::string utc_stamp;   // the request's UTC time stamp (2024-03-05T13:07:09.012345); empty: now
};

// The iCalendar text, CRLF line ends, long lines folded. demo::Error for a time zone that
// is not a system zone or a local time that is not a time.
std::string calendar_event(const EventRequest& request);

// Such as: Event "Lunch with Ann" on 2024-01-31 at 15:00 (Europe/Berlin) sent to
// ann@example.com. demo::Error as calendar_event, and for an empty e-mail address.
std::string event_confirmation(const EventRequest& request);

}  // namespace morvi::demo
