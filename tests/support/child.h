#pragma once
// A child program of a test: started from an argument vector, read line by line, and
// ended (SIGTERM, then waited for) when the test is done with it, by its own pid.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace morvi::test {

class Child {
 public:
  // argv[0] is looked up on PATH. Throws when it cannot be started. With `reports`, its
  // descriptor `reports_on` (stdout by default) is a pipe that next_line() reads.
  Child(const std::vector<std::string>& argv, bool reports, int reports_on = 1);
  // As a user starts a program: in working_dir, its standard output and error both written
  // to output_file. Throws when it cannot be started.
  Child(const std::vector<std::string>& argv, const std::string& working_dir,
        const std::string& output_file);
  ~Child();  // ends it, unless it has been waited for
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Its next line of reports; throws after `seconds` or when it has closed them.
  std::string next_line(double seconds = 10);
  // Waits for it to end by itself and returns its exit status (128 + signal number when
  // a signal ended it); none before `seconds` have passed.
  std::optional<int> wait(double seconds);
  // Sends it the signal; nothing once it has been waited for.
  void signal(int number) const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  files::Fd reports_;
  std::string pending_;
};

}  // namespace morvi::test
