// The byte-string notation of any body is printable ASCII and reads back to the body.
#include <cstdint>
#include <string>
#include <string_view>

#include "connector/display_text.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  __builtin_trap();  // the notation writes lower-case digits only
}

// Reads b'...' or b"..." back into bytes.
std::string read_back(std::string_view shown) {
  if (shown.size() < 3 || shown[0] != 'b') __builtin_trap();
  char quote = shown[1];
  if ((quote != '\'' && quote != '"') || shown.back() != quote) __builtin_trap();
  std::string bytes;
  for (size_t i = 2; i + 1 < shown.size(); ++i) {
    char c = shown[i];
    if (c < 32 || c > 126) __builtin_trap();
    if (c == quote) __builtin_trap();  // an unescaped quote inside
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (i + 2 >= shown.size()) __builtin_trap();
    char escape = shown[++i];
    switch (escape) {
      case '\\':
      case '\'':
      case '"':
        bytes += escape;
        break;
      case 't':
        bytes += '\t';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'x':
        if (i + 3 >= shown.size()) __builtin_trap();
        bytes += static_cast<char>(hex_digit(shown[i + 1]) * 16 + hex_digit(shown[i + 2]));
        i += 2;
        break;
      default:
        __builtin_trap();
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (read_back(morvi::display_text::byte_string(body)) != body) __builtin_trap();
  return 0;
}
