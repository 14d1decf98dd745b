#pragma once
// Reading the skill records of the backend's hierarchy, and the text form in which a
// missing skill id or title is logged and shown.

#include <optional>
#include <string>

#include "connector/nexus.h"

namespace morvi {

// An entry of a skill record; none when the key is missing or null. A JSON type error
// when it is not text.
inline std::optional<std::string> skill_entry(const nexus::Json& skill, const char* key) {
  auto found = skill.find(key);
  if (found == skill.end() || found->is_null()) return std::nullopt;
  return found->get<std::string>();
}

// The text itself, or "None" for a missing skill id or title.
inline std::string text_form(const std::optional<std::string>& text) {
  return text.value_or("None");
}

}  // namespace morvi
