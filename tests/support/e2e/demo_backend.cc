/*
 * Runs the backend as a child process and turns what it prints and logs into values a test can
 * use. The constructor takes the settings from the child's output, in a fixed order, so a finished
 * object holds them all. After that, settings are looked up in memory while the log file is read
 * afresh on each call, so a later call also sees the requests logged meanwhile.
 */
#include "support/e2e/demo_backend.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace morvi::test {
namespace {

const char* const kSettings[] = {"MORVI_SERVER_URL", "MORVI_CA_BUNDLE", "MORVI_IP_ECHO_URL",
                                 "MORVI_UPDATE_URL"};

std::vector<std::string> argv(const std::string& program, const TempDir& dir,
                              const std::vector<std::string>& flags) {
  std::vector<std::string> args = {program, "--cert-dir", dir.path(), "--log",
                                   dir.file("requests.jsonl")};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

}  // namespace

// argv reads dir_ while child_ is being built, which works because the class declares dir_ first:
// members are built in that order and destroyed in reverse, so the folder object also outlives the
// child object.
DemoBackend::DemoBackend(const std::string& program, const std::vector<std::string>& flags)
    : child_(argv(program, dir_, flags), true) {
  for (const char* name : kSettings) {
    const std::string line = child_.next_line();
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.substr(0, equals) != name) {
      throw std::runtime_error("the demo backend printed \"" + line + "\" in place of " + name);
    }
    // The split is at the first "=", so a value may hold more of them: "MORVI_UPDATE_URL=a=b"
    // gives "a=b".
    settings_[name] = line.substr(equals + 1);
  }
}

const std::string& DemoBackend::setting(const std::string& name) const {
  return settings_.at(name);
}

std::vector<std::unique_ptr<ScopedEnv>> DemoBackend::point_here() const {
  std::vector<std::unique_ptr<ScopedEnv>> set;
  for (const auto& [name, value] : settings_)
    set.push_back(std::make_unique<ScopedEnv>(name, value));
  return set;
}

std::vector<DemoBackend::Json> DemoBackend::requests() const {
  return read_request_log(log_file());
}

std::vector<DemoBackend::Json> DemoBackend::skill_runs() const { return skill_runs_in(requests()); }

std::vector<DemoBackend::Json> read_request_log(const std::string& file) {
  std::vector<DemoBackend::Json> lines;
  if (!std::filesystem::exists(file)) return lines;
  std::istringstream in(read_file(file));
  // A line is written whole, with its line end last: one without it is still coming.
  for (std::string line; std::getline(in, line);) {
    if (in.eof()) break;
    lines.push_back(DemoBackend::Json::parse(line));
  }
  return lines;
}

std::vector<DemoBackend::Json> skill_runs_in(const std::vector<DemoBackend::Json>& requests) {
  std::vector<DemoBackend::Json> bodies;
  for (const auto& request : requests) {
    if (request["route"] == "/run_skills") {
      // The logged body is a string that itself holds JSON, so it takes a second parse.
      bodies.push_back(DemoBackend::Json::parse(request["body"].get<std::string>()));
    }
  }
  return bodies;
}

}  // namespace morvi::test
