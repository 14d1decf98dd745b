/*
 * Rewrites text by fixed rules and small word tables. Sentence case, proofreading and emoji share
 * one splitter, tokens(), which cuts text into words and the separators between them, so each can
 * change words and copy the rest through. The e-mail reply and the memory work on trimmed,
 * non-blank lines and on words split at white space instead. Nothing is kept between calls except
 * the constant tables, which are built on first use and then only read.
 */
#include "transforms.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <vector>

#include "platform/unicode.h"

namespace morvi::demo {
namespace {

// The root locale keeps the result independent of the machine's language: "i" gives "I" under
// Turkish settings too. The text can grow, as "ß" becomes "SS".
std::string upper(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// The first letter in title case, the rest as it stands.
std::string capitalised(const std::string& word) {
  std::u32string chars = unicode::decode_utf8(word);
  // Title case differs from upper case for a few letters: the single character "ǆ" becomes "ǅ",
  // not "Ǆ".
  if (!chars.empty()) chars[0] = static_cast<char32_t>(u_totitle(static_cast<UChar32>(chars[0])));
  return unicode::encode_utf8(chars);
}

bool is_letter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

// A word is a run of letters, an apostrophe between two letters included ("don't"); every
// other run of characters is a separator.
struct Token {
  std::string text;
  bool word;
};

std::vector<Token> tokens(const std::string& text) {
  const std::u32string chars = unicode::decode_utf8(text);
  std::vector<Token> out;
  std::u32string run;
  bool in_word = false;
  // Labels the finished run with in_word, so it must be called before in_word changes. An empty
  // run is dropped, which covers text that starts with a word and empty text.
  auto flush = [&] {
    if (!run.empty()) out.push_back({unicode::encode_utf8(run), in_word});
    run.clear();
  };
  for (size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    // Both the straight and the curly apostrophe count, but only with a letter on each side: in
    // "dogs' tails" and "'tis" it falls to the separator.
    const bool apostrophe_in_word = (c == U'\'' || c == U'\u2019') && in_word &&
                                    i + 1 < chars.size() && is_letter(chars[i + 1]);
    const bool letter = is_letter(c) || apostrophe_in_word;
    if (letter != in_word) {
      flush();
      in_word = letter;
    }
    run += c;
  }
  flush();
  return out;
}

// Whether a separator ends a sentence: a ".", "!" or "?" before white space, or a line break.
bool ends_sentence(const std::string& separator) {
  // Going byte by byte is fine in UTF-8, where bytes of longer characters never equal an ASCII
  // one. The cast is needed because isspace is undefined for negative char values. In " 2.5 " the
  // point is followed by "5" and ends nothing.
  for (size_t i = 0; i < separator.size(); ++i) {
    const char c = separator[i];
    if (c == '\n') return true;
    const bool stop = c == '.' || c == '!' || c == '?';
    if (stop &&
        (i + 1 == separator.size() || std::isspace(static_cast<unsigned char>(separator[i + 1])))) {
      return true;
    }
  }
  return false;
}

bool is_pronoun_i(const std::string& lowered_word) {
  // rfind(x, 0) == 0 tests for a prefix, so "i'm" and "i'll" match while "in" does not.
  return lowered_word == "i" || lowered_word.rfind("i'", 0) == 0 ||
         lowered_word.rfind("i\u2019", 0) == 0;
}

// The correction written in the letter case of the word it replaces.
std::string in_case_of(const std::string& word, const std::string& correction) {
  // "TEH" gives "THE" and "Teh" gives "The". A one-letter word is not taken as all capitals, since
  // a lone "I" says nothing about the case of what replaces it.
  if (word.size() > 1 && word == upper(word)) return upper(correction);
  if (capitalised(word) == word) return capitalised(correction);
  return correction;
}

// Keys must be lower case and letters only, because proofread_rtf looks up a lowered token. A
// correction may hold several words, as "a lot" does.
const std::map<std::string, std::string>& slips() {
  static const std::map<std::string, std::string> table = {
      {"accomodate", "accommodate"},
      {"adress", "address"},
      {"alot", "a lot"},
      {"becuase", "because"},
      {"beleive", "believe"},
      {"cant", "can't"},
      {"definately", "definitely"},
      {"doesnt", "doesn't"},
      {"dont", "don't"},
      {"freind", "friend"},
      {"goverment", "government"},
      {"i", "I"},
      {"im", "I'm"},
      {"occured", "occurred"},
      {"recieve", "receive"},
      {"seperate", "separate"},
      {"teh", "the"},
      {"thier", "their"},
      {"tommorow", "tomorrow"},
      {"untill", "until"},
      {"wich", "which"},
      {"wont", "won't"},
  };
  return table;
}

// RTF text: the three special characters escaped, line breaks as paragraphs, everything
// beyond ASCII as \u escapes of its UTF-16 units (with "?" for readers that cannot show it).
std::string rtf_text(const std::string& text) {
  std::string out;
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  for (int32_t i = 0; i < units.length(); ++i) {
    const char16_t unit = units[i];
    if (unit == '\\' || unit == '{' || unit == '}') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit == '\n') {
      out += "\\par\n";
    } else if (unit == '\t') {
      // The blank after the control word ends it; without it the letters that follow would be read
      // as part of its name. After \par the line break does the same.
      out += "\\tab ";
    } else if (unit < 0x20) {
      // Other control characters have no place in the document.
    } else if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else {
      // RTF takes these numbers as signed 16-bit values, hence the cast. U+2019 is written with
      // 8217; U+1F600 takes two units, 0xD83D and 0xDE00, written with -10179 and -8704.
      out += "\\u" + std::to_string(static_cast<int16_t>(unit)) + "?";
    }
  }
  return out;
}

// The colour numbers point into the table in proofread_rtf's header, 2 for red and 3 for green.
// The braces keep colour and strike from running on into the text after.
std::string struck(const std::string& text) { return "{\\cf2\\strike " + rtf_text(text) + "}"; }
std::string inserted(const std::string& text) { return "{\\cf3\\ul " + rtf_text(text) + "}"; }

// A line break is not a blank here, so a word ending one line and starting the next is not treated
// as written twice.
bool only_blanks(const std::string& text) {
  return !text.empty() && text.find_first_not_of(" \t") == std::string::npos;
}

std::string trimmed(const std::string& text) {
  const char* blank = " \t\r\n";
  const size_t first = text.find_first_not_of(blank);
  // Text of blanks only must leave here, as substr would throw on npos.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

std::vector<std::string> whitespace_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? between : "") + parts[i];
  return out;
}

std::vector<std::string> nonblank_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Trimming also takes off the "\r" that getline leaves from Windows line ends. No returned
    // line is empty, which email_reply relies on when it calls back() on them.
    line = trimmed(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string upper_case(const std::string& text) { return upper(text); }

std::string sentence_case(const std::string& text) {
  std::string out;
  bool sentence_start = true;
  for (const Token& token : tokens(unicode::to_lower(text))) {
    if (!token.word) {
      if (ends_sentence(token.text)) sentence_start = true;
      out += token.text;
      continue;
    }
    out += sentence_start || is_pronoun_i(token.text) ? capitalised(token.text) : token.text;
    sentence_start = false;
  }
  return out;
}

std::string proofread_rtf(const std::string& text) {
  const std::vector<Token> all = tokens(text);
  std::string body;
  std::string previous_word;  // as mended, lower case; empty after anything but blanks
  for (size_t i = 0; i < all.size(); ++i) {
    const Token& token = all[i];
    if (!token.word) {
      body += rtf_text(token.text);
      if (!only_blanks(token.text)) previous_word.clear();
      continue;
    }
    const std::string key = unicode::to_lower(token.text);
    // The comparison is with the mended word, so in "teh the" the second word is struck.
    // previous_word stays as it is after a strike, so "the the the" loses both repeats.
    if (key == previous_word && i > 0 && only_blanks(all[i - 1].text)) {
      body += struck(token.text);
      continue;
    }
    auto slip = slips().find(key);
    const std::string fixed =
        slip == slips().end() ? token.text : in_case_of(token.text, slip->second);
    previous_word = unicode::to_lower(fixed);
    body += fixed == token.text ? rtf_text(token.text) : struck(token.text) + inserted(fixed);
  }
  // The colour table opens with an empty entry 0, which makes black 1, red 2 and green 3; struck()
  // and inserted() depend on that order. Font size is in half points, so 24 means 12 point.
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}"
         "{\\colortbl;\\red0\\green0\\blue0;\\red204\\green0\\blue0;\\red0\\green128\\blue0;}"
         "\\f0\\fs24 " +
         body + "}";
}

std::string email_reply(const std::string& text) {
  std::vector<std::string> lines = nonblank_lines(text);
  // Signed with a name under a closing line such as "Thanks,".
  std::string sender;
  // The size test comes first because it keeps the index from going below zero. With "Hi Ann,",
  // "Can we meet?", "Thanks,", "Bob" the sender is Bob, the last two lines go, then the greeting,
  // and "Can we meet?" is quoted.
  if (lines.size() >= 3 && lines[lines.size() - 2].back() == ',' &&
      whitespace_words(lines.back()).size() <= 3) {
    sender = lines.back();
    lines.resize(lines.size() - 2);
  }
  // A greeting line such as "Hi Ann," is not what the message is about.
  if (lines.size() > 1 && lines.front().back() == ',') lines.erase(lines.begin());
  std::vector<std::string> words = whitespace_words(joined(lines, " "));
  const size_t shown = 8;
  // Noted before the resize, which would hide it; a message of exactly eight words gets no " ...".
  const bool cut = words.size() > shown;
  if (cut) words.resize(shown);
  std::string reply = sender.empty() ? "Hello,\n\n" : "Hi " + sender + ",\n\n";
  reply += "Thank you for your message";
  if (!words.empty()) reply += " (\"" + joined(words, " ") + (cut ? " ..." : "") + "\")";
  reply += ". I have read it and will come back to you soon.\n\nBest regards";
  return reply;
}

std::string emoji_for_words(const std::string& text) {
  static const std::map<std::string, std::string> emoji = {
      {"cat", "\U0001F431"},    {"coffee", "\u2615"},     {"dog", "\U0001F436"},
      {"fire", "\U0001F525"},   {"happy", "\U0001F60A"},  {"heart", "\u2764\uFE0F"},
      {"idea", "\U0001F4A1"},   {"love", "\u2764\uFE0F"}, {"music", "\U0001F3B5"},
      {"party", "\U0001F389"},  {"pizza", "\U0001F355"},  {"rocket", "\U0001F680"},
      {"sad", "\U0001F622"},    {"star", "\u2B50"},       {"sun", "\u2600\uFE0F"},
      {"thanks", "\U0001F64F"}, {"time", "\u23F0"},       {"yes", "\U0001F44D"},
  };
  std::string out;
  for (const Token& token : tokens(text)) {
    // Separators take end() as well, so one test below covers them and unknown words, both copied
    // unchanged. Only whole words match: "Love" does, "loves" does not.
    auto found = token.word ? emoji.find(unicode::to_lower(token.text)) : emoji.end();
    out += found == emoji.end() ? token.text : found->second;
  }
  return out;
}

std::string condensed_memory(const std::string& memory, const std::string& text, size_t max_words) {
  std::vector<std::string> given = nonblank_lines(memory);
  // Line breaks in the new text become blanks, since each line of the memory counts as one fact.
  const std::string newest = joined(whitespace_words(text), " ");
  if (!newest.empty()) given.push_back(newest);
  std::vector<std::string> lines;
  for (size_t i = 0; i < given.size(); ++i) {
    // A line is kept only if it does not occur again further on, so a, b, a becomes b, a. Lines
    // are compared exactly, letter case included.
    if (std::find(given.begin() + i + 1, given.end(), given[i]) == given.end()) {
      lines.push_back(given[i]);
    }
  }
  auto words = [&] { return unicode::count_words(joined(lines, "\n")); };
  while (lines.size() > 1 && words() > max_words) lines.erase(lines.begin());
  // The loop above stops at one line, so the newest is never dropped whole there. With a limit of
  // 4 and lines counting 3, 2 and 2 words, the first goes and the others stay; only a lone line
  // still too long is cut here, from its front.
  if (!lines.empty() && words() > max_words) {
    std::vector<std::string> last = whitespace_words(lines.back());
    while (!last.empty() && unicode::count_words(joined(last, " ")) > max_words) {
      last.erase(last.begin());
    }
    lines.back() = joined(last, " ");
    // Reached when even the final piece counts more than max_words; the result is then empty text.
    if (lines.back().empty()) lines.clear();
  }
  return joined(lines, "\n");
}

}  // namespace morvi::demo
