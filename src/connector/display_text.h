#pragma once
// The text forms in which the connector logs and shows what the backend sent: the display
// text of a JSON value ({'Backend Error': 'abc'}, True, None, 100.0) and the byte-string
// notation of a raw body (b'Not Found').

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace morvi::display_text {

// A value this module cannot read or show.
class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

// A body that is not JSON, or nests deeper than kMaxDepth.
class NotJson : public Error {
 public:
  using Error::Error;
};

inline constexpr int kMaxDepth = 1000;

// JSON reading for replies: objects keep the text's key order, a repeated key keeps its
// first place and its last value, and an integer too long for 64 bits keeps its digits
// (as a binary value tagged kLongInteger, which only of_json reads).
nlohmann::ordered_json read_json(std::string_view text);

inline constexpr std::uint64_t kLongInteger = 0x4c494e54;  // "LINT"

// The display text: a text as the whole value stands as it is (without_nul); inside
// arrays and objects texts take their quoted form. Throws UnicodeError for a text that is not
// UTF-8.
std::string of_json(const nlohmann::ordered_json& value);

// A text of the backend as Morvi hands it on: each NUL becomes U+FFFD. Bubbles, pastes
// and windows take C strings and would end the text at a NUL, each at its own place; one
// rule where a text comes in makes all of them show the same whole text.
std::string without_nul(std::string text);

// The quoted form of a UTF-8 text: 'abc', "it's", with escapes for what is not printable.
std::string quoted(std::string_view text);

// b'...' with every byte outside printable ASCII escaped.
std::string byte_string(std::string_view bytes);

}  // namespace morvi::display_text
