/*
 * Drives and observes the desktop by running command-line tools and parsing the text they print.
 * Pointer and key actions go through tool(), which throws on failure; window searches use
 * process::run, since finding nothing is an ordinary answer there. Notification queries read the
 * dbus-monitor log afresh on each call and pass it down a chain: lines, then messages, then
 * tokens, then NotifyCall fields. Their results therefore cover the log from its start, not just
 * what came since the last call.
 */
#include "support/desktop/desktop.h"

#include <errno.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace morvi::test::desktop {

std::string tool(const std::vector<std::string>& argv) { return process::check_run(argv).out; }

void move_pointer(int x, int y) {
  tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
}

void click(int x, int y, int button) {
  tool({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
        std::to_string(button)});
}

void key(const std::string& keys) { tool({"xdotool", "key", "--delay", "30", keys}); }

void type(const std::string& text) { tool({"xdotool", "type", "--delay", "30", text}); }

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t indent(const std::string& line) { return line.find_first_not_of(' '); }

}  // namespace

std::optional<Rect> tray_icon(const std::string& wm_class) {
  // xwininfo lines read: 0x600003 "name": ("res_name" "res_class")  32x30+0+0  +1247+1
  static const std::regex window_line(
      R"re(0x[0-9a-f]+ .*\("([^"]*)" "[^"]*"\)\s+)re"                    // id, name, class
      R"re((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)re");  // size, place on screen
  const auto lines = lines_of(tool({"xwininfo", "-root", "-tree"}));
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("(\"panel\" \"trayer\")") == std::string::npos) continue;
    // Child windows are indented deeper in the tree listing, so the panel's subtree ends at the
    // first line indented no deeper than the panel itself.
    const size_t panel_indent = indent(lines[i]);
    for (size_t j = i + 1; j < lines.size() && indent(lines[j]) > panel_indent; ++j) {
      std::smatch m;
      if (std::regex_search(lines[j], m, window_line) && m[1] == wm_class) {
        // The sample line above gives x 1247, y 1, width 32 and height 30; the first pair of
        // offsets is relative to the parent and is not captured.
        return Rect{std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[2]), std::stoi(m[3])};
      }
    }
  }
  return std::nullopt;
}

int visible_windows(const std::string& wm_class) {
  auto found = process::run({"xdotool", "search", "--onlyvisible", "--classname", wm_class});
  // xdotool search exits non-zero when nothing matches, which counts as 0 here; otherwise it
  // prints one window id per line.
  return found.exit_status == 0 ? static_cast<int>(lines_of(found.out).size()) : 0;
}

std::optional<Rect> bubble() {
  auto found = process::run({"xdotool", "search", "--onlyvisible", "--class", "Dunst"});
  if (found.exit_status != 0 || found.out.empty()) return std::nullopt;
  const std::string id = lines_of(found.out).front();
  auto geometry = process::run({"xdotool", "getwindowgeometry", "--shell", id});
  // The window can vanish between the search and this query; that too means no bubble.
  if (geometry.exit_status != 0) return std::nullopt;
  std::map<std::string, int> values;
  for (const auto& line : lines_of(geometry.out)) {
    auto eq = line.find('=');
    if (eq != std::string::npos && line.substr(0, eq) != "SCREEN" &&
        line.substr(0, eq) != "WINDOW") {
      values[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
    }
  }
  // A key missing from the output reads as 0, since operator[] inserts it.
  return Rect{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void close_bubbles() {
  tool({"dunstctl", "close-all"});
  if (!eventually([] { return !bubble(); })) throw std::runtime_error("dunst's bubbles stay");
}

namespace {

std::string bus_log() {
  const char* path = std::getenv("MORVI_DESKTOP_BUS_LOG");
  if (!path) throw std::runtime_error("no MORVI_DESKTOP_BUS_LOG: run under desktop-session.sh");
  return read_file(path);
}

bool is_header(const std::string& line) {
  for (const char* kind : {"method call ", "method return ", "signal ", "error "}) {
    if (line.rfind(kind, 0) == 0) return true;
  }
  return false;
}

// dbus-monitor prints one message as a header line and argument lines indented below it;
// a string's further lines follow as they stand.
std::vector<std::vector<std::string>> bus_messages() {
  // Index 0 of a message is its header, so message[0] exists in each one; lines ahead of the first
  // header are dropped.
  std::vector<std::vector<std::string>> messages;
  for (const auto& line : lines_of(bus_log())) {
    if (is_header(line)) {
      messages.push_back({line});
    } else if (!messages.empty()) {
      messages.back().push_back(line);
    }
  }
  return messages;
}

struct Token {
  std::string kind;  // string, uint32, int32, array, ], dict, ), variant
  std::string value;
};

// The argument lines as tokens; a string may run over several lines.
std::vector<Token> tokens_of(const std::vector<std::string>& lines) {
  static const std::regex token_start(
      R"(^\s+(string "|uint32 |int32 |array \[|\]|dict entry\(|\)|variant ))");
  std::vector<Token> tokens;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at);
    if (rest.rfind("string \"", 0) == 0) {
      std::string value = rest.substr(8);
      // A quote at the end of a line closes the string only if a token or the end of the message
      // follows, as the text may hold quotes too. For the text say "hi" with a second line bye,
      // the first line ends in a quote, but bye" starts no token, so the value grows to both lines
      // and loses just the final quote.
      while (!(value.size() && value.back() == '"' &&
               (i + 1 == lines.size() || std::regex_search(lines[i + 1], token_start)))) {
        if (++i == lines.size()) break;
        value += "\n" + lines[i];
      }
      if (!value.empty() && value.back() == '"') value.pop_back();
      tokens.push_back({"string", value});
    } else if (rest.rfind("array [", 0) == 0) {
      tokens.push_back({"array", ""});
    } else if (rest.rfind("dict entry(", 0) == 0) {
      tokens.push_back({"dict", ""});
    } else if (rest.rfind("variant", 0) == 0) {
      // The padding between the word and its value goes: "variant    boolean true" becomes
      // "boolean true".
      std::string value = rest.substr(7);
      value.erase(0, value.find_first_not_of(' '));
      tokens.push_back({"variant", value});
    } else {
      // "uint32 0" splits into kind uint32 and value 0; a lone ] or ) has no space and gets an
      // empty value.
      const size_t space = rest.find(' ');
      tokens.push_back(
          {rest.substr(0, space), space == std::string::npos ? "" : rest.substr(space + 1)});
    }
  }
  return tokens;
}

// dbus-monitor's header reads: method call time=1735689600.123456 sender=...
double header_time(const std::string& header) {
  const size_t at = header.find(" time=");
  // The 6 is the length of " time=", and stod stops at the blank after the number. A header
  // without a time gives 0.
  return at == std::string::npos ? 0 : std::stod(header.substr(at + 6));
}

}  // namespace

std::vector<NotifyCall> notify_calls() {
  std::vector<NotifyCall> calls;
  for (const auto& message : bus_messages()) {
    if (message[0].rfind("method call", 0) != 0 ||
        message[0].find("member=Notify") == std::string::npos) {
      continue;
    }
    const auto tokens = tokens_of(message);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout. The
    // last message may still be on its way into the log: one without its closing
    // expire_timeout is not counted yet.
    if (tokens.size() < 8 || tokens.back().kind != "int32") continue;
    NotifyCall call{
        header_time(message[0]), tokens[0].value, tokens[3].value, tokens[4].value, {}, {}};
    size_t i = 6;  // past "array [" of the actions
    for (; i < tokens.size() && tokens[i].kind != "]"; ++i) call.actions.push_back(tokens[i].value);
    // Steps over the ] of the actions. A hint comes as dict, string, variant, ): i + 1 is the key,
    // i + 2 the value, and the jump lets the loop go on at the closing bracket. A repeated key
    // keeps its last value.
    for (++i; i < tokens.size(); ++i) {
      if (tokens[i].kind == "dict" && i + 2 < tokens.size()) {
        call.hints[tokens[i + 1].value] = tokens[i + 2].value;
        i += 2;
      }
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

int notification_signals(const std::string& member) {
  int count = 0;
  for (const auto& message : bus_messages()) {
    // The interface must match as well, so a signal of the same name from another interface is
    // left out.
    if (message[0].rfind("signal", 0) == 0 &&
        message[0].find("interface=org.freedesktop.Notifications; member=" + member) !=
            std::string::npos) {
      ++count;
    }
  }
  return count;
}

// glibc sets this to argv[0] after its last slash, so /tmp/x/tray_test gives tray_test.
std::string own_wm_class() { return program_invocation_short_name; }

}  // namespace morvi::test::desktop
