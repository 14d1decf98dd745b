/*
 * Both constructors prepare posix_spawn file actions and hand them to one helper, which starts the
 * program and returns its pid. With reports on, the pipe's read end stays here: next_line()
 * gathers its bytes in pending_ and cuts lines off the front. While pid_ is above zero the child
 * still has to be reaped, by wait() or else by the destructor.
 */
#include "support/child.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace morvi::test {
namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with the file actions, which it takes over.
pid_t spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself. The file actions are destroyed before it is
  // checked, so a failed start frees them as well.
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

int exit_status(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, bool reports, int reports_on) {
  // Closes when the constructor returns, leaving the write side to the child; held open here, it
  // would keep next_line() from seeing the end of the reports.
  files::Fd write_end;
  if (reports) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    reports_ = files::Fd(fds[0]);
    write_end = files::Fd(fds[1]);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (reports) posix_spawn_file_actions_adddup2(&actions, write_end.get(), reports_on);
  pid_ = spawn(argv, actions);
}

Child::Child(const std::vector<std::string>& argv, const std::string& working_dir,
             const std::string& output_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Actions run in the order added: 2 copies the already opened 1, and a relative output_file
  // resolves before the directory changes.
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  pid_ = spawn(argv, actions);
}

void Child::signal(int number) const {
  // kill() with -1 would reach every process this user may signal.
  if (pid_ > 0) ::kill(pid_, number);
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string Child::next_line(double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    // Worked out anew each round, so an interrupted poll() does not extend the wait; less than 1
    // ms rounds to 0 and throws.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("no report from the child program");
    pollfd p = {reports_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = reports_.read_some(buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error("the child program closed its reports");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<int> Child::wait(double seconds) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Once reaped, the pid may be given to another process, so it is forgotten here and signal()
      // and the destructor do nothing.
      pid_ = -1;
      return exit_status(status);
    }
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace morvi::test
