// The updater's reading of version texts from the update server: the text before the first
// NUL byte against the rest, both ways round. Only ValueError may come out, and the order
// must be strict.
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "version/update.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvi;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string a = input.substr(0, nul);
  const std::string b = nul == std::string::npos ? "0.1.0" : input.substr(nul + 1);
  try {
    if (update::is_newer(a, b) && update::is_newer(b, a)) __builtin_trap();
    if (update::is_newer(a, a)) __builtin_trap();
  } catch (const ValueError&) {
  }
  return 0;
}
