#include "platform/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/errors.h"

namespace morvi::unicode {
namespace {

// Why the sequence at `start` is not UTF-8; `stop` is where ICU's decoder stopped.
const char* reason(std::string_view bytes, size_t start, size_t stop) {
  auto lead = static_cast<unsigned char>(bytes[start]);
  if (lead < 0xc2 || lead > 0xf4) return "invalid start byte";
  if (stop >= bytes.size()) return "unexpected end of data";
  return "invalid continuation byte";
}

bool valid_code_point(char32_t c) { return c <= 0x10ffff && !U_IS_SURROGATE(c); }

// Walks the bytes one sequence at a time: visit(start, stop, c) sees each sequence's byte
// range and its code point, negative when ill-formed (surrogates and overlongs included),
// and returns false to stop the walk. UnicodeError for what ICU cannot index.
template <typename Visit>
void walk(std::string_view bytes, Visit visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  auto length = static_cast<int32_t>(bytes.size());
  if (static_cast<size_t>(length) != bytes.size()) throw UnicodeError("text too long");
  for (int32_t i = 0; i < length;) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (!visit(static_cast<size_t>(start), static_cast<size_t>(i), c)) return;
  }
}

[[noreturn]] void fail_not_utf8(std::string_view bytes, size_t start, size_t stop) {
  char message[128];
  std::snprintf(message, sizeof message, "not valid UTF-8: byte 0x%02x in position %zu: %s",
                static_cast<unsigned char>(bytes[start]), start, reason(bytes, start, stop));
  throw UnicodeError(message);
}

// ICU's own text; the bytes are checked first, as ICU would replace what is not UTF-8.
icu::UnicodeString icu_text(std::string_view bytes) {
  check_utf8(bytes);
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
  bool valid = true;
  walk(bytes, [&](size_t, size_t, UChar32 c) { return valid = c >= 0; });
  return valid;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string text;
  text.reserve(bytes.size());
  walk(bytes, [&](size_t start, size_t stop, UChar32 c) {
    if (c < 0) fail_not_utf8(bytes, start, stop);
    text.push_back(static_cast<char32_t>(c));
    return true;
  });
  return text;
}

void check_utf8(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) decode_utf8(bytes);  // throws with the decoder's text
}

size_t character_start(std::string_view text, size_t position) {
  while (position > 0 && position < text.size() &&
         (static_cast<unsigned char>(text[position]) & 0xc0) == 0x80) {
    --position;
  }
  return position;
}

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  walk(bytes, [&](size_t start, size_t stop, UChar32 c) {
    if (c < 0) {
      text += "\xEF\xBF\xBD";
    } else {
      text.append(bytes.substr(start, stop - start));
    }
    return true;
  });
  return text;
}

std::string encode_utf8(std::u32string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (!valid_code_point(c)) {
      char message[128];
      std::snprintf(message, sizeof message,
                    "cannot be UTF-8: character U+%04X in position %zu: %s",
                    static_cast<unsigned>(c), i,
                    c > 0x10ffff ? "not a code point" : "surrogates not allowed");
      throw UnicodeError(message);
    }
    uint8_t buffer[U8_MAX_LENGTH];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, static_cast<UChar32>(c));
    bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
  }
  return bytes;
}

bool is_white_space(char32_t c) {
  return c <= 0x10ffff && u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_trimmed(char32_t c, TrimSet set) {
  if (set == TrimSet::white_space_and_separators && c >= 0x1c && c <= 0x1f) return true;
  return is_white_space(c);
}

std::u32string_view trim(std::u32string_view text, TrimSet set) {
  while (!text.empty() && is_trimmed(text.front(), set)) text.remove_prefix(1);
  while (!text.empty() && is_trimmed(text.back(), set)) text.remove_suffix(1);
  return text;
}

std::string trim(std::string_view text, TrimSet set) {
  return encode_utf8(trim(decode_utf8(text), set));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return icu_text(a).caseCompare(icu_text(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string to_lower(std::string_view text) {
  std::string lower;
  icu_text(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

bool is_printable(char32_t c) {
  if (c == U' ') return true;
  if (c > 0x10ffff) return false;
  constexpr uint32_t hidden = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                              U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & hidden) == 0;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {  // what the database says of ASCII, without asking it for most of a text
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
  }
  if (c > 0x10ffff) return false;
  auto code = static_cast<UChar32>(c);
  return (U_GET_GC_MASK(code) & U_GC_L_MASK) != 0 ||
         u_getIntPropertyValue(code, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Walks the bytes in place: a memory of a GiB must not become four GiB of code points.
size_t count_words(std::string_view text) {
  size_t words = 0;
  bool in_word = false;
  walk(text, [&](size_t start, size_t stop, UChar32 c) {
    if (c < 0) fail_not_utf8(text, start, stop);
    bool word = is_word_char(static_cast<char32_t>(c));
    if (word && !in_word) ++words;
    in_word = word;
    return true;
  });
  return words;
}

}  // namespace morvi::unicode
