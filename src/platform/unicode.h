#pragma once
// Unicode facts on ICU: UTF-8 checks, the character classes the modules need, trimming,
// and letter case.

#include <string>
#include <string_view>

namespace morvi::unicode {

bool is_valid_utf8(std::string_view bytes);

// UnicodeError when the bytes are not valid UTF-8 (surrogates and overlongs included).
std::u32string decode_utf8(std::string_view bytes);
// The same check and error as decode_utf8, without building the text.
void check_utf8(std::string_view bytes);
std::string encode_utf8(std::u32string_view text);

// The bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD, for outside bytes
// that must be shown or handed on as text whatever they hold. UnicodeError beyond 2 GiB.
std::string to_valid_utf8(std::string_view bytes);
// Where a cut at `position` (at most the text's size) falls between two characters of the
// UTF-8 text: `position`, or the start of the character it falls inside.
size_t character_start(std::string_view text, size_t position);

// The White_Space property.
bool is_white_space(char32_t c);

// What trim takes off the ends of a text; each caller names its set.
enum class TrimSet {
  white_space,                 // the White_Space property
  white_space_and_separators,  // White_Space and the information separators U+001C..U+001F
};
bool is_trimmed(char32_t c, TrimSet set);

// The text without the set's characters at both ends; those inside stay. The UTF-8 form
// throws UnicodeError when the bytes are not UTF-8.
std::u32string_view trim(std::u32string_view text, TrimSet set);
std::string trim(std::string_view text, TrimSet set);

// Whether the two texts are equal when letter case is ignored (full case folding):
// "memorize", "Memorize" and "MEMORIZE" are. UnicodeError when either is not UTF-8.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The text in lower case by the full Unicode mappings ("JÜRGEN-Mac" gives "jürgen-mac").
// UnicodeError when the bytes are not UTF-8.
std::string to_lower(std::string_view text);

// Printable, so that a quoted text shows it as itself: not a control, format, surrogate,
// private-use or unassigned code point, not a line or paragraph separator, no space but
// U+0020.
bool is_printable(char32_t c);

// A word character: alphanumeric in the character database (a letter of any script, or a
// character with a numeric value: decimal digits, other digits, numerals), or the low line.
// Marks and other connector punctuation separate words.
bool is_word_char(char32_t c);

// The number of maximal runs of word characters; UnicodeError when the bytes are not UTF-8.
size_t count_words(std::string_view text);

}  // namespace morvi::unicode
