// A body read as a reply's JSON, then shown. Reading may refuse the body; showing what
// was read must never fail, and always gives UTF-8.
#include "connector/display_text.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvi;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json value;
  try {
    value = display_text::read_json(body);
  } catch (const display_text::NotJson&) {
    return 0;
  }
  std::string shown = display_text::of_json(value);
  if (!unicode::is_valid_utf8(shown)) __builtin_trap();
  return 0;
}
