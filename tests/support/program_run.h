#pragma once
// A program as a user starts it (the launcher `morvi`, a baseline app of the benchmarks):
// a child process in a working directory of the caller's choice, with the caller's
// environment, its standard output and error kept in a file. Ended with SIGKILL when this
// goes and it still runs.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace morvi::test {

class ProgramRun {
 public:
  ProgramRun(const std::vector<std::string>& argv, const std::string& working_dir,
             const std::string& output_file);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const;
  // The exit status once it has ended (128 + n when signal n ended it); none when it
  // still runs after `seconds`.
  std::optional<int> wait(double seconds);
  // What it has written to standard output and error so far.
  std::string output() const;
  // Its argument vector as the kernel shows it now (after an exec, the new one).
  std::vector<std::string> argv() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_file_;
};

}  // namespace morvi::test
