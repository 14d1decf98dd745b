// Unpacking any file as gzip: it gives the file without its ".gz" and removes the input,
// or refuses with squeeze::Error and leaves the input alone.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "utils/squeeze.h"

namespace {

std::string folder;  // scratch space for the one file of each run

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/morvi-fuzz-gunzip-XXXXXX";
  if (!::mkdtemp(name)) __builtin_trap();
  folder = name;
  std::atexit([] { std::filesystem::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = folder + "/morvi_output.pptx.gz";
  const std::string output = folder + "/morvi_output.pptx";
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) __builtin_trap();
  }
  try {
    if (morvi::squeeze::decompress_file_with_gzip(input) != output) __builtin_trap();
    if (std::filesystem::exists(input) || !std::filesystem::exists(output)) __builtin_trap();
  } catch (const morvi::squeeze::Error&) {
    // Refused: the input stays, and no output or temporary file beside it.
    auto entries = std::filesystem::directory_iterator(folder);
    if (std::distance(entries, std::filesystem::directory_iterator()) != 1) __builtin_trap();
    if (!std::filesystem::exists(input)) __builtin_trap();
  }
  std::filesystem::remove(input);
  std::filesystem::remove(output);
  return 0;
}
