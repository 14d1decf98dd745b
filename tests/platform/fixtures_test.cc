// The fixtures that other tests rely on: stand-in commands, the environment, scratch
// folders, child programs and the journal of what a module tells.
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "interaction/notify.h"
#include "platform/config.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace morvi::test {
namespace {

// The marker tells an unset variable from one that is set but empty, which getenv reports as "".
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

TEST(Standins, RecordArgvAndStdinAndAnswerAsTold) {
  Standins standins;
  standins.add("sw_vers", 0, "ProductVersion:\t13.4\n");
  standins.add("pbcopy", 3);
  process::Options o;
  // The length is given because the text holds a NUL, where the constructor without a length would
  // stop. It is 5 + 12 + 1 + 3 = 21 bytes.
  o.input = std::string("rich\n{\\rtf1 text}\0end", 21);
  process::Result copied = process::run({"pbcopy", "-Prefer", "rtf"}, o);
  process::Result version = process::run({"sw_vers", "-productVersion"});
  process::run({"sw_vers", "two words", "line\nbreak", "", "'\"$x"});

  EXPECT_EQ(copied.exit_status, 3);
  EXPECT_EQ(copied.out, "");
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "ProductVersion:\t13.4\n");

  auto pbcopy = standins.calls("pbcopy");
  // ASSERT, not EXPECT, because the lines below index into the list and must not run when it is
  // empty.
  ASSERT_EQ(pbcopy.size(), 1u);
  EXPECT_EQ(pbcopy[0].argv, (std::vector<std::string>{"pbcopy", "-Prefer", "rtf"}));
  EXPECT_EQ(pbcopy[0].input, *o.input);

  auto sw_vers = standins.calls("sw_vers");
  ASSERT_EQ(sw_vers.size(), 2u);
  EXPECT_EQ(sw_vers[0].argv, (std::vector<std::string>{"sw_vers", "-productVersion"}));
  EXPECT_EQ(sw_vers[1].argv,
            (std::vector<std::string>{"sw_vers", "two words", "line\nbreak", "", "'\"$x"}));
  // A run without input gives the command an empty standard input, not the test program's own.
  EXPECT_EQ(sw_vers[1].input, "");
  EXPECT_TRUE(standins.calls("osascript").empty());
}

TEST(Standins, RecordTheDescriptorsACallWasStartedWith) {
  Standins standins;
  standins.add("xdg-open");
  process::run({"xdg-open"});
  // exec without a command keeps its redirections for what the shell starts next. So 7 is open on
  // /dev/null, and 9 is a copy of standard output, which run() captures through a pipe.
  process::run({"sh", "-c", "exec 7</dev/null 9>&1; xdg-open"});
  auto calls = standins.calls("xdg-open");
  ASSERT_EQ(calls.size(), 2u);
  // The three standard descriptors are not listed, so an empty map also shows that run() passes
  // nothing else on.
  EXPECT_EQ(calls[0].descriptors, (std::map<int, std::string>{}));
  ASSERT_EQ(calls[1].descriptors.size(), 2u);
  EXPECT_EQ(calls[1].descriptors.at(7), "/dev/null");
  // Only the start is compared, since the inode number that follows differs from run to run.
  EXPECT_TRUE(calls[1].descriptors.at(9).starts_with("pipe:")) << calls[1].descriptors.at(9);
}

TEST(Standins, ReplacingAStandinKeepsItsCalls) {
  Standins standins;
  standins.add("open", 0);
  process::run({"open", "first"});
  // The second add() changes the answer but must not wipe the record of the first call.
  standins.add("open", 5, "now failing");
  process::Result r = process::run({"open", "second"});
  EXPECT_EQ(r.exit_status, 5);
  EXPECT_EQ(r.out, "now failing");
  auto calls = standins.calls("open");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].argv.at(1), "second");
}

TEST(Standins, ParallelCallsAreAllRecorded) {
  Standins standins;
  standins.add("osascript");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) process::run({"osascript", std::to_string(t)});
    });
  }
  for (auto& t : threads) t.join();
  auto calls = standins.calls("osascript");
  // Eight threads with five calls each make 40. Records that overwrote each other would lower the
  // total, and the counts per thread show whose are missing.
  ASSERT_EQ(calls.size(), 40u);
  std::map<std::string, int> per_thread;
  for (const auto& c : calls) per_thread[c.argv.at(1)]++;
  for (int t = 0; t < 8; ++t) EXPECT_EQ(per_thread[std::to_string(t)], 5);
}

TEST(Standins, HideMakesEvenASystemCommandNotFound) {
  // Without a cat on this machine, hiding it would prove nothing.
  ASSERT_EQ(process::run({"sh", "-c", "command -v cat >/dev/null"}).exit_status, 0);
  Standins standins;
  standins.add("xdg-open");
  standins.hide("xdg-open");
  standins.hide("cat");
  EXPECT_THROW(process::run({"xdg-open", "x"}), process::CannotStart);
  EXPECT_THROW(process::run({"cat"}), process::CannotStart);
  // Everything else on PATH is still there.
  EXPECT_EQ(process::run({"sh", "-c", "printf ok"}).out, "ok");
  // Shells commonly have printf built in, whereas sort has to be found on PATH.
  EXPECT_EQ(process::run({"sort", "--version"}).exit_status, 0);
  // A stand-in added afterwards is found again.
  standins.add("cat", 0, "stand-in");
  EXPECT_EQ(process::run({"cat"}).out, "stand-in");
}

TEST(Standins, PathIsRestoredAfterwards) {
  const std::string before = env("PATH");
  {
    Standins standins;
    // Hiding sh gives the last line of the test something to prove: it can run only if the hiding
    // has ended.
    standins.hide("sh");
    EXPECT_EQ(env("PATH").rfind(standins.folder() + ":", 0), 0u) << env("PATH");
  }
  EXPECT_EQ(env("PATH"), before);
  EXPECT_EQ(process::run({"sh", "-c", "exit 0"}).exit_status, 0);
}

TEST(ScopedEnv, SetsAndUnsetsAndRestores) {
  ::setenv("MORVI_FIXTURE_TEST", "old", 1);
  {
    ScopedEnv set("MORVI_FIXTURE_TEST", "new");
    EXPECT_EQ(env("MORVI_FIXTURE_TEST"), "new");
    {
      ScopedEnv unset("MORVI_FIXTURE_TEST", std::nullopt);
      EXPECT_EQ(env("MORVI_FIXTURE_TEST"), "<unset>");
    }
    // The inner scope puts back the value it found, "new", not the one from before both scopes.
    EXPECT_EQ(env("MORVI_FIXTURE_TEST"), "new");
  }
  EXPECT_EQ(env("MORVI_FIXTURE_TEST"), "old");
  ::unsetenv("MORVI_FIXTURE_TEST");
  { ScopedEnv set("MORVI_FIXTURE_TEST", ""); }
  // The variable was unset before this scope, so restoring it means unsetting it, not leaving it
  // empty.
  EXPECT_EQ(env("MORVI_FIXTURE_TEST"), "<unset>");
}

TEST(ScopedEnv, MorviVariablesReloadTheSettings) {
  ScopedEnv email("MORVI_EMAIL", "first@example.org");
  EXPECT_EQ(config::get().email, "first@example.org");
  {
    ScopedEnv bad("MORVI_IP_TIMEOUT", "soon");  // the error shows at the next get()
    EXPECT_THROW(config::get(), config::Error);
  }
  // With the bad value gone the settings load again, and the outer variable still counts.
  EXPECT_EQ(config::get().email, "first@example.org");
}

TEST(TempDir, IsRemovedWithItsContents) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    std::filesystem::create_directory(dir.file("sub"));
    // Length given because of the NUL inside: 5 + 1 + 4 = 10 bytes.
    write_file(dir.file("sub/file"), std::string("bytes\0more", 10));
    EXPECT_EQ(read_file(dir.file("sub/file")), std::string("bytes\0more", 10));
    TempDir other;
    EXPECT_NE(other.path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(read_file(path + "/sub/file"), std::runtime_error);
}

TEST(Child, ReadsItsReportsAndIsEndedByItsOwnPid) {
  pid_t pid = -1;
  {
    // exec turns the shell into sleep under the same pid, so ending that pid leaves no sleep
    // behind.
    Child sleeper({"sh", "-c", "echo ready; echo second; exec sleep 60"}, true);
    EXPECT_EQ(sleeper.next_line(), "ready");
    EXPECT_EQ(sleeper.next_line(), "second");
    // Still running is an empty optional, which differs from an exit status of 0.
    EXPECT_FALSE(sleeper.wait(0.1));  // still running
    pid = sleeper.pid();
  }
  // Signal 0 only asks whether the pid exists. A zombie would still be found, so ESRCH shows that
  // the child was also reaped.
  EXPECT_EQ(::kill(pid, 0), -1) << "the child outlived its object";
  EXPECT_EQ(errno, ESRCH);

  Child ends({"sh", "-c", "exit 3"}, false);
  EXPECT_EQ(ends.wait(10), std::optional<int>(3));
  Child killed({"sh", "-c", "kill -9 $$"}, false);
  // Death by a signal is reported the way shells do it: 128 plus the number, here 137.
  EXPECT_EQ(killed.wait(10), std::optional<int>(128 + 9));
  // The last argument picks the descriptor the lines are read from, here 3.
  Child on_three({"sh", "-c", "echo on three >&3"}, true, 3);
  EXPECT_EQ(on_three.next_line(), "on three");
  Child silent({"true"}, true);
  // The program ends without a line, which must be an error and not an empty line.
  EXPECT_THROW(silent.next_line(5), std::runtime_error);
  EXPECT_THROW(Child({"no-such-program-anywhere"}, false), std::runtime_error);
}

TEST(Journal, KeepsEveryFieldOfManyThreadsNotificationsInOrder) {
  Journal journal;
  int some_app;
  // Only the pointer's value counts: it is passed along and compared, and the int behind it is not
  // used as an App here.
  auto* app = reinterpret_cast<toolkit::App*>(&some_app);
  constexpr int threads = 8, each = 50;
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([t, app] {
      for (int i = 0; i < each; ++i) {
        std::string title = std::to_string(t) + " " + std::to_string(i);
        // The three forms take turns, so leaving out the message, passing none and filling every
        // field are mixed within each thread.
        switch (i % 3) {
          case 0:
            notify::notify(title);
            break;
          case 1:
            notify::notify(title, std::nullopt);
            break;
          case 2:
            notify::notify(title, "Me: " + title + "\nsecond line", app, true);
            break;
        }
      }
    });
  }
  for (auto& c : callers) c.join();

  auto all = journal.notifications();
  ASSERT_EQ(all.size(), size_t{threads * each});
  EXPECT_EQ(journal.events().size(), all.size());
  std::vector<int> next(threads, 0);
  for (const toolkit::Notification& n : all) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(n.title.c_str(), "%d %d", &t, &i), 2) << n.title;
    // Threads may interleave freely, so order is checked per thread: next[t] holds the number
    // expected from thread t.
    EXPECT_EQ(i, next[t]++) << "one thread's notifications out of order";
    switch (i % 3) {
      case 0:
        // Leaving the message out gives an empty text, which is kept apart from the nullopt of the
        // next case.
        EXPECT_EQ(n.message, std::optional<std::string>(""));
        EXPECT_EQ(n.app, nullptr);
        EXPECT_FALSE(n.clickable);
        break;
      case 1:
        EXPECT_EQ(n.message, std::nullopt);
        break;
      case 2:
        EXPECT_EQ(n.message, "Me: " + n.title + "\nsecond line");
        EXPECT_EQ(n.app, app);
        EXPECT_TRUE(n.clickable);
        break;
    }
  }
}

TEST(Journal, PutsBackThePosterBeforeIt) {
  std::vector<std::string> shown;
  toolkit::set_notification_poster(
      [&](const toolkit::Notification& n) { shown.push_back(n.title); });
  notify::notify("before");
  {
    Journal outer;
    {
      Journal inner;
      notify::notify("inner");
      EXPECT_EQ(inner.notifications().size(), 1u);
    }
    notify::notify("outer");
    // Only one: what the inner journal took was not passed on to the outer one.
    ASSERT_EQ(outer.notifications().size(), 1u);
    EXPECT_EQ(outer.notifications()[0].title, "outer");
  }
  notify::notify("after");
  // The poster refers to the local vector, so it has to go before the test returns, or a later
  // notification would write to a dead object.
  toolkit::set_notification_poster({});
  EXPECT_EQ(shown, (std::vector<std::string>{"before", "after"}));
}

}  // namespace
}  // namespace morvi::test
