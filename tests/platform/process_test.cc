#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <system_error>
#include <thread>

#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace morvi::process {
namespace {

std::string big_text(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

struct ExitCase {
  std::vector<std::string> argv;
  int exit_status;
};

void PrintTo(const ExitCase& k, std::ostream* os) {
  for (const auto& a : k.argv) *os << a << " ";
  *os << "-> " << k.exit_status;
}

class ExitStatusTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatusTest, IsReported) {
  EXPECT_EQ(run(GetParam().argv).exit_status, GetParam().exit_status);
}

INSTANTIATE_TEST_SUITE_P(Table, ExitStatusTest,
                         ::testing::Values(ExitCase{{"true"}, 0}, ExitCase{{"false"}, 1},
                                           ExitCase{{"sh", "-c", "exit 3"}, 3},
                                           ExitCase{{"sh", "-c", "exit 255"}, 255},
                                           ExitCase{{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
                                           ExitCase{{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL}));

TEST(Process, CapturesStdoutAndStderrApart) {
  Result r = run({"sh", "-c", "printf 'out\\n'; printf 'err' >&2; printf 'more'"});
  EXPECT_EQ(r.out, "out\nmore");
  EXPECT_EQ(r.err, "err");
}

TEST(Process, ArgumentsReachTheProgramAsTheyStand) {
  // No shell between us and the program: quotes, spaces and $ are plain bytes.
  std::vector<std::string> args = {"printf", "[%s]", "a b", "$HOME", "'q'", "", "x\ny"};
  EXPECT_EQ(run(args).out, "[a b][$HOME]['q'][][x\ny]");
}

TEST(Process, FeedsStdinAndClosesIt) {
  Options o;
  o.input = std::string("line one\nline two\0with nul", 27);
  EXPECT_EQ(run({"cat"}, o).out, *o.input);
}

TEST(Process, WithoutInputStdinIsEmpty) { EXPECT_EQ(run({"cat"}).out, ""); }

TEST(Process, LargeInputAndOutputDoNotDeadlock) {
  Options o;
  o.input = big_text(8 << 20);
  Result r = run({"sh", "-c", "tee /dev/stderr"}, o);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(r.out == *o.input) << "stdout differs, size " << r.out.size();
  EXPECT_TRUE(r.err == *o.input) << "stderr differs, size " << r.err.size();
}

TEST(Process, AChildThatReadsNoInputDoesNotKillUs) {
  Options o;
  o.input = big_text(4 << 20);
  EXPECT_EQ(run({"sh", "-c", "exec 0<&-; printf done"}, o).out, "done");
  EXPECT_EQ(run({"true"}, o).exit_status, 0);
  // No SIGPIPE is left waiting for this thread either.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(Process, ReturnsWhenTheChildEndsEvenIfItsChildKeepsThePipes) {
  // The background cat holds stdout and stderr open until we open its fifo, which we do
  // only after run() has returned (as a desktop opener's launched program would).
  test::TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Result r = run({"sh", "-c", "cat \"$0\" & printf started", fifo});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "started");
  int fd = ::open(fifo.c_str(), O_WRONLY);  // lets the background cat end
  ASSERT_GE(fd, 0);
  ::close(fd);
}

TEST(Process, ChildrenOfParallelRunsDoNotHoldEachOthersPipes) {
  // A child that inherited another run's stdin pipe would keep that cat from ever
  // seeing the end of its input.
  std::vector<std::thread> threads;
  std::vector<std::string> outs(8);
  for (size_t t = 0; t < outs.size(); ++t) {
    threads.emplace_back([t, &outs] {
      for (int i = 0; i < 20; ++i) {
        Options o;
        o.input = std::to_string(t) + "-" + std::to_string(i) + big_text(100000);
        Result r = run({"cat"}, o);
        if (r.out != *o.input) outs[t] = "mismatch";
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& o : outs) EXPECT_EQ(o, "");
}

// As a library opens them (curl's sockets do): without close-on-exec.
struct LeakyDescriptors {
  int file = ::open("/dev/null", O_RDONLY);
  int pipe_ends[2] = {-1, -1};
  LeakyDescriptors() { EXPECT_EQ(::pipe(pipe_ends), 0); }
  ~LeakyDescriptors() {
    for (int fd : {file, pipe_ends[0], pipe_ends[1]}) ::close(fd);
  }
};

TEST(Process, ChildHoldsOnlyStandardDescriptorsWhoeverOpenedTheRest) {
  test::Standins standins;
  standins.add("peer");
  LeakyDescriptors leaky;
  for (const bool capture : {true, false}) {
    Options o;
    o.capture = capture;
    o.input = "in";
    run({"peer"}, o);
  }
  auto calls = standins.calls("peer");
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.descriptors, (std::map<int, std::string>{}));
}

TEST(Process, InheritedOutputGoesToOurs) {
  Options o;
  o.capture = false;
  ::testing::internal::CaptureStdout();
  Result r = run({"printf", "to our stdout"}, o);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "to our stdout");
  EXPECT_EQ(r.out, "");
}

TEST(Process, InheritingStillFeedsInput) {
  Options o;
  o.capture = false;
  o.input = "fed";
  ::testing::internal::CaptureStdout();
  run({"cat"}, o);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "fed");
}

TEST(Process, MissingCommandIsNotFound) {
  try {
    run({"morvi-no-such-command", "x"});
    FAIL() << "started";
  } catch (const NotFound& e) {
    EXPECT_NE(std::string(e.what()).find("morvi-no-such-command"), std::string::npos) << e.what();
  }
  EXPECT_THROW(run({"/no/such/program"}), NotFound);
}

// There, but not to be run: it cannot start, and it is not taken for missing.
TEST(Process, FileThatIsNotExecutableCannotStart) {
  test::TempDir dir;
  test::write_file(dir.file("morvi-script"), "#!/bin/sh\nexit 0\n");
  test::ScopedEnv path("PATH", dir.path() + ":/usr/bin:/bin");
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {dir.file("morvi-script")}, {"morvi-script"}, {dir.path()}, {}}) {
    SCOPED_TRACE(argv.empty() ? "empty" : argv[0]);
    try {
      run(argv);
      ADD_FAILURE() << "started";
    } catch (const NotFound& e) {
      ADD_FAILURE() << "taken for missing: " << e.what();
    } catch (const CannotStart&) {
    }
  }
}

// on_path answers what run() would find, for the cases in which the two could part.
TEST(Process, OnPathAgreesWithRun) {
  test::TempDir first, second;
  test::write_file(first.file("morvi-plain"), "#!/bin/sh\nexit 0\n");  // not executable
  test::write_file(second.file("morvi-plain"), "#!/bin/sh\nexit 0\n");
  test::write_file(second.file("morvi-tool"), "#!/bin/sh\nexit 3\n");
  for (const char* name : {"morvi-plain", "morvi-tool"}) {
    ::chmod(second.file(name).c_str(), 0755);
  }
  ::mkdir(first.file("morvi-folder").c_str(), 0755);
  test::ScopedEnv path("PATH", first.path() + "::" + second.path() + ":/usr/bin:/bin");
  struct Case {
    std::string program;
    bool found;
  };
  const Case cases[] = {
      {"morvi-tool", true},                // in a later folder
      {"morvi-plain", true},               // the executable one further on
      {"morvi-folder", false},             // a folder is no program
      {"morvi-no-such-command", false},    // nowhere
      {second.file("morvi-tool"), true},   // a path is not looked up
      {first.file("morvi-plain"), false},  // a path to a file that may not run
      {"sh", true},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(on_path(c.program), c.found);
    bool started = true;
    try {
      run({c.program});
    } catch (const CannotStart&) {
      started = false;
    }
    EXPECT_EQ(started, c.found) << "run() disagrees";
  }
}

TEST(Process, CheckRunNamesCommandAndStatus) {
  EXPECT_EQ(check_run({"sh", "-c", "printf fine"}).out, "fine");
  try {
    check_run({"sh", "-c", "exit 7"});
    FAIL() << "no error";
  } catch (const Failed& e) {
    EXPECT_EQ(e.exit_status(), 7);
    std::string message = e.what();
    EXPECT_NE(message.find("sh"), std::string::npos) << message;
    EXPECT_NE(message.find("7"), std::string::npos) << message;
  }
  EXPECT_THROW(check_run({"morvi-no-such-command"}), CannotStart);
}

TEST(Process, ReplaceProcessRunsTheNewProgramInOurPlace) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      replace_process({"/bin/sh", "-c", "exit 7"});
    } catch (...) {
    }
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);  // the child itself became the new program
}

// The exit status of a child that holds leaky descriptors, has its standard output in
// the file and replaces itself with argv.
int status_of_replaced(const std::vector<std::string>& argv, const std::string& output) {
  pid_t pid = ::fork();
  if (pid == 0) {
    LeakyDescriptors leaky;
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(out, 1);
    try {
      replace_process(argv);
    } catch (...) {
    }
    ::_exit(99);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The relaunch hands nothing over but the standard descriptors, and a SIGINT or SIGTERM
// sent while the new run loads waits, blocked, for its on_termination_signal().
TEST(Process, ReplaceProcessHandsOverNoDescriptorAndHoldsTerminationSignalsBack) {
  test::Standins standins;
  standins.add("peer");
  test::TempDir dir;
  ASSERT_EQ(status_of_replaced({standins.folder() + "/peer"}, dir.file("out")), 0);
  auto calls = standins.calls("peer");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].descriptors, (std::map<int, std::string>{}));

  // grep, not a shell: dash unblocks every signal as it starts.
  ASSERT_EQ(status_of_replaced({"/bin/grep", "^SigBlk:", "/proc/self/status"}, dir.file("mask")),
            0);
  const std::string mask = test::read_file(dir.file("mask"));
  const unsigned long blocked = std::stoul(mask.substr(mask.find(':') + 1), nullptr, 16);
  EXPECT_TRUE(blocked & (1ul << (SIGINT - 1))) << mask;
  EXPECT_TRUE(blocked & (1ul << (SIGTERM - 1))) << mask;
}

// Each case in a child process of its own, which the handler ends.
TEST(Process, TerminationSignalRunsTheHandlerOnAThreadOfItsOwn) {
  struct Case {
    const char* name;
    int signal_number;
    bool sent_before;  // while blocked, before the handler was set: as after a relaunch
  };
  const Case cases[] = {
      {"SIGINT", SIGINT, false}, {"SIGTERM", SIGTERM, false}, {"SIGTERM held back", SIGTERM, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.sent_before) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, c.signal_number);
        pthread_sigmask(SIG_BLOCK, &one, nullptr);
        ::kill(::getpid(), c.signal_number);
      }
      const pthread_t main_thread = pthread_self();
      on_termination_signal([&](int number) {
        const unsigned char got[2] = {
            static_cast<unsigned char>(number),
            static_cast<unsigned char>(pthread_equal(pthread_self(), main_thread) ? 'm' : 'o')};
        [[maybe_unused]] ssize_t written = ::write(report[1], got, 2);
        ::_exit(0);
      });
      if (!c.sent_before) ::kill(::getpid(), c.signal_number);
      for (;;) ::pause();
    }
    ::close(report[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unsigned char got[2] = {0, 0};
    EXPECT_EQ(::read(report[0], got, 2), 2);
    ::close(report[0]);
    EXPECT_EQ(got[0], c.signal_number);
    EXPECT_EQ(got[1], 'o');
  }
}

TEST(Process, ReplaceProcessThrowsWhenItCannot) {
  EXPECT_THROW(replace_process({"/no/such/program"}), std::system_error);
  // execv takes a path, never a name looked up on PATH.
  EXPECT_THROW(replace_process({"morvi-no-such-command"}), std::system_error);
  EXPECT_THROW(replace_process({}), std::system_error);
}

// One test: the arguments are process-wide, and the first read comes before any set.
TEST(Process, MainArgumentsAreKeptAsMainGaveThem) {
  EXPECT_THROW(main_arguments(), std::logic_error);
  const char* argv[] = {"/opt/morvi/bin/morvi", "", "a b", "--x=1"};
  set_main_arguments(4, argv);
  argv[2] = "changed";  // a copy was kept
  EXPECT_EQ(main_arguments(),
            (std::vector<std::string>{"/opt/morvi/bin/morvi", "", "a b", "--x=1"}));
  set_main_arguments(1, argv);
  EXPECT_EQ(main_arguments(), std::vector<std::string>{"/opt/morvi/bin/morvi"});
}

TEST(Process, ExecutablePathIsThisProgramsAbsolutePath) {
  const std::string path = executable_path();
  EXPECT_EQ(path.front(), '/');
  EXPECT_TRUE(path.ends_with("/morvi_process_test")) << path;
}

}  // namespace
}  // namespace morvi::process
