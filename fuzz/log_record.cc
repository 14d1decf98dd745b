// A log record of any outside text is one line of UTF-8 without controls, within its
// bound, and shows again as it stands.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t max_bytes = data[0] * 4u;  // small bounds too, so that the cut is fuzzed
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string shown = morvi::log::shown_text(text, max_bytes);

  const size_t tail = shown.rfind("... (");
  const bool cut =
      tail != std::string::npos && shown.ends_with(" more bytes)") && shown.size() > max_bytes;
  if (shown.size() > max_bytes && !cut) __builtin_trap();
  if (cut && tail > max_bytes) __builtin_trap();
  if (!morvi::unicode::is_valid_utf8(shown)) __builtin_trap();
  for (char32_t c : morvi::unicode::decode_utf8(shown)) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) __builtin_trap();
  }
  if (morvi::log::shown_text(shown, std::numeric_limits<size_t>::max()) != shown) {
    __builtin_trap();
  }
  return 0;
}
