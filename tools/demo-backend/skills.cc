/*
 * Answers a skill request by looking up its "task" id and running the matching text function.
 * run_skill parses the body, deals with two ids by name and finds the others in the text_skills()
 * table, whose entries pull the fields they need out of the request. A field that is absent or of
 * the wrong type raises Error, which run_skill turns into a 400 reply, so the table's functions
 * need no error replies of their own. The menu from skill_hierarchy() and the table are tied only
 * by the id strings.
 */
#include "skills.h"

#include <functional>
#include <map>

#include "calendar.h"
#include "error.h"
#include "transforms.h"

namespace morvi::demo {

// The text goes in through Json, so quotes in it, such as those around a field name, are escaped
// in the body.
SkillReply backend_error(int status, const std::string& text) {
  Json reply;
  reply["Backend Error"] = text;
  return {status, reply.dump(), "application/json"};
}

namespace {

// Json is the ordered kind, so the fields are sent in the order they are set here. An empty hotkey
// stands for none.
Json skill(const std::string& name, const std::string& sid, const std::string& hotkey) {
  Json record;
  record["name"] = name;
  record["sid"] = sid;
  record["hotkey"] = hotkey;
  return record;
}

// The entry as text; demo::Error when it is missing or holds something else.
std::string text_entry(const Json& request, const std::string& key) {
  auto found = request.find(key);
  if (found == request.end() || !found->is_string()) {
    throw Error("The request has no text \"" + key + "\"");
  }
  return found->get<std::string>();
}

// The values are positional and follow the field order of EventRequest. They are also read from
// left to right, so a request lacking both timezone and email is refused for its timezone. Only
// the UTC time may be absent; it then becomes empty text.
EventRequest event_request(const Json& request) {
  auto utc = request.find("datetime_user_request_utc");
  return {text_entry(request, "query"), text_entry(request, "timezone"),
          text_entry(request, "email"), text_entry(request, "local_time"),
          utc != request.end() && utc->is_string() ? utc->get<std::string>() : ""};
}

std::string remembered(const Json& request) {
  auto budget = request.find("max_num_words");
  // The type is tested before the value: 2.5 and "20" fail as not whole numbers, 0 and -3 as below
  // 1. The conversion to size_t below therefore never sees a negative number, which would wrap to
  // a huge budget.
  if (budget == request.end() || !budget->is_number_integer() || *budget < 1) {
    throw Error("The request has no positive whole \"max_num_words\"");
  }
  return condensed_memory(text_entry(request, "memory"), text_entry(request, "query"),
                          budget->get<size_t>());
}

using TextSkill = std::function<std::string(const Json& request)>;

const std::map<std::string, TextSkill>& text_skills() {
  // Adapts a plain text function to the table's signature. The inner lambda copies the function
  // pointer, so it stays valid after on_query is gone.
  auto on_query = [](std::string (*transform)(const std::string&)) -> TextSkill {
    return [transform](const Json& request) { return transform(text_entry(request, "query")); };
  };
  static const std::map<std::string, TextSkill> skills = {
      {"writing__upper_case", on_query(upper_case)},
      {"writing__fix_sentence_case", on_query(sentence_case)},
      {"review_text__proofread_(show_markup)", on_query(proofread_rtf)},
      {"email__reply", on_query(email_reply)},
      {"emoji__turn_into_emoji", on_query(emoji_for_words)},
      {"schedule__create_an_event",
       [](const Json& request) { return calendar_event(event_request(request)); }},
      {"schedule__send_event_to_me",
       [](const Json& request) { return event_confirmation(event_request(request)); }},
      {"memorize__remember", remembered},
      {"memorize__recall", [](const Json& request) { return text_entry(request, "memory"); }},
  };
  return skills;
}

}  // namespace

// Categories keep the order in which they are assigned. Each sid has to be a key of text_skills()
// or one of the two that run_skill tests by name; otherwise choosing it brings "Unknown skill".
Json skill_hierarchy() {
  Json hierarchy;
  // "u" twice: the later skill, sentence case, owns the hotkey.
  hierarchy["Writing"] = {
      skill("Upper case", "writing__upper_case", "<ctrl>+<shift>+<cmd>+u"),
      skill("Fix sentence case", "writing__fix_sentence_case", "<ctrl>+<shift>+<cmd>+u"),
      skill("Proofread (show markup)", "review_text__proofread_(show_markup)",
            "<ctrl>+<shift>+<cmd>+p"),
      skill("Summarize", "writing__summarize", "<ctrl>+<shift>+<cmd>+z"),
  };
  hierarchy["Email"] = {skill("Reply", "email__reply", "<ctrl>+<shift>+<cmd>+r")};
  hierarchy["Emoji"] = {
      skill("Turn into emoji", "emoji__turn_into_emoji", "<ctrl>+<shift>+<cmd>+e")};
  hierarchy["Schedule"] = {
      skill("Create an event", "schedule__create_an_event", "<ctrl>+<shift>+<cmd>+c"),
      skill("Send event to me", "schedule__send_event_to_me", ""),
  };
  hierarchy["Consultants"] = {
      skill("Create slides", "consultants__create_slides", "<ctrl>+<alt>+s")};
  hierarchy["Memorize"] = {
      skill("Remember", "memorize__remember", "<ctrl>+<shift>+<cmd>+m"),
      skill("Recall", "memorize__recall", "<shift>+<alt>+<cmd>+m"),
  };
  return hierarchy;
}

SkillReply run_skill(const std::string& request_body, const std::string& gzipped_deck) {
  // With false as the last argument, malformed text gives a discarded value instead of an
  // exception. That value is not an object, so the next check catches it along with valid JSON
  // such as a list.
  Json request = Json::parse(request_body, nullptr, false);
  if (!request.is_object()) return backend_error(400, "The request is not a JSON object");
  auto task = request.find("task");
  if (task == request.end() || !task->is_string()) {
    return backend_error(400, "The request names no skill");
  }
  const std::string sid = task->get<std::string>();
  if (sid == "consultants__create_slides") return {200, gzipped_deck, "application/gzip"};
  if (sid == "writing__summarize") {
    return backend_error(500, "Summaries are not available in the demo");
  }
  // The ids handled above are not in the table, so they have to be tested before this lookup.
  auto found = text_skills().find(sid);
  if (found == text_skills().end()) return backend_error(400, "Unknown skill: " + sid);
  try {
    Json reply;
    reply["response"] = found->second(request);
    return {200, reply.dump(), "application/json"};
  } catch (const Error& e) {
    return backend_error(400, e.what());
  }
}

}  // namespace morvi::demo
