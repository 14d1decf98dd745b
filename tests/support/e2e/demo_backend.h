#pragma once
// The demo backend (tools/demo-backend) as a process of the test's: started with its flags
// in a folder of its own, the settings it prints kept, its request log read back.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi::test {

class DemoBackend {
 public:
  using Json = nlohmann::ordered_json;

  // Starts the program at `program` and reads the four settings it prints; throws when it
  // does not print them.
  explicit DemoBackend(const std::string& program, const std::vector<std::string>& flags = {});

  // MORVI_SERVER_URL, MORVI_CA_BUNDLE, MORVI_IP_ECHO_URL or MORVI_UPDATE_URL.
  const std::string& setting(const std::string& name) const;
  // These settings in this process's environment while the result lives.
  std::vector<std::unique_ptr<ScopedEnv>> point_here() const;

  const std::string& folder() const { return dir_.path(); }
  std::string log_file() const { return dir_.file("requests.jsonl"); }

  // The request log, one {"method", "route", "body"} a line, as far as it is written.
  std::vector<Json> requests() const;
  // The bodies of the run_skills requests, read as JSON.
  std::vector<Json> skill_runs() const;

 private:
  TempDir dir_;
  Child child_;
  std::map<std::string, std::string> settings_;
};

// The request log of a demo backend, read from its file.
std::vector<DemoBackend::Json> read_request_log(const std::string& file);
std::vector<DemoBackend::Json> skill_runs_in(const std::vector<DemoBackend::Json>& requests);

}  // namespace morvi::test
