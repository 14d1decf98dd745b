#pragma once
// The demo backend's text skills: plain, deterministic transformations of the user's text
// in place of a language model. Every function takes and gives UTF-8 text.

#include <cstddef>
#include <string>

namespace morvi::demo {

std::string upper_case(const std::string& text);

// Lower case, with each sentence's first letter and the word "I" in capitals.
std::string sentence_case(const std::string& text);

// An RTF document of the text with common slips mended (misspelt words, a word written
// twice): what went out struck through in red, what came in underlined in green.
std::string proofread_rtf(const std::string& text);

// A short answer to the e-mail, greeting its sender by the name it is signed with.
std::string email_reply(const std::string& text);

// The text with each known word (love, pizza, ...) turned into its emoji.
std::string emoji_for_words(const std::string& text);

// The memory, one fact a line, with the text added as its newest line, within `max_words`
// words: a line given again is kept once, at its newest place, and the oldest lines go
// first; a newest line that alone is too long keeps its last words.
std::string condensed_memory(const std::string& memory, const std::string& text,
                             std::size_t max_words);

}  // namespace morvi::demo
