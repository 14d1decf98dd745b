#pragma once
// A reader of iCalendar text (RFC 5545) strict enough to tell a broken invitation: line
// ends, line length, folding, component nesting and the properties a calendar and an event
// must have.

#include <string>
#include <vector>

namespace morvi::test {

struct IcsLine {
  std::string name;    // upper case, such as DTSTART
  std::string params;  // what stands between the name and ":", such as ";TZID=Europe/Berlin"
  std::string value;
};

// The content lines, unfolded; each problem found is added to `problems`.
std::vector<IcsLine> read_ics(const std::string& text, std::vector<std::string>& problems);

// The first line of that name inside the first component of that kind ("VEVENT"), or a
// line with the name "missing".
IcsLine ics_property(const std::vector<IcsLine>& lines, const std::string& component,
                     const std::string& name);

}  // namespace morvi::test
