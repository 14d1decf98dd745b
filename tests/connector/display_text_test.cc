/*
 * Pins the text that display_text makes of values, which follows Python's notation for literals.
 * JSON text goes through read_json and then of_json, single texts through quoted, and raw bytes
 * through byte_string. Tables pair each input with its exact output, so a change in one writing
 * rule shows up as the rows it touches. The remaining tests cover values built in code and input
 * that has to be refused, with UnicodeError for text and NotJson for bodies.
 */
#include "connector/display_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace morvi::display_text {
namespace {

// The input is JSON text in one table and raw bytes in the other.
struct Case {
  std::string input;
  std::string expected;
};

TEST(DisplayText, OfJsonValues) {
  // Inside containers a text takes single quotes, unless it holds an apostrophe and no double
  // quote. With both present, single quotes stay and the apostrophe is escaped. Numbers with a
  // fraction or exponent are written out from 0.0001 up to just below 1e16: 1e15 gives
  // 1000000000000000.0, but 1e16 gives 1e+16 and 1e-05 stays as it is.
  const std::vector<Case> cases = {
      // texts: bare as the whole value, quoted inside containers
      {R"("abc")", "abc"},
      {R"("")", ""},
      {R"("it's \"x\"\n")", "it's \"x\"\n"},
      {R"("before\u0000after\u0000")", "before\uFFFDafter\uFFFD"},  // a NUL would end it
      {R"({"Backend Error": "abc"})", "{'Backend Error': 'abc'}"},
      {R"(["it's"])", R"(["it's"])"},
      {R"(["say \"hi\""])", R"(['say "hi"'])"},
      {R"(["both ' and \""])", R"(['both \' and "'])"},
      {R"({"it's": "x"})", R"({"it's": 'x'})"},
      {R"(["a\\b"])", R"(['a\\b'])"},
      {R"(["line\nbreak\ttab\rcr"])", R"(['line\nbreak\ttab\rcr'])"},
      {R"(["\u0000\u001f\u007f"])", R"(['\x00\x1f\x7f'])"},
      {R"(["\u00a0\u0085\u00ad"])", R"(['\xa0\x85\xad'])"},
      {R"(["\u200b\u2028\u2029\u3000\ue000\u0378"])",
       R"(['\u200b\u2028\u2029\u3000\ue000\u0378'])"},
      {R"(["\udb40\udc01\udbff\udfff"])", R"(['\U000e0001\U0010ffff'])"},
      {R"(["é ü 中 😀 "])", "['é ü 中 😀 ']"},
      // numbers written without fraction or exponent keep their digits
      {"2", "2"},
      {"-7", "-7"},
      {"0", "0"},
      {"-0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"[-99999999999999999999]", "[-99999999999999999999]"},
      // numbers with a fraction or an exponent: shortest round trip, laid out by exponent
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"1E2", "100.0"},
      {"-1.5", "-1.5"},
      {"-0.0", "-0.0"},
      {"0.1", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"123.456", "123.456"},
      {"0.0001", "0.0001"},
      {"1e-05", "1e-05"},
      {"1.2345e-7", "1.2345e-07"},
      {"1e15", "1000000000000000.0"},
      {"9999999999999998.0", "9999999999999998.0"},
      {"1e16", "1e+16"},
      {"1.5e16", "1.5e+16"},
      {"12345678901234567.0", "1.2345678901234568e+16"},
      {"1e308", "1e+308"},
      {"5e-324", "5e-324"},
      {"1e-100", "1e-100"},
      // literals and nesting
      {"true", "True"},
      {"false", "False"},
      {"null", "None"},
      {"[true, false, null]", "[True, False, None]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"a": {"b": [1, {"c": []}]}, "d": {}, "e": [1.0, "x"]})",
       "{'a': {'b': [1, {'c': []}]}, 'd': {}, 'e': [1.0, 'x']}"},
      // key order of the text; a repeated key keeps its first place and its last value
      {R"({"z": 1, "a": 2, "m": 3})", "{'z': 1, 'a': 2, 'm': 3}"},
      {R"({"a": 1, "b": 2, "a": [3]})", "{'a': [3], 'b': 2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(of_json(read_json(c.input)), c.expected);
  }
}

// Values that no reply reads to, but that a caller may build.
TEST(DisplayText, ValuesBuiltInCode) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(of_json(nlohmann::ordered_json::array({inf, -inf, std::nan("")})), "[inf, -inf, nan]");

  // Binary values use the byte notation. The apostrophe is the only quote in the data, so the
  // result is enclosed in double quotes.
  nlohmann::ordered_json bytes = nlohmann::ordered_json::binary({'a', 0x00, '\''});
  EXPECT_EQ(of_json(bytes), R"(b"a\x00'")");
}

TEST(DisplayText, QuotedNeedsUtf8) {
  EXPECT_EQ(quoted(""), "''");
  // The byte 0xff cannot occur anywhere in UTF-8.
  EXPECT_THROW(quoted("\xff"), UnicodeError);
  EXPECT_THROW(quoted("\xed\xa0\x80"), UnicodeError);  // an encoded surrogate
}

TEST(DisplayText, ByteStringNotation) {
  // Works on bytes, not characters: the two bytes of an accented letter come out as two escapes.
  // The row that starts with a zero byte passes its length of 6, since a plain literal would end
  // at that byte and give an empty input.
  const std::vector<Case> cases = {
      {"", "b''"},
      {"Not Found", "b'Not Found'"},
      {"it's", R"(b"it's")"},
      {"\"", R"(b'"')"},
      {"it's \"x\"", R"(b'it\'s "x"')"},
      {"a\\b", R"(b'a\\b')"},
      {"\t\n\r", R"(b'\t\n\r')"},
      {std::string("\x00\x01\x1f\x7f\x80\xff", 6), R"(b'\x00\x01\x1f\x7f\x80\xff')"},
      {"\xc3\xa9", R"(b'\xc3\xa9')"},
      {" ~", "b' ~'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(byte_string(c.input), c.expected);
  }
}

TEST(DisplayText, ReadJsonRefusesWhatIsNotJson) {
  // A body has to be exactly one JSON value, so an empty body and a second value after the first
  // are both refused. Numbers too large for a double are refused at the top level and inside an
  // array alike, and are not turned into infinity.
  const std::vector<std::string> bodies = {
      "",
      "<html>Bad Gateway</html>",
      R"({"a": )",
      "{} {}",
      "\"\xff\"",     // not UTF-8
      R"("\ud800")",  // a lone surrogate
      "1e400",        // beyond the doubles
      "[-1e400]",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_THROW(read_json(body), NotJson);
  }
}

TEST(DisplayText, ReadJsonBoundsNesting) {
  // nested(3) gives [[[]]], so the argument is the exact depth.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(read_json(nested(kMaxDepth)));
  EXPECT_THROW(read_json(nested(kMaxDepth + 1)), NotJson);
  std::string objects;
  // The loop includes kMaxDepth and so opens kMaxDepth + 1 objects, matched by as many closing
  // braces. The text is otherwise valid JSON, which leaves depth as the only reason to refuse it.
  for (int i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDepth + 1, '}');
  EXPECT_THROW(read_json(objects), NotJson);
  // Depth is nesting, not the number of containers.
  std::string wide = "[";
  // Gives [[],[],...] with 5000 siblings, none deeper than two levels.
  for (int i = 0; i < 5000; ++i) wide += i ? ",[]" : "[]";
  wide += "]";
  EXPECT_NO_THROW(read_json(wide));
}

}  // namespace
}  // namespace morvi::display_text
