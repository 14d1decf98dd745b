// A body read as a reply's JSON, then shown. Reading may refuse the body; showing what
// was read must never fail and always gives UTF-8. Every text inside the value reads back
// from its quoted form, which uses the shortest escape and escapes only what is not
// printable; every double reads back from its display text.
#include "connector/display_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace {

using Json = nlohmann::ordered_json;

unsigned hex_digits(std::u32string_view shown, size_t from, size_t count) {
  if (from + count >= shown.size()) __builtin_trap();  // the closing quote must follow
  unsigned value = 0;
  for (size_t i = from; i < from + count; ++i) {
    char32_t c = shown[i];
    if (c >= U'0' && c <= U'9') {
      value = value * 16 + (c - U'0');
    } else if (c >= U'a' && c <= U'f') {
      value = value * 16 + (c - U'a' + 10);
    } else {
      __builtin_trap();  // lower-case digits only
    }
  }
  return value;
}

// Reads 'abc' or "it's" back into its text, checking each escape on the way.
std::u32string read_back(std::u32string_view shown) {
  if (shown.size() < 2) __builtin_trap();
  char32_t quote = shown.front();
  if ((quote != U'\'' && quote != U'"') || shown.back() != quote) __builtin_trap();
  std::u32string text;
  for (size_t i = 1; i + 1 < shown.size(); ++i) {
    char32_t c = shown[i];
    if (c == quote) __builtin_trap();  // an unescaped quote inside
    if (c != U'\\') {
      if (!morvi::unicode::is_printable(c)) __builtin_trap();
      text += c;
      continue;
    }
    if (i + 2 >= shown.size()) __builtin_trap();
    char32_t escape = shown[++i];
    size_t width = 0;
    switch (escape) {
      case U'\\':
        text += U'\\';
        break;
      case U'\'':
      case U'"':
        if (escape != quote) __builtin_trap();  // only the enclosing quote is escaped
        text += escape;
        break;
      case U't':
        text += U'\t';
        break;
      case U'n':
        text += U'\n';
        break;
      case U'r':
        text += U'\r';
        break;
      case U'x':
        width = 2;
        break;
      case U'u':
        width = 4;
        break;
      case U'U':
        width = 8;
        break;
      default:
        __builtin_trap();
    }
    if (width == 0) continue;
    char32_t code = hex_digits(shown, i + 1, width);
    i += width;
    if (morvi::unicode::is_printable(code) || code == U'\t' || code == U'\n' || code == U'\r')
      __builtin_trap();  // escaped without need
    if ((width == 4 && code <= 0xff) || (width == 8 && code <= 0xffff)) __builtin_trap();
    text += code;
  }
  return text;
}

void check_text(const std::string& text) {
  using namespace morvi;
  std::u32string wide = unicode::decode_utf8(text);
  std::u32string shown = unicode::decode_utf8(display_text::quoted(text));
  if (read_back(shown) != wide) __builtin_trap();
  bool apostrophe = text.find('\'') != std::string::npos;
  bool double_quote = text.find('"') != std::string::npos;
  if ((shown.front() == U'"') != (apostrophe && !double_quote)) __builtin_trap();
}

void check_double(double value) {
  std::string shown = morvi::display_text::of_json(Json(value));
  if (shown.find_first_of(".e") == std::string::npos) __builtin_trap();  // reads as a float
  char* end = nullptr;
  double back = std::strtod(shown.c_str(), &end);
  if (*end != '\0' || std::memcmp(&back, &value, sizeof value) != 0) __builtin_trap();
}

void check_parts(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      check_text(value.get_ref<const std::string&>());
      break;
    case Json::value_t::number_float:
      check_double(value.get<double>());
      break;
    case Json::value_t::array:
      for (const auto& element : value) check_parts(element);
      break;
    case Json::value_t::object:
      for (const auto& [key, element] : value.items()) {
        check_text(key);
        check_parts(element);
      }
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvi;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  Json value;
  try {
    value = display_text::read_json(body);
  } catch (const display_text::NotJson&) {
    return 0;
  }
  std::string shown = display_text::of_json(value);
  if (!unicode::is_valid_utf8(shown)) __builtin_trap();
  if (value.is_string() && shown != value.get_ref<const std::string&>()) __builtin_trap();
  check_parts(value);
  return 0;
}
