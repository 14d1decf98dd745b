#pragma once
// The backend connector: runs skills on the backend's run_skills route, saves, unpacks
// and opens file results, fetches the skill hierarchy from get_skills, and keeps the
// per-user resource folder. Failed requests and error replies are logged, then told to
// the user, and come back as an empty or absent result; every other error propagates.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/http.h"

namespace morvi::nexus {

using Json = nlohmann::ordered_json;

// The skill result for a request record: the result text, the empty text after an error
// reply to a text skill, the path of the opened presentation for "consultants__create_slides",
// or none. A record without "task" throws.
std::optional<std::string> run_morvi_skills(const Json& data);

std::optional<std::string> run_skills_return_text(const std::string& url, const Json& data);
std::optional<std::string> run_skills_return_file(const std::string& url, const Json& data);

// POSTs the record as JSON; any status is a reply. http::Error when none came.
http::Reply send_request(const Json& data, const std::string& url);

// Saves a status-200 body at `target_path` in one step (files::replace_file); returns the
// body as text.
std::string download_file(const http::Reply& response, const std::string& target_path);

// Hands the file to the desktop's opener; process::CannotStart or process::Failed.
void open_file(const std::string& file_path);

// The calendar invitation's name in the resource folder.
inline constexpr char kInvitation[] = "invite.ics";

// ~/Library/Morvi, made when missing, without a trailing "/". Temporary files that a killed
// write of the slides or the invitation left there are removed (files::Replacement).
std::string get_resource_folder();

// Replaces the file's content with the text, as it stands, in one step
// (files::replace_file): a link at the path is replaced, never written through.
void write_string_to_file(const std::string& input_string, const std::string& file_name);

// The skill hierarchy, categories in the reply's order; none after a failure that has
// been logged and told to the user. Cipher and JSON errors propagate.
std::optional<Json> get_morvi_skills();

// How each route takes what came back: a reply, or the request failure that `exchange`
// throws in its place. The routes above call these with the real exchange.
using Exchange = std::function<http::Reply()>;
std::optional<std::string> take_text_reply(const Exchange& exchange);
std::optional<std::string> take_file_reply(const Exchange& exchange);
std::optional<Json> take_hierarchy_reply(const Exchange& exchange);

}  // namespace morvi::nexus
