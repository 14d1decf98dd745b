/*
 * Turns calendar text into content lines and collects whatever breaks the format along the way.
 * read_ics() first joins folded lines, then splits each into name, parameters and value, and
 * finally passes the list to check_components(), which looks at nesting, required properties and
 * time zones. Problems are added to the caller's list and reading goes on where it can, so one
 * call may report several. ics_property() then looks up single values in the result.
 */
#include "ics_check.h"

#include <map>
#include <regex>
#include <set>

namespace morvi::test {
namespace {

void check_components(const std::vector<IcsLine>& lines, std::vector<std::string>& problems) {
  std::vector<std::string> open;
  std::map<std::string, std::multiset<std::string>> seen;  // component: property names
  std::set<std::string> zones;                             // VTIMEZONE TZIDs
  std::set<std::string> zones_used;
  for (const IcsLine& line : lines) {
    if (line.name == "BEGIN") {
      if (open.empty() && line.value != "VCALENDAR") problems.push_back("outside VCALENDAR");
      open.push_back(line.value);
      continue;
    }
    if (line.name == "END") {
      if (open.empty() || open.back() != line.value) problems.push_back("END:" + line.value);
      // A wrong END still closes the innermost component, so reading can go on.
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (open.empty()) {
      problems.push_back(line.name + " outside a component");
      continue;
    }
    // Counts are pooled by kind of component: two VEVENTs with a UID each would be reported as not
    // having exactly one.
    seen[open.back()].insert(line.name);
    if (open.back() == "VTIMEZONE" && line.name == "TZID") zones.insert(line.value);
    std::smatch zone;
    static const std::regex tzid(";TZID=([^;:]*)");
    if (std::regex_search(line.params, zone, tzid)) zones_used.insert(zone[1]);
  }
  if (!open.empty()) problems.push_back("unclosed " + open.back());
  for (const char* name : {"VERSION", "PRODID"}) {
    if (seen["VCALENDAR"].count(name) != 1) problems.push_back(std::string("VCALENDAR ") + name);
  }
  for (const char* name : {"UID", "DTSTAMP", "DTSTART"}) {
    if (seen["VEVENT"].count(name) != 1) problems.push_back(std::string("VEVENT ") + name);
  }
  // Compared after the loop, since a zone may be defined below the event that uses it.
  for (const std::string& zone : zones_used) {
    if (!zones.count(zone)) problems.push_back("no VTIMEZONE for " + zone);
  }
}

}  // namespace

std::vector<IcsLine> read_ics(const std::string& text, std::vector<std::string>& problems) {
  std::vector<std::string> unfolded;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find("\r\n", from);
    if (end == std::string::npos) {
      problems.push_back("last line without CRLF");
      // Text behind the last CRLF is reported and left out of the result.
      break;
    }
    const std::string line = text.substr(from, end - from);
    from = end + 2;
    if (line.find_first_of("\r\n") != std::string::npos) problems.push_back("bare CR or LF");
    if (line.size() > 75) problems.push_back("longer than 75 octets: " + line);
    // A leading blank or tab marks a continuation; that one character is dropped and the rest
    // joins the line before.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (unfolded.empty())
        problems.push_back("folded first line");
      else
        unfolded.back() += line.substr(1);
    } else {
      unfolded.push_back(line);
    }
  }
  std::vector<IcsLine> lines;
  // "DTSTART;TZID=Europe/Berlin:20240131T150000" splits into "DTSTART", ";TZID=Europe/Berlin" and
  // "20240131T150000". Quoted parameter values may contain a colon.
  static const std::regex content(
      R"(([A-Za-z0-9-]+)((?:;[A-Za-z0-9-]+=(?:"[^"]*"|[^";:,]*))*):(.*))");
  for (const std::string& line : unfolded) {
    std::smatch parts;
    if (!std::regex_match(line, parts, content)) {
      problems.push_back("not a content line: " + line);
      continue;
    }
    std::string name = parts[1];
    // toupper() is undefined for negative values, hence the cast.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    lines.push_back({name, parts[2], parts[3]});
  }
  check_components(lines, problems);
  return lines;
}

IcsLine ics_property(const std::vector<IcsLine>& lines, const std::string& component,
                     const std::string& name) {
  bool inside = false;
  for (const IcsLine& line : lines) {
    if (line.name == "BEGIN" && line.value == component) inside = true;
    // Stops at the first such component's end, so later ones are not searched.
    if (line.name == "END" && line.value == component) break;
    if (inside && line.name == name) return line;
  }
  return {"missing", "", ""};
}

}  // namespace morvi::test
