#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <paths.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.h"

extern char** environ;

namespace morvi::process {

Failed::Failed(const std::string& command, int exit_status)
    : Error(command + " ended with exit status " + std::to_string(exit_status)),
      exit_status_(exit_status) {}

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

using files::Fd;

// Both ends close on exec, so children started by other threads never hold them; the
// child's ends are moved to 0, 1, 2 by the spawn actions, which clears that flag there.
// Ends are kept above 2 so that a dup2 onto 0..2 always makes a fresh descriptor.
struct Pipe {
  Fd read, write;
};

Fd above_stdio(int fd) {
  if (fd > 2) return Fd(fd);
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  if (moved < 0) {
    errno = saved;
    throw_errno("fcntl");
  }
  return Fd(moved);
}

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  Fd write_end(fds[1]);
  Pipe p;
  p.read = above_stdio(fds[0]);
  p.write = above_stdio(write_end.release());
  return p;
}

void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl");
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The child starts with no blocked signals and SIGPIPE at its default, whatever this
// process or thread has set.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// A write into a pipe whose reader has gone raises SIGPIPE in the writing thread. It is
// blocked here while we feed the child, and one raised by our writes is taken off again,
// so the process-wide disposition stays what the program set.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe_only;
      sigemptyset(&pipe_only);
      sigaddset(&pipe_only, SIGPIPE);
      timespec zero{};
      while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }

 private:
  sigset_t old_mask_;
  bool was_pending_ = false;
};

// Reads what is there now; false at the end of the data.
bool drain(Fd& fd, std::string& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = fd.read_some(buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else {
      return n < 0 && errno == EAGAIN;
    }
  }
}

// The vector as exec wants it; it points into argv.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Feeds stdin and collects stdout and stderr at the same time, so neither side can
// block the other however much is written. Stops when the child has ended (when its
// pidfd is readable): a program it left running may hold our pipes open for ever.
void exchange(pid_t pid, const std::string* input, Fd& in, Fd& out, Fd& err, Result& result) {
  // glibc's pidfd_open has no C linkage in its header here, so the call is made raw.
  // None on old kernels: then we read to the end of the output instead.
  Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  SigpipeBlock sigpipe_block;
  size_t written = 0;
  for (;;) {
    pollfd fds[4];
    int count = 0;
    int in_at = -1, out_at = -1, err_at = -1, exited_at = -1;
    if (in.is_open()) fds[in_at = count++] = {in.get(), POLLOUT, 0};
    if (out.is_open()) fds[out_at = count++] = {out.get(), POLLIN, 0};
    if (err.is_open()) fds[err_at = count++] = {err.get(), POLLIN, 0};
    if (count == 0) return;
    if (exited.is_open()) fds[exited_at = count++] = {exited.get(), POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    if (in_at >= 0 && fds[in_at].revents) {
      ssize_t n = in.write_some(input->data() + written, input->size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      bool gone = n < 0 && errno != EAGAIN;  // EPIPE: it stopped reading
      if (gone || written == input->size()) in.reset();
    }
    if (out_at >= 0 && fds[out_at].revents && !drain(out, result.out)) out.reset();
    if (err_at >= 0 && fds[err_at].revents && !drain(err, result.err)) err.reset();
    if (exited_at >= 0 && fds[exited_at].revents) {
      if (out.is_open()) drain(out, result.out);
      if (err.is_open()) drain(err, result.err);
      return;
    }
  }
}

std::mutex main_arguments_mutex;
std::optional<std::vector<std::string>> saved_main_arguments;

sigset_t termination_signals() {
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  return both;
}

// Descriptors that libraries open without close-on-exec (curl's sockets, for one) would
// live on in the new run.
void close_all_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

int signal_pipe = -1;  // its write end; set before the handlers are installed

void note_signal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] ssize_t ignored = ::write(signal_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

Result run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) throw CannotStart("cannot start an empty command");
  std::vector<char*> args = c_argv(argv);

  SpawnActions actions;
  Pipe in, out, err;
  if (options.input) {
    in = make_pipe();
    posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.capture) {
    out = make_pipe();
    err = make_pipe();
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);
  }
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;

  // glibc's posix_spawnp reports a failed exec (not found, not executable) as its result.
  pid_t pid = 0;
  int error = ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
  if (error != 0) {
    std::string message = "cannot start " + argv[0] + ": " + std::generic_category().message(error);
    if (error == ENOENT) throw NotFound(message);
    throw CannotStart(message);
  }
  in.read.reset();
  out.write.reset();
  err.write.reset();

  Result result;
  if (in.write.is_open()) set_nonblocking(in.write.get());
  if (out.read.is_open()) set_nonblocking(out.read.get());
  if (err.read.is_open()) set_nonblocking(err.read.get());
  try {
    exchange(pid, options.input ? &*options.input : nullptr, in.write, out.read, err.read, result);
  } catch (...) {
    ::kill(pid, SIGKILL);
    wait_for(pid);
    throw;
  }
  in.write.reset();
  out.read.reset();
  err.read.reset();
  result.exit_status = wait_for(pid);
  return result;
}

bool on_path(const std::string& program) {
  auto executable = [](const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return executable(program);
  // The search posix_spawnp makes: glibc's default list when PATH is unset, "" for ".".
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : _PATH_DEFPATH;
  for (;;) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (executable((folder.empty() ? std::string(".") : std::string(folder)) + "/" + program)) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

Result check_run(const std::vector<std::string>& argv, const Options& options) {
  Result result = run(argv, options);
  if (result.exit_status != 0) throw Failed(argv[0], result.exit_status);
  return result;
}

void replace_process(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::system_error(EINVAL, std::generic_category(), "execv");
  std::vector<char*> args = c_argv(argv);
  close_all_on_exec();
  const sigset_t both = termination_signals();
  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &both, &old_mask);
  ::execv(args[0], args.data());
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = error;
  throw_errno(("execv " + argv[0]).c_str());
}

void on_termination_signal(std::function<void(int signal_number)> handler) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno("pipe2");
  // A full pipe drops the signal rather than block the thread it interrupted.
  set_nonblocking(ends[1]);
  signal_pipe = ends[1];
  std::thread([read_end = Fd(ends[0]), handler = std::move(handler)]() mutable {
    unsigned char number = 0;
    while (read_end.read_some(&number, 1) == 1) handler(number);
  }).detach();

  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0) {
    throw_errno("sigaction");
  }
  const sigset_t both = termination_signals();
  pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

void set_main_arguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  std::lock_guard lock(main_arguments_mutex);
  saved_main_arguments = std::move(arguments);
}

std::vector<std::string> main_arguments() {
  std::lock_guard lock(main_arguments_mutex);
  if (!saved_main_arguments) throw std::logic_error("main() has not saved its arguments");
  return *saved_main_arguments;
}

std::string executable_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace morvi::process
