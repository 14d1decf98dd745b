#pragma once
// Recording stand-ins for outside commands (sw_vers, open, xdg-open, pbcopy, osascript).
// While a Standins lives its folder is first on PATH; each stand-in records its argv, its
// stdin and the descriptors it was started with, prints what it was told and exits with
// the status it was given.

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace morvi::test {

class Standins {
 public:
  struct Call {
    std::vector<std::string> argv;  // argv[0] is the command's name
    std::string input;              // what it read on stdin
    // What it held open beyond standard input, output and error: number -> target.
    std::map<int, std::string> descriptors;
  };

  Standins();
  ~Standins();
  Standins(const Standins&) = delete;
  Standins& operator=(const Standins&) = delete;

  // Installs (or replaces) a stand-in command.
  void add(const std::string& name, int exit_status = 0, const std::string& output = "");
  // Takes a command off PATH for this test: it is "not found", even if the system has one.
  void hide(const std::string& name);

  std::vector<Call> calls(const std::string& name) const;
  const std::string& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string old_path_;
};

}  // namespace morvi::test
