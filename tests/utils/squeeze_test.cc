#include "utils/squeeze.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace morvi::squeeze {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// Text-like lines of pseudo-random words: compressible, but not trivially.
std::string sample_text(size_t size) {
  static const char* words[] = {"slide",  "deck", "memory", "skill",   "reply", "the",
                                "result", "of",   "a",      "request", "menu",  "0x1f8b"};
  std::mt19937 random(42);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 12];
    text += random() % 9 == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

std::string binary_without_newlines(size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    b = static_cast<char>(random() % 256);
    if (b == '\n') b = 'n';
  }
  return bytes;
}

// What the system's gzip tool makes of a file; a reader and writer of its own.
std::string gzip_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gzip"};
  argv.insert(argv.end(), args.begin(), args.end());
  return process::check_run(argv).out;
}

class Squeeze : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Gzip data of `content`, written by the gzip tool with its name and time fields.
  std::string gzip_of(const std::string& content) const {
    std::string plain = path("gzip-source");
    write_file(plain, content);
    std::string packed = gzip_tool({"-c", plain});
    fs::remove(plain);
    return packed;
  }

  test::TempDir dir_;
};

TEST(DropLastExtension, FollowsTheLastComponent) {
  struct Case {
    const char* path;
    std::optional<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{
           {"morvi_output.pptx.gz", "morvi_output.pptx"},
           {"a.b.gz", "a.b"},
           {"/home/u/Library/Morvi/out.bin", "/home/u/Library/Morvi/out"},
           {"x.", "x"},
           {"a..b", "a."},
           {"dir.x/.hidden.gz", "dir.x/.hidden"},
           {"...x.y", "...x"},
           {"a/b.c/d", std::nullopt},
           {".bashrc", std::nullopt},
           {"..", std::nullopt},
           {"..gz", std::nullopt},
           {"slides", std::nullopt},
           {"dir.d/", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(drop_last_extension(c.path), c.expected);
  }
}

TEST_F(Squeeze, PackThenUnpackGivesBackTheFile) {
  for (const std::string& content :
       {std::string(), std::string("one line\n"), binary_without_newlines(700 * 1024),
        sample_text(3 * 1024 * 1024 + 17)}) {
    SCOPED_TRACE(content.size());
    const std::string original = path("notes.txt");
    write_file(original, content);

    std::string packed = compress_file_with_gzip(original);
    EXPECT_EQ(packed, original + ".gz");
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt.gz"});
    EXPECT_EQ(gzip_tool({"-dc", packed}), content);

    EXPECT_EQ(decompress_file_with_gzip(packed), original);
    EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(read_file(original), content);
  }
}

TEST_F(Squeeze, PackingANameEndingInGzAddsGzOnceMore) {
  write_file(path("x.gz"), "already called .gz");
  EXPECT_EQ(compress_file_with_gzip(path("x.gz")), path("x.gz.gz"));
  EXPECT_EQ(names(), std::vector<std::string>{"x.gz.gz"});
  EXPECT_EQ(gzip_tool({"-dc", path("x.gz.gz")}), "already called .gz");
}

TEST_F(Squeeze, UnpacksToTheNameWithoutItsLastExtension) {
  const std::string content = sample_text(100 * 1024);
  for (const auto& [name, unpacked] : std::vector<std::pair<std::string, std::string>>{
           {"morvi_output.pptx.gz", "morvi_output.pptx"},
           {"archive.bin", "archive"},
           {"trailing.", "trailing"},
       }) {
    SCOPED_TRACE(name);
    write_file(path(name), gzip_of(content));
    EXPECT_EQ(decompress_file_with_gzip(path(name)), path(unpacked));
    EXPECT_EQ(names(), std::vector<std::string>{unpacked});
    EXPECT_EQ(read_file(path(unpacked)), content);
    fs::remove(path(unpacked));
  }
}

TEST_F(Squeeze, ReplacesAnExistingOutputFile) {
  write_file(path("short.txt"), "new");
  write_file(path("short.txt.gz"), std::string(10000, 'o'));
  compress_file_with_gzip(path("short.txt"));
  EXPECT_EQ(gzip_tool({"-dc", path("short.txt.gz")}), "new");

  write_file(path("short.txt"), std::string(10000, 'o'));
  decompress_file_with_gzip(path("short.txt.gz"));
  EXPECT_EQ(read_file(path("short.txt")), "new");
}

TEST_F(Squeeze, UnpacksEveryConcatenatedMember) {
  write_file(path("two.txt.gz"), gzip_of("first member\n") + gzip_of("second member\n"));
  decompress_file_with_gzip(path("two.txt.gz"));
  EXPECT_EQ(read_file(path("two.txt")), "first member\nsecond member\n");
}

// The output path keeps what it had: a failed copy leaves no partial output beside it.
TEST_F(Squeeze, BadGzipDataFailsAndKeepsTheInputAndTheEarlierOutput) {
  const std::string content = sample_text(200 * 1024);
  const std::string good = gzip_of(content);
  auto damaged_at = [&](size_t from_end) {
    std::string bytes = good;
    bytes[bytes.size() - from_end] ^= 0x01;
    return bytes;
  };
  auto zlib_stream = [](const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    out.resize(size);
    return out;
  };
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"plain text", "plain text\n", "incorrect header check"},
           {"zlib stream", zlib_stream(content), "incorrect header check"},
           {"empty file", "", "the file is empty, not gzip data"},
           {"cut short", good.substr(0, good.size() - 10), "unexpected end of gzip data"},
           {"header only", good.substr(0, 10), "unexpected end of gzip data"},
           {"CRC-32 damaged", damaged_at(8), "incorrect data check"},
           {"length damaged", damaged_at(4), "incorrect length check"},
           {"garbage after the member", good + "garbage", "incorrect header check"},
       }) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", over an earlier output" : ""));
      const std::string input = path("result.pptx.gz");
      write_file(input, c.input);
      if (earlier) write_file(path("result.pptx"), "the earlier deck");
      try {
        decompress_file_with_gzip(input);
        ADD_FAILURE() << "unpacked";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot unpack " + input + ": " + c.error);
      }
      EXPECT_EQ(read_file(input), c.input);
      if (earlier) {
        EXPECT_EQ(names(), (std::vector<std::string>{"result.pptx", "result.pptx.gz"}));
        EXPECT_EQ(read_file(path("result.pptx")), "the earlier deck");
        fs::remove(path("result.pptx"));
      } else {
        EXPECT_EQ(names(), std::vector<std::string>{"result.pptx.gz"});
      }
    }
  }
}

// Gzip members of 16 MiB of zeros, end to end: a file of a few KiB per 16 MiB it unpacks to.
std::string zeros_packed(const std::string& member, size_t mebibytes) {
  std::string packed;
  for (size_t i = 0; i < mebibytes / 16; ++i) packed += member;
  return packed;
}

TEST_F(Squeeze, UnpackingStopsAtTheBoundAndLeavesNoOutput) {
  ASSERT_EQ(kMaxUnpackedSize, size_t{256} << 20);
  const std::string member = gzip_of(std::string(16 << 20, '\0'));
  const std::string input = path("morvi_output.pptx.gz");
  const std::string output = path("morvi_output.pptx");
  struct Case {
    const char* name;
    std::string packed;
    bool fits;
  };
  const Case cases[] = {
      {"exactly the bound", zeros_packed(member, 256), true},
      {"one byte more", zeros_packed(member, 256) + gzip_of("x"), false},
      {"1 GiB from about 1 MiB", zeros_packed(member, 1024), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(input, c.packed);
    if (c.fits) {
      EXPECT_EQ(decompress_file_with_gzip(input), output);
      EXPECT_EQ(fs::file_size(output), kMaxUnpackedSize);
      EXPECT_EQ(names(), std::vector<std::string>{"morvi_output.pptx"});
      fs::remove(output);
      continue;
    }
    try {
      decompress_file_with_gzip(input);
      ADD_FAILURE() << "unpacked";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot unpack " + input + ": it unpacks to more than 256 MiB");
    }
    EXPECT_EQ(names(), std::vector<std::string>{"morvi_output.pptx.gz"});
    EXPECT_EQ(fs::file_size(input), c.packed.size());
  }
}

// A link planted at the output path is replaced by the output; its target keeps its bytes.
TEST_F(Squeeze, ALinkAtTheOutputPathIsReplacedNeverWrittenThrough) {
  test::TempDir elsewhere;
  const std::string target = elsewhere.file("target");
  struct Case {
    const char* name;
    std::string (*call)(const std::string&);
    std::string input, content, output;
    std::function<std::string(const std::string&)> plain;  // what the output holds
  };
  for (const Case& c : std::vector<Case>{
           {"unpack", decompress_file_with_gzip, "deck.pptx.gz", gzip_of("the deck\n"), "deck.pptx",
            [](const std::string& p) { return read_file(p); }},
           {"pack", compress_file_with_gzip, "deck.pptx", "the deck\n", "deck.pptx.gz",
            [](const std::string& p) {
              return gzip_tool({"-dc", p});
            }},
       }) {
    SCOPED_TRACE(c.name);
    write_file(target, "not to be touched");
    write_file(path(c.input), c.content);
    fs::create_symlink(target, path(c.output));
    EXPECT_EQ(c.call(path(c.input)), path(c.output));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path(c.output))));
    EXPECT_EQ(c.plain(path(c.output)), "the deck\n");
    EXPECT_EQ(names(), std::vector<std::string>{c.output});
    EXPECT_EQ(read_file(target), "not to be touched");
    fs::remove(path(c.output));
  }
}

TEST_F(Squeeze, DamagedDeflateDataFails) {
  std::string bytes = gzip_of(sample_text(200 * 1024));
  for (size_t i = 100; i < 140; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  write_file(path("result.pptx.gz"), bytes);
  EXPECT_THROW(decompress_file_with_gzip(path("result.pptx.gz")), Error);
  EXPECT_EQ(read_file(path("result.pptx.gz")), bytes);
}

TEST_F(Squeeze, UnreadableInputFailsBeforeAnyFileIsMade) {
  fs::create_directory(path("folder.gz"));
  struct Case {
    const char* name;
    std::string (*call)(const std::string&);
    std::string input;
    int error;
  };
  for (const Case& c : std::vector<Case>{
           {"pack missing", compress_file_with_gzip, "missing.txt", ENOENT},
           {"unpack missing", decompress_file_with_gzip, "missing.txt.gz", ENOENT},
           {"unpack folder", decompress_file_with_gzip, "folder.gz", EISDIR},
       }) {
    SCOPED_TRACE(c.name);
    try {
      c.call(path(c.input));
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(c.error, std::generic_category()));
      EXPECT_NE(std::string(e.what()).find(path(c.input)), std::string::npos) << e.what();
    }
    EXPECT_EQ(names(), std::vector<std::string>{"folder.gz"});
  }
}

TEST_F(Squeeze, UnwritableOutputFailsAndKeepsTheInput) {
  // The output's path is a folder, for packing and for unpacking.
  struct Case {
    const char* name;
    std::string (*call)(const std::string&);
    std::string input, content, output;
  };
  for (const Case& c : std::vector<Case>{
           {"unpack", decompress_file_with_gzip, "out.gz", gzip_of("content\n"), "out"},
           {"pack", compress_file_with_gzip, "in.txt", sample_text(1000), "in.txt.gz"},
       }) {
    SCOPED_TRACE(c.name);
    write_file(path(c.input), c.content);
    fs::create_directory(path(c.output));
    try {
      c.call(path(c.input));
      ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(EISDIR, std::generic_category()));
      EXPECT_NE(std::string(e.what()).find(path(c.output)), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(path(c.input)), c.content);
    EXPECT_TRUE(fs::is_empty(path(c.output)));
  }
}

// A folder with the sticky bit lets anyone write in it but only a file's owner remove the
// file: another user unpacks root's input there, and the removal is refused.
TEST_F(Squeeze, ARemovalRefusedAfterUnpackingFailsWithTheOutputComplete) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
  const std::string content = sample_text(50 * 1024);
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::create_directory(path("shared"));
  fs::permissions(path("shared"), fs::perms(01777));
  const std::string input = path("shared/morvi_output.pptx.gz");
  write_file(input, gzip_of(content));
  fs::permissions(input, fs::perms(0644));
  auto as_another_user = [&] {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(10);
    try {
      decompress_file_with_gzip(input);
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "[%s]", e.what());
      _exit(e.code() == std::error_code(EPERM, std::generic_category()) ? 0 : 11);
    }
    _exit(12);
  };
  EXPECT_EXIT(as_another_user(), ::testing::ExitedWithCode(0), "\\[" + input);
  EXPECT_EQ(gzip_tool({"-dc", input}), content);  // the input is still there
  EXPECT_EQ(read_file(path("shared/morvi_output.pptx")), content);
}

size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(Squeeze, EveryPathClosesBothFiles) {
  const size_t before = open_descriptors();
  write_file(path("good.txt"), sample_text(10000));
  decompress_file_with_gzip(compress_file_with_gzip(path("good.txt")));
  write_file(path("bad.txt.gz"), "not gzip\n");
  EXPECT_THROW(decompress_file_with_gzip(path("bad.txt.gz")), Error);
  write_file(path("cut.txt.gz"), gzip_of(sample_text(10000)).substr(0, 100));
  EXPECT_THROW(decompress_file_with_gzip(path("cut.txt.gz")), Error);
  write_file(path("blocked.gz"), gzip_of("x"));
  fs::create_directory(path("blocked"));
  EXPECT_THROW(decompress_file_with_gzip(path("blocked.gz")), std::system_error);
  EXPECT_EQ(open_descriptors(), before);
}

// Its output would be the input itself: refused before either is opened.
TEST_F(Squeeze, UnpackingANameWithoutExtensionTouchesNothing) {
  const std::string packed = gzip_of("content\n");
  for (const std::string name : {"slides", ".hidden"}) {
    SCOPED_TRACE(name);
    write_file(path(name), packed);
    try {
      decompress_file_with_gzip(path(name));
      ADD_FAILURE() << "unpacked";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                "cannot unpack " + path(name) + ": its name has no extension to drop");
    }
    EXPECT_EQ(read_file(path(name)), packed);
  }
}

}  // namespace
}  // namespace morvi::squeeze
