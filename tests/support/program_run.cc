/*
 * Starts a child with fork and exec, points both of its output streams at one file and polls for
 * its end. The waitpid in wait() that reaps the child fills status_; from then on signal() and the
 * destructor leave the pid alone, since the system may give a reaped pid to another process.
 * output() and argv() read their files afresh on each call.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/scoped_env.h"

namespace morvi::test {

// argv[0] must be a path, as execv does not search PATH; a relative one is resolved from
// working_dir, but a relative output_file from the caller's folder.
ProgramRun::ProgramRun(const std::vector<std::string>& argv, const std::string& working_dir,
                       const std::string& output_file)
    : output_file_(output_file) {
  // Built before the fork because allocating is not async-signal-safe.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int out = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open " + output_file);
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec: the test has threads.
    if (::chdir(working_dir.c_str()) != 0) _exit(126);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(args[0], args.data());
    _exit(127);
  }
  ::close(out);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ProgramRun::~ProgramRun() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ProgramRun::signal(int number) const {
  if (!status_) ::kill(pid_, number);
}

std::optional<int> ProgramRun::wait(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!status_) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    // Polled before the deadline is checked, so wait(0) still picks up a child that has ended.
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    } else if (std::chrono::steady_clock::now() >= until) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return status_;
}

std::string ProgramRun::output() const { return read_file(output_file_); }

std::vector<std::string> ProgramRun::argv() const {
  std::vector<std::string> args;
  const std::string raw = read_file("/proc/" + std::to_string(pid_) + "/cmdline");
  size_t start = 0;
  // "a\0b\0" gives {"a", "b"}.
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace morvi::test
