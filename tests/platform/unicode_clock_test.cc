#include <gtest/gtest.h>
#include <time.h>

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/unicode.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace morvi {
namespace {

struct CharCase {
  char32_t c;
  bool white_space, printable, word;
};

void PrintTo(const CharCase& k, std::ostream* os) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(k.c));
  *os << code;
}

TEST(CountWords, RunsOfWordCharactersInEveryScript) {
  struct Case {
    const char* text;
    size_t words;
  };
  const Case cases[] = {
      {"", 0},
      {"don't", 2},
      {"e-mail", 2},
      {"3.14", 2},
      {"snake_case", 1},
      {"na\u00efve", 1},
      {"  a  b\n", 2},
      {"\u6211\u559c\u6b22\u732b", 1},
      {"\u00b2 x", 2},
      {"e\u0301t\u00e9", 2},  // a combining mark separates
      {"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1 \u03ba\u03cc\u03c3\u03bc\u03b5", 2},
      {"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!", 2},
      {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 2},
      {"\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd", 3},  // points are marks
      {"\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e", 5},
      {"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a", 4},
      {"\u6771\u4eac\u30bf\u30ef\u30fc\u3078\u884c\u304f", 1},  // the long vowel mark is a letter
      {"\uc548\ub155\ud558\uc138\uc694 \uc138\uacc4", 2},
      {"\u0663\u0664\u0665 \u09e9 \u00bd \u2167", 4},  // digits, a fraction, a numeral
      {"\U0001f44d\U0001f3fd ok \u2014 \u00a9", 1},
      {"\U0001d400\U0001d401 \U00010348", 2},  // beyond the first plane
      {"a\u00a0b\u3000c\u2028d", 4},
      {"a\u200db\u200cc", 3},  // joiners are formats, not word characters
      {"\uff21\uff22\uff23\uff11\uff12", 1},
      {"tab\tand\r\nnewline\x1f\x7f end", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode::count_words(c.text), c.words);
  }
  for (const char* bad :
       {"\xff", "words \xff", "two words \xe2\x82", "\xc0\xaf", "a \xed\xa0\x80 b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(unicode::count_words(bad), UnicodeError);
  }
  try {
    unicode::count_words("two words \xe2\x82");
  } catch (const UnicodeError& e) {  // the decoder's own words
    EXPECT_STREQ(e.what(), "not valid UTF-8: byte 0xe2 in position 10: unexpected end of data");
  }
}

TEST(Trim, EachSetTakesItsCharactersOffTheEndsOnly) {
  using unicode::TrimSet;
  struct Case {
    std::string text, white_space, and_separators;
  };
  const Case cases[] = {
      {"  hello  world \t\r\n", "hello  world", "hello  world"},
      {"\x1c\x1d\x1e\x1f"
       "abc\x1f",
       "\x1c\x1d\x1e\x1f"
       "abc\x1f",
       "abc"},
      {"\x1f a \x1c", "\x1f a \x1c", "a"},
      {"\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000mid\u3000", "mid", "mid"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b", "\u200bzero width\u200b"},
      {"\x1b esc \x7f", "\x1b esc \x7f", "\x1b esc \x7f"},  // other controls stay
      {" \t\n\x1c ", "\x1c", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unicode::trim(c.text, TrimSet::white_space), c.white_space);
    EXPECT_EQ(unicode::trim(c.text, TrimSet::white_space_and_separators), c.and_separators);
    const std::u32string wide = unicode::decode_utf8(c.text);
    EXPECT_EQ(unicode::encode_utf8(unicode::trim(wide, TrimSet::white_space)), c.white_space);
  }
  EXPECT_THROW(unicode::trim(" \xff ", TrimSet::white_space), UnicodeError);
}

TEST(LetterCase, LowerCasingAndComparingIgnoreCaseInEveryScript) {
  EXPECT_EQ(unicode::to_lower("J\u00dcRGEN-Mac"), "j\u00fcrgen-mac");
  EXPECT_EQ(unicode::to_lower("\u0394\u0399\u039a\u03a4\u03a5\u039f 42"),
            "\u03b4\u03b9\u03ba\u03c4\u03c5\u03bf 42");
  EXPECT_EQ(unicode::to_lower("\u0130"), "i\u0307");  // one letter, two characters
  EXPECT_EQ(unicode::to_lower(""), "");
  EXPECT_THROW(unicode::to_lower("J\xdcRGEN"), UnicodeError);

  struct Case {
    const char *a, *b;
    bool equal;
  };
  const Case cases[] = {
      {"memorize", "Memorize", true},           {"MEMORIZE", "memorize", true},
      {"Memorize ", "memorize", false},         {"Memorize it", "memorize", false},
      {"memoriz", "memorize", false},           {"STRASSE", "stra\u00dfe", true},
      {"\u00c9t\u00e9", "\u00e9T\u00c9", true}, {"", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(unicode::equal_ignoring_case(c.a, c.b), c.equal);
  }
  EXPECT_THROW(unicode::equal_ignoring_case("memorize", "\xff"), UnicodeError);
}

class CharClassTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharClassTest, Classes) {
  const CharCase& k = GetParam();
  EXPECT_EQ(unicode::is_white_space(k.c), k.white_space);
  EXPECT_EQ(unicode::is_printable(k.c), k.printable);
  EXPECT_EQ(unicode::is_word_char(k.c), k.word);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharClassTest,
    ::testing::Values(
        // c        white  print  word
        CharCase{U'a', false, true, true}, CharCase{U'Z', false, true, true},
        CharCase{U'7', false, true, true}, CharCase{U'_', false, true, true},
        CharCase{U'-', false, true, false}, CharCase{U'.', false, true, false},
        CharCase{U' ', true, true, false}, CharCase{U'\t', true, false, false},
        CharCase{U'\n', true, false, false}, CharCase{U'\r', true, false, false},
        CharCase{0x7f, false, false, false},
        CharCase{0x85, true, false, false},     // NEXT LINE, a control
        CharCase{0xa0, true, false, false},     // NO-BREAK SPACE
        CharCase{0xe9, false, true, true},      // é
        CharCase{0xbd, false, true, true},      // VULGAR FRACTION ONE HALF, a numeral
        CharCase{0x301, false, true, false},    // combining acute, a mark
        CharCase{0x378, false, false, false},   // unassigned
        CharCase{0x663, false, true, true},     // ARABIC-INDIC DIGIT THREE
        CharCase{0x1680, true, false, false},   // OGHAM SPACE MARK
        CharCase{0x180e, false, false, false},  // MONGOLIAN VOWEL SEPARATOR, format
        CharCase{0x2003, true, false, false},   // EM SPACE
        CharCase{0x200b, false, false, false},  // ZERO WIDTH SPACE, format
        CharCase{0x2028, true, false, false},   // LINE SEPARATOR
        CharCase{0x2029, true, false, false},   // PARAGRAPH SEPARATOR
        CharCase{0x2167, false, true, true},    // ROMAN NUMERAL EIGHT
        CharCase{0x3000, true, false, false},   // IDEOGRAPHIC SPACE
        CharCase{0x4e2d, false, true, true},    // 中
        CharCase{0xd800, false, false, false},  // surrogate
        CharCase{0xe000, false, false, false},  // private use
        CharCase{0xfeff, false, false, false},  // BOM, format
        CharCase{0x2460, false, true, true},    // CIRCLED DIGIT ONE
        CharCase{0x4e09, false, true, true},    // 三, a letter with a numeric value
        CharCase{0x203f, false, true, false},   // UNDERTIE, connector punctuation
        CharCase{0xff3f, false, true, false},   // FULLWIDTH LOW LINE, connector
        CharCase{0x1f600, false, true, false},  // 😀
        CharCase{0x110000, false, false, false}));

TEST(Utf8, ValidTextRoundTrips) {
  const std::string bytes = "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf";
  EXPECT_TRUE(unicode::is_valid_utf8(bytes));
  EXPECT_NO_THROW(unicode::check_utf8(bytes));
  std::u32string text = unicode::decode_utf8(bytes);
  EXPECT_EQ(text, (std::u32string{U'a', 0xe9, 0x4e2d, 0x1f600, 0xffff, 0x10ffff}));
  EXPECT_EQ(unicode::encode_utf8(text), bytes);
  EXPECT_EQ(unicode::to_valid_utf8(bytes), bytes);
  EXPECT_TRUE(unicode::is_valid_utf8(""));
  EXPECT_EQ(unicode::decode_utf8(std::string("\0", 1)), std::u32string(1, U'\0'));
}

struct BadUtf8 {
  const char* name;
  std::string bytes;
  const char* message;  // a part of the error text
};

void PrintTo(const BadUtf8& k, std::ostream* os) { *os << k.name; }

class BadUtf8Test : public ::testing::TestWithParam<BadUtf8> {};

TEST_P(BadUtf8Test, IsRejected) {
  const BadUtf8& k = GetParam();
  EXPECT_FALSE(unicode::is_valid_utf8(k.bytes));
  std::string decoder_text;
  try {
    unicode::decode_utf8(k.bytes);
    FAIL() << "decoded";
  } catch (const UnicodeError& e) {
    decoder_text = e.what();
    EXPECT_NE(decoder_text.find(k.message), std::string::npos) << decoder_text;
  }
  try {
    unicode::check_utf8(k.bytes);
    ADD_FAILURE() << "passed the check";
  } catch (const UnicodeError& e) {
    EXPECT_EQ(e.what(), decoder_text);
  }
  // Shown as text, the bad sequence becomes U+FFFD and the rest stays.
  std::string shown = unicode::to_valid_utf8(k.bytes);
  EXPECT_TRUE(unicode::is_valid_utf8(shown));
  EXPECT_NE(shown.find("\xef\xbf\xbd"), std::string::npos);
}

TEST(Utf8, ReplacementKeepsTheGoodBytes) {
  EXPECT_EQ(unicode::to_valid_utf8("abc\xff"
                                   "d\xc3\xa9"),
            "abc\xef\xbf\xbd"
            "d\xc3\xa9");
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadUtf8Test,
    ::testing::Values(
        BadUtf8{"bad_start", "abc\xff", "byte 0xff in position 3: invalid start byte"},
        BadUtf8{"lone_continuation", "ab\x80", "byte 0x80 in position 2: invalid start byte"},
        BadUtf8{"overlong_slash", "\xc0\xaf", "position 0: invalid start byte"},
        BadUtf8{"overlong_three", "x\xe0\x80\xaf", "byte 0xe0 in position 1"},
        BadUtf8{"surrogate", "\xed\xa0\x80", "byte 0xed in position 0"},
        BadUtf8{"above_max", "\xf4\x90\x80\x80", "byte 0xf4 in position 0"},
        BadUtf8{"truncated", "ok\xe4\xb8", "position 2: unexpected end of data"},
        BadUtf8{"broken_sequence",
                "\xe4"
                "a\xad",
                "position 0: invalid continuation byte"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, EncodingRejectsWhatIsNoCharacter) {
  EXPECT_THROW(unicode::encode_utf8(std::u32string(1, char32_t{0xdc00})), UnicodeError);
  EXPECT_THROW(unicode::encode_utf8(std::u32string(1, char32_t{0x110000})), UnicodeError);
}

// Seconds since the epoch that the fields stand for, read as UTC.
double as_seconds(const clock::DateTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hour;
  parts.tm_min = t.minute;
  parts.tm_sec = t.second;
  return static_cast<double>(::timegm(&parts)) + t.microsecond / 1e6;
}

// Minutes that local time is ahead of UTC now.
long local_offset_minutes() {
  clock::DateTime utc = clock::now_utc();
  clock::DateTime local = clock::now_local();
  return std::lround((as_seconds(local) - as_seconds(utc)) / 60);
}

TEST(Clock, FollowsTheZoneInTz) {
  {
    test::ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(local_offset_minutes(), 0);
  }
  {
    test::ScopedEnv tz("TZ", "Asia/Kolkata");
    EXPECT_EQ(local_offset_minutes(), 330);
  }
  {
    test::ScopedEnv tz("TZ", "America/Sao_Paulo");  // no daylight saving time since 2019
    EXPECT_EQ(local_offset_minutes(), -180);
  }
}

// Minutes that the zone of this IANA name is ahead of UTC now, as ICU's own zone data has
// it; none for a name that ICU does not know.
std::optional<long> icu_offset_minutes(const std::string& name) {
  std::unique_ptr<icu::TimeZone> zone(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
  icu::UnicodeString id;
  zone->getID(id);
  if (id == icu::UnicodeString("Etc/Unknown")) return std::nullopt;
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  zone->getOffset(icu::Calendar::getNow(), false, raw, dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  return (raw + dst) / 60000;
}

// The invitation's pair: the zone named must be the zone the local time was taken in, for
// every form that TZ takes.
TEST(Clock, TheZoneNameIsTheZoneOfTheLocalTime) {
  test::TempDir dir;
  // /etc/localtime's way: a link (relative, then absolute) into the zone folder.
  const std::filesystem::path tokyo = "/usr/share/zoneinfo/Asia/Tokyo";
  std::filesystem::create_symlink(tokyo, dir.file("localtime"));
  std::filesystem::create_symlink("localtime", dir.file("relative-link"));
  std::filesystem::copy_file(tokyo, dir.file("copy"));  // a zone file in no zone folder

  struct Case {
    std::optional<std::string> tz;    // none: unset
    std::optional<std::string> zone;  // none: any name that agrees
  };
  const Case cases[] = {
      {"<+03>-3", "Etc/GMT-3"},  // POSIX rules: a zone at the same offset, Etc's sign inverted
      {"<-05>5", "Etc/GMT+5"},
      {"<+14>-14", "Etc/GMT-14"},
      {"UTC0", "Etc/UTC"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},  // Etc/GMT-1 or Etc/GMT-2 by the season
      {"<+0530>-5:30", "Asia/Kolkata"},              // half hours: a zone that keeps the offset
      {"<+0545>-5:45", "Asia/Kathmandu"},
      {"<+0123>-1:23", "Etc/UTC"},  // no zone has it: the time is given in UTC
      {"<-13>13", "Etc/UTC"},       // beyond the Etc zones
      {":/usr/share/zoneinfo/Asia/Kolkata", "Asia/Kolkata"},  // path forms
      {"/usr/share/zoneinfo/America/Sao_Paulo", "America/Sao_Paulo"},
      {":/usr/share/zoneinfo/Asia/Calcutta", "Asia/Calcutta"},  // a link's own name stands
      {":/usr/share/zoneinfo/posix/Europe/Paris", "Europe/Paris"},
      {":" + dir.file("localtime"), "Asia/Tokyo"},
      {":" + dir.file("relative-link"), "Asia/Tokyo"},
      {":" + dir.file("copy"), "Etc/GMT-9"},
      {"Europe/Paris", "Europe/Paris"},  // names
      {":Asia/Tokyo", "Asia/Tokyo"},
      {"UTC", "UTC"},
      {"", "Etc/UTC"},              // the C library's UTC
      {"No/Such_Zone", "Etc/UTC"},  // read as UTC too
      {":/etc/localtime", std::nullopt},
      {":", std::nullopt},  // /etc/localtime as well
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz ? "TZ=" + *c.tz : std::string("TZ unset"));
    test::ScopedEnv tz("TZ", c.tz);
    const clock::ZonedTime zoned = clock::now_in_local_zone();
    const clock::DateTime utc = clock::now_utc();
    if (c.zone) EXPECT_EQ(zoned.zone, *c.zone);
    const std::optional<long> zone_offset = icu_offset_minutes(zoned.zone);
    ASSERT_TRUE(zone_offset) << "no IANA name: " << zoned.zone;
    EXPECT_EQ(std::lround((as_seconds(zoned.time) - as_seconds(utc)) / 60), *zone_offset)
        << zoned.zone;
  }
}

TEST(Clock, UnsetTzNamesTheZoneThatEtcLocaltimeLinksTo) {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/etc/localtime", error);
  const std::string folder = "/usr/share/zoneinfo/";
  if (error || !target.string().starts_with(folder)) {
    GTEST_SKIP() << "/etc/localtime is no link into " << folder;
  }
  test::ScopedEnv tz("TZ", std::nullopt);
  EXPECT_EQ(clock::now_in_local_zone().zone, target.string().substr(folder.size()));
}

TEST(Clock, FieldsAreInRange) {
  clock::DateTime t = clock::now_utc();
  EXPECT_GE(t.year, 2024);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 60);
  EXPECT_TRUE(t.microsecond >= 0 && t.microsecond <= 999999);
}

TEST(Clock, SleepingLetsMonotonicTimePass) {
  double before = clock::monotonic_seconds();
  clock::sleep_seconds(0.02);
  EXPECT_GE(clock::monotonic_seconds() - before, 0.02);
  clock::sleep_seconds(-1);  // nothing to wait for
}

}  // namespace
}  // namespace morvi
