// The memory store on a real folder: what it takes directly, what survives a restart, and
// that nothing of the user's is lost when the file cannot be read or saved.

#include "connector/memory.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "support/eventually.h"
#include "support/fifo.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

// Every allocation through operator new, counted as the allocator sizes it, so that a test
// can see the most that was held at once.
namespace {
// The bytes allocated now and their highest total since the mark was last set. They are atomic
// because the tests also allocate from several threads, and constant initialisation makes them
// ready before any other static object allocates.
std::atomic<size_t> held{0}, most_held{0};
}  // namespace

void* operator new(size_t size) {
  // A request for zero bytes must still give a pointer that is not null, which malloc(0) does not
  // promise.
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  size_t now = held += malloc_usable_size(p);
  size_t most = most_held;
  // A failed exchange reloads most with the current mark. The loop ends once this total is stored
  // or another thread has stored one at least as high.
  while (now > most && !most_held.compare_exchange_weak(most, now)) {
  }
  return p;
}
// The array forms pass through the single ones, so each block is counted once.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size is asked before the block is freed, and it is the same measure that was added, so the
  // count returns to where it was.
  held -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace morvi::memory {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The order of a directory listing is unspecified, so the tests compare the result only with a
// single name or count matches in it.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// words(3) gives "w0 w1 w2", with no space at either end.
std::string words(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " w" : "w") + std::to_string(i);
  return text;
}

TEST(MemoryStore, TakesATextDirectlyWhileTheMemoryStaysWithinItsBudget) {
  // The budget is five words. "don't stop" counts three and "e-mail" two, which just fits, while
  // "e-mail me" makes six. Text without words costs nothing and is taken even by a full memory,
  // but an empty text is refused although it would fit.
  struct Case {
    const char* what;
    std::string before, text;
    bool taken;
  } cases[] = {
      {"fills the budget exactly", "", words(5), true},
      {"one word over", "", words(6), false},
      {"appended as a new line", "one two", "three four five", true},
      {"memory plus text one over", "one two", "three four five six", false},
      {"counted as the road counts: don't and e-mail are two each", "don't stop", "e-mail", true},
      {"and one more word is over", "don't stop", "e-mail me", false},
      {"a text without words fits", words(5), "!!!", true},
      {"an empty text is not added", "", "", false},
      {"not into an empty memory either", words(5), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MorviMemory store(5, dir.path());
    // Without this check the empty cases would go through an assignment, and the store would no
    // longer be in its untouched state.
    if (!c.before.empty()) store.set_memory(c.before);
    EXPECT_EQ(store.max_num_words(), 5);

    EXPECT_EQ(store.add_directly_to_memory(c.text), c.taken);
    // A refused text leaves the memory as it was. A line break is put only between two texts,
    // never before the first.
    const std::string expected = !c.taken           ? c.before
                                 : c.before.empty() ? c.text
                                                    : c.before + "\n" + c.text;
    EXPECT_EQ(store.get_memory(), expected);
    // The file may be absent only while the memory is empty, otherwise it has to match the store
    // after every step.
    if (fs::exists(dir.file("memory.txt"))) {
      EXPECT_EQ(read_file(dir.file("memory.txt")), expected);
    } else {
      EXPECT_EQ(expected, "");
    }
  }
}

TEST(MemoryStore, AStoreReopenedOnTheSameFolderKeepsWhatWasAssignedAddedAndReset) {
  TempDir dir;
  {
    MorviMemory store(500, dir.path());
    EXPECT_EQ(store.get_memory(), "");  // no file yet: the empty memory
    // Making a store on an empty folder must not create the file.
    EXPECT_TRUE(names_in(dir.path()).empty());
    store.set_memory("Ann likes tea.");  // as the memory window assigns: no save_memory
  }
  {
    MorviMemory store(500, dir.path());
    EXPECT_EQ(store.get_memory(), "Ann likes tea.");
    EXPECT_TRUE(store.add_directly_to_memory("Bob likes coffee."));
    // A refused assignment must change neither the memory nor the file. The next line checks the
    // first, the reopened store below the second.
    EXPECT_THROW(store.set_memory("caf\xe9"), UnicodeError);
    EXPECT_EQ(store.get_memory(), "Ann likes tea.\nBob likes coffee.");
  }
  {
    MorviMemory store(500, dir.path());
    EXPECT_EQ(store.get_memory(), "Ann likes tea.\nBob likes coffee.");
    store.reset_memory();
  }
  MorviMemory store(500, dir.path());
  EXPECT_EQ(store.get_memory(), "");
  // A reset keeps an empty memory.txt in place, and none of the earlier saves has left another
  // file beside it.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"memory.txt"});
}

TEST(MemoryStore, TheBudgetCountsTheWordsOfTheMemoryAsLastAssigned) {
  TempDir dir;
  write_file(dir.file("memory.txt"), words(3));
  MorviMemory store(5, dir.path());
  // Three loaded words and three new ones make six, one over the budget.
  EXPECT_FALSE(store.add_directly_to_memory(words(3)));  // the loaded memory counts
  // Four words now replace the three loaded ones. The two calls that follow must leave the count
  // at four, so "last" fills the budget and "over" is refused.
  store.set_memory(words(4));
  store.update_memory_size();
  store.save_memory();
  EXPECT_TRUE(store.add_directly_to_memory("last"));
  EXPECT_FALSE(store.add_directly_to_memory("over"));
  store.reset_memory();
  // All five words fit again only if the reset has also cleared the count.
  EXPECT_TRUE(store.add_directly_to_memory(words(5)));
}

TEST(MemoryStore, AFileThatCannotBeReadFailsConstructionAndIsLeftByteForByte) {
  // An impossible byte, a lead byte followed by a space, an overlong form, an encoded surrogate,
  // and a three-byte sequence cut after two bytes.
  const std::string not_utf8[] = {"\xff", "caf\xe9 au lait", "\xc0\xaf", "\xed\xa0\x80",
                                  "cut short \xe2\x82"};
  for (const std::string& bytes : not_utf8) {
    TempDir dir;
    write_file(dir.file("memory.txt"), bytes);
    try {
      MorviMemory store(500, dir.path());
      ADD_FAILURE() << "a memory that is not UTF-8 was loaded";
    } catch (const Error& e) {
      // The message has to name the file, so that the user can find what could not be loaded.
      EXPECT_NE(std::string(e.what()).find(dir.file("memory.txt")), std::string::npos);
    }
    EXPECT_EQ(read_file(dir.file("memory.txt")), bytes);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"memory.txt"});
  }
}

// A socket bound at the path, as a server leaves one.
int bound_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and its last byte is never written, so the path always ends in a
  // NUL.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// Refused as the memory's folder would be, without waiting on it: a FIFO that is opened
// and read gives an end of file here (test::Fifo), so a store that reads it loads "".
TEST(MemoryStore, AMemoryFileThatIsNotARegularFileFailsConstructionAndIsLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    fs::file_type type;  // what stays at the path, links not followed
  };
  // These are declared outside the loop because the lambdas in the table refer to them, and what
  // they hold has to last while the store is being made. The FIFO behind a link lives in a folder
  // of its own, so the store's folder holds only memory.txt.
  std::optional<test::Fifo> fifo;
  int socket = -1;
  TempDir elsewhere;
  const Case cases[] = {
      {"a folder",
       [](const std::string& path) {
         fs::create_directory(path);
         write_file(path + "/notes", "kept");
       },
       fs::file_type::directory},
      {"a FIFO", [&](const std::string& path) { fifo.emplace(path); }, fs::file_type::fifo},
      {"a socket", [&](const std::string& path) { socket = bound_socket(path); },
       fs::file_type::socket},
      {"a link to a device", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
       fs::file_type::symlink},
      {"a link to a FIFO",
       [&](const std::string& path) {
         fifo.emplace(elsewhere.file("fifo"));
         fs::create_symlink(elsewhere.file("fifo"), path);
       },
       fs::file_type::symlink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.file("memory.txt");
    c.make(path);
    try {
      MorviMemory store(500, dir.path());
      ADD_FAILURE() << "loaded: \"" << store.get_memory() << "\"";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Looks at the link itself and not at its target, so replacing the link by a file would be
    // noticed.
    EXPECT_EQ(fs::symlink_status(path).type(), c.type);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"memory.txt"});
    fifo.reset();
    // The exchange resets the variable, so later cases do not close the same descriptor again.
    if (socket >= 0) ::close(std::exchange(socket, -1));
  }
}

// Runs `body` in a child process as a user other than the files' owner: the owner's
// rights do not hold there, even when the tests run as root.
void as_other_user(const std::function<void()>& body) {
  // Failures recorded in the child do not reach the parent, so they are turned into the exit code:
  // 0 for success, 1 for a failed check, 2 if the user could not be changed. _Exit runs no
  // destructors, which keeps the child from cleaning up the parent's temporary folder.
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          // The groups go first and the user last, because after setuid the process no longer has
          // the right to change its groups.
          if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::_Exit(2);
          }
        }
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MemoryStore, AFileWithoutReadPermissionFailsConstructionAndIsLeftAlone) {
  TempDir dir;
  // Opens the folder to the other user, so that the file's own permissions are what stops the
  // load.
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir.file("memory.txt"), "Ann likes tea.");
  // The owner loses the right as well, which matters when the tests do not run as root and the
  // child keeps the same user.
  fs::permissions(dir.file("memory.txt"), fs::perms::none);
  as_other_user([&] {
    try {
      MorviMemory store(500, dir.path());
      ADD_FAILURE() << "an unreadable memory was loaded";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(dir.file("memory.txt")), std::string::npos);
    }
  });
  // Gives the owner the right to read back, which the comparison below needs outside root.
  fs::permissions(dir.file("memory.txt"), fs::perms::owner_read);
  EXPECT_EQ(read_file(dir.file("memory.txt")), "Ann likes tea.");
}

TEST(MemoryStore, ASaveThatCannotReplaceTheFileLeavesTheOldFileWholeAndTheStoreAsItWas) {
  TempDir dir;
  write_file(dir.file("memory.txt"), "Ann likes tea.");
  // As root, the other user can make the temporary file in a sticky folder but cannot
  // rename it over the owner's file; otherwise the folder is read-only to the test itself.
  fs::permissions(dir.path(), ::geteuid() == 0 ? fs::perms::all | fs::perms::sticky_bit
                                               : fs::perms::owner_read | fs::perms::owner_exec);
  as_other_user([&] {
    MorviMemory store(500, dir.path());
    // The steps share one store, so each also shows that the failure before it has left the store
    // usable.
    struct Step {
      const char* what;
      std::function<void()> run;
    } steps[] = {
        {"assign", [&] { store.set_memory("Bob likes coffee."); }},
        {"add", [&] { store.add_directly_to_memory("Bob likes coffee."); }},
        {"reset", [&] { store.reset_memory(); }},
        {"save", [&] { store.save_memory(); }},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      try {
        step.run();
        ADD_FAILURE() << "the save did not fail";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("memory.txt")), std::string::npos);
      }
      // Memory and file must still agree after a failed save, or the store would show a text that
      // is gone after a restart.
      EXPECT_EQ(store.get_memory(), "Ann likes tea.");
    }
  });
  // Without the write permission nothing in the folder could be removed afterwards.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(read_file(dir.file("memory.txt")), "Ann likes tea.");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"memory.txt"});
}

// Kills a process in the middle of its saves until one leaves its temporary file, as a
// user's kill or a crash does; the next store on the folder removes what was left.
TEST(MemoryStore, TemporaryFilesOfSavesKilledMidwayAreRemovedWhenTheStoreIsMade) {
  TempDir dir;
  // Texts of 4 MiB make a save last long enough to be caught midway, and a single letter each
  // makes a mixture easy to see.
  const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
  auto temporaries = [&] {
    size_t found = 0;
    // The dot at the end of the prefix leaves out memory.txt itself. Each match adds one, as a
    // bool converts to 1.
    for (const std::string& name : names_in(dir.path())) found += name.starts_with("memory.txt.");
    return found;
  };
  for (int attempt = 0; attempt < 50 && temporaries() == 0; ++attempt) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      MorviMemory store(500, dir.path());
      // The child never leaves this loop and so never runs the rest of the test. It ends by being
      // killed.
      for (int i = 0;; ++i) store.set_memory(i % 2 ? a : b);
    }
    // The save that was seen may finish before the signal arrives and leave nothing behind. The
    // outer loop therefore tries again, up to 50 times.
    test::eventually([&] { return temporaries() > 0; }, std::chrono::seconds(30));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_GT(temporaries(), 0u) << "no save was killed midway";

  MorviMemory store(500, dir.path());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"memory.txt"});
  // The text must be one of the two in full, since a killed save may not leave a cut or mixed file
  // under the real name.
  EXPECT_TRUE(store.get_memory() == a || store.get_memory() == b);
}

TEST(MemoryStore, LoadingHoldsOneCopyOfTheFileAndCountsItsWordsInPlace) {
  // Words of several scripts, marks and digits that are words, and punctuation between.
  const std::string line =
      "Ann's caf\u00e9 \u0394\u03b9\u03ba\u03c4\u03c5\u03bf "
      "\u043f\u0440\u0438\u0432\u0435\u0442 \u6211\u559c\u6b22\u732b, "
      "\u0645\u0631\u062d\u0628\u0627 \u0663\u0664 e\u0301t\u00e9 snake_case "
      "\U0001d400\U0001d401 \u2167 \U0001f600 42.\n";
  const size_t words_per_line = 14;
  // Whole lines only, as many as fit into 64 MiB, so the sizes and word counts below are exact
  // products.
  const size_t lines = (64 << 20) / line.size();
  TempDir dir;
  {
    // The text lives in its own block and is freed before the measurement starts.
    std::string text;
    text.reserve(lines * line.size());
    for (size_t i = 0; i < lines; ++i) text += line;
    write_file(dir.file("memory.txt"), text);
  }
  const size_t size = lines * line.size();
  const size_t words = lines * words_per_line;

  // Sets the mark back to the present level, otherwise the text built above would still count as
  // the highest total.
  most_held = held.load();
  const size_t before = held;
  // The budget is one word above the expected count. Counting too many words would refuse "one"
  // below, and counting too few would let "two" in.
  MorviMemory store(static_cast<int>(words + 1), dir.path());
  const size_t most = most_held - before;
  // The lower bound shows that the load really passes through the counting allocator. Without it,
  // a count that misses the text would meet the upper bound too.
  EXPECT_GE(most, size);
  // Allows an eighth on top, about 8 MiB for this file. A second copy, or a list of all the words,
  // would go well beyond that.
  EXPECT_LT(most, size + size / 8) << "held at most " << most << " bytes for a file of " << size;

  EXPECT_TRUE(store.add_directly_to_memory("one"));  // the budget had one word left
  EXPECT_FALSE(store.add_directly_to_memory("two"));
}

TEST(MemoryStore, ConcurrentAssignmentsAndReadsNeverSeeHalfAText) {
  TempDir dir;
  MorviMemory store(500, dir.path());
  // The texts differ in both letter and length, so a cut or mixed reading equals neither.
  const std::string a(20000, 'a'), b(30000, 'b');
  // Assigned before the readers start, so the empty memory is never a valid reading.
  store.set_memory(a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  auto reader = [&] {
    while (!done) {
      std::string seen = store.get_memory();
      if (seen != a && seen != b) ++torn;
      ++reads;
    }
  };
  std::thread r1(reader), r2(reader);
  // Begins with b, and the last round, i = 199, assigns a.
  for (int i = 0; i < 200; ++i) store.set_memory(i % 2 ? a : b);
  done = true;
  r1.join();
  r2.join();
  EXPECT_EQ(torn, 0);
  // With no reading at all, the check for torn texts would pass without having tested anything.
  EXPECT_GT(reads, 0);
  // Once the writer has finished, the file must hold the text of the last assignment too.
  EXPECT_EQ(read_file(dir.file("memory.txt")), store.get_memory());
}

}  // namespace
}  // namespace morvi::memory
