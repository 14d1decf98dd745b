#pragma once
// The demo backend's skills: the hierarchy that get_skills sends, and the reply of
// run_skills to a request record. Every skill id with handling of its own in the
// application has a skill here, with a few plain ones beside them; "writing__summarize"
// always fails with an error reply.

#include <nlohmann/json.hpp>
#include <string>

namespace morvi::demo {

using Json = nlohmann::ordered_json;

// Categories in menu order, each a list of {"name", "sid", "hotkey"} records.
Json skill_hierarchy();

struct SkillReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// The reply to a run_skills body: {"response": ...} with status 200, the gzipped deck for
// "consultants__create_slides", or an error status with {"Backend Error": ...}.
SkillReply run_skill(const std::string& request_body, const std::string& gzipped_deck);

// An error reply: the status with {"Backend Error": text}.
SkillReply backend_error(int status, const std::string& text);

}  // namespace morvi::demo
