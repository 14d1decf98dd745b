#pragma once
// Child processes from an argument vector (never a shell), waited for.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace morvi::process {

// A child process that could not be started or did not succeed.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// The program could not be started (not found on PATH, not executable).
class CannotStart : public Error {
 public:
  using Error::Error;
};

// The program is not there at all; one that is there but may not be run is only CannotStart.
class NotFound : public CannotStart {
 public:
  using CannotStart::CannotStart;
};

// A command that ended with a non-zero exit status; the message names it and the status.
class Failed : public Error {
 public:
  Failed(const std::string& command, int exit_status);
  int exit_status() const { return exit_status_; }

 private:
  int exit_status_;
};

struct Options {
  std::optional<std::string> input;  // fed to stdin, which is then closed; none: /dev/null
  bool capture = true;               // capture stdout/stderr, or let them be ours
};

struct Result {
  int exit_status = 0;  // 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// argv[0] is looked up on PATH. Throws CannotStart (NotFound when it is on none of it).
// The child holds standard input, output and error only: no other descriptor of ours,
// whoever opened it.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// Whether run() would find program: an executable file on PATH, or at the path itself
// when it holds a "/".
bool on_path(const std::string& program);

// run(), then Failed when the exit status is not 0.
Result check_run(const std::vector<std::string>& argv, const Options& options = {});

// execv of a new run; returns only by throwing. The new run holds no descriptor of ours
// but 0, 1 and 2, and starts with SIGINT and SIGTERM blocked, so that one sent while it
// loads waits for its on_termination_signal().
[[noreturn]] void replace_process(const std::vector<std::string>& argv);

// From now on SIGINT and SIGTERM run `handler` with the signal's number, on a thread of
// its own (a signal handler may do next to nothing); it may log and end the process. The
// two signals are unblocked in the calling thread. Once per process, first thing in main().
void on_termination_signal(std::function<void(int signal_number)> handler);

// The argument vector of the launcher's main(), kept for a restart of the same program.
// main() sets it first thing, before the toolkit takes its own options out of argv.
void set_main_arguments(int argc, const char* const* argv);
// A copy of it; std::logic_error when main() has not set it. Any thread.
std::vector<std::string> main_arguments();

// The running executable's path (/proc/self/exe resolved); std::system_error when it
// cannot be read.
std::string executable_path();

}  // namespace morvi::process
