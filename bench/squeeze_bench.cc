// decompress_file_with_gzip of a 200 MiB file against `gzip -dc file > /dev/null` timed in
// the same run (our side also writes its 200 MiB to a file), then the peak resident memory
// of a fresh process that only unpacks, for a 20 MiB and a 200 MiB file: it must not grow
// with the file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/process.h"
#include "ratio.h"
#include "utils/squeeze.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr size_t kMiB = 1024 * 1024;

// A scratch folder for the generated files, removed with them.
struct ScratchDir {
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "morvi-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category());
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string path;
};

// Text-like lines of pseudo-random words and numbers, packed; returns the .gz path.
std::string make_packed(const std::string& dir, const std::string& name, size_t size) {
  static const char* words[] = {"slide",  "deck",   "memory",  "skill",   "reply", "the",
                                "result", "of",     "a",       "request", "menu",  "notes",
                                "title",  "agenda", "quarter", "revenue"};
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  std::mt19937 random(3);
  std::string block;
  size_t written = 0;
  while (written < size) {
    block.clear();
    while (block.size() < kMiB) {
      for (int n = 4 + random() % 10; n > 0; --n) {
        block += words[random() % 16];
        block += ' ';
        if (random() % 4 == 0) block += std::to_string(random() % 100000) + ' ';
      }
      block += '\n';
    }
    size_t piece = std::min(block.size(), size - written);
    out.write(block.data(), static_cast<std::streamsize>(piece));
    written += piece;
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  return morvi::squeeze::compress_file_with_gzip(path);
}

ScratchDir* scratch = nullptr;
std::string big_packed;  // 200 MiB unpacked

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_decompress_file_with_gzip(benchmark::State& state) {
  const std::string input = scratch->path + "/run.txt.gz";
  for (auto _ : state) {
    fs::create_hard_link(big_packed, input);  // the call removes its input
    auto start = std::chrono::steady_clock::now();
    std::string output = morvi::squeeze::decompress_file_with_gzip(input);
    state.SetIterationTime(seconds_since(start));
    fs::remove(output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 200 * kMiB));
}

void BM_gzip_dc(benchmark::State& state) {
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("gzip"), const_cast<char*>("-dc"), big_packed.data(),
                    nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int rc = posix_spawnp(&pid, "gzip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "gzip");
    int status = 0;
    ::waitpid(pid, &status, 0);
    state.SetIterationTime(seconds_since(start));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("gzip -dc failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 200 * kMiB));
}

BENCHMARK(BM_decompress_file_with_gzip)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gzip_dc)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

// The child's side: unpack, then report this process's peak resident set (VmHWM, kB).
int unpack_and_report_peak(const std::string& input) {
  morvi::squeeze::decompress_file_with_gzip(input);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::printf("%ld\n", std::stol(line.substr(6)));
      return 0;
    }
  }
  return 1;
}

// Peak resident memory in MiB of a fresh process (exec'd anew, so nothing of ours counts)
// that unpacks a link to `packed`.
double unpacking_peak_mib(const std::string& packed) {
  const std::string input = scratch->path + "/peak.txt.gz";
  fs::create_hard_link(packed, input);
  auto result = morvi::process::check_run(
      {fs::read_symlink("/proc/self/exe").string(), "--unpack-peak", input});
  fs::remove(scratch->path + "/peak.txt");
  return std::stod(result.out) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--unpack-peak") return unpack_and_report_peak(argv[2]);

  ScratchDir dir;
  scratch = &dir;
  std::printf("generating 20 MiB and 200 MiB of text lines in %s ...\n", dir.path.c_str());
  std::string small_packed = make_packed(dir.path, "small.txt", 20 * kMiB);
  big_packed = make_packed(dir.path, "big.txt", 200 * kMiB);
  std::printf("packed sizes: 20 MiB -> %.1f MiB, 200 MiB -> %.1f MiB\n",
              static_cast<double>(fs::file_size(small_packed)) / kMiB,
              static_cast<double>(fs::file_size(big_packed)) / kMiB);
  std::fflush(stdout);

  auto medians = morvi::bench::run_benchmarks(argc, argv);
  morvi::bench::print_ratio("decompress_file_with_gzip 200 MiB vs gzip -dc > /dev/null",
                            medians["BM_decompress_file_with_gzip"], medians["BM_gzip_dc"], 0.9);
  double small_peak = unpacking_peak_mib(small_packed);
  double big_peak = unpacking_peak_mib(big_packed);
  std::printf("peak RSS of a process unpacking 20 MiB: %.1f MiB, 200 MiB: %.1f MiB\n", small_peak,
              big_peak);
  return 0;
}
