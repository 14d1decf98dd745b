#include "connector/nexus.h"

#include <filesystem>

#include "connector/display_text.h"
#include "interaction/notify.h"
#include "platform/config.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/opener.h"
#include "platform/unicode.h"
#include "utils/crypt.h"
#include "utils/squeeze.h"

namespace morvi::nexus {
namespace {

constexpr const char* kSlidesSkill = "consultants__create_slides";
constexpr const char* kSlidesDownload = "morvi_output.pptx.gz";
constexpr const char* kSlides = "morvi_output.pptx";  // what unpacking the download makes
constexpr const char* kBackendError = "Backend Error";

// A body that is not JSON counts as a failed request, so that the route tells the user.
Json reply_json(const http::Reply& reply) {
  try {
    return display_text::read_json(reply.body);
  } catch (const display_text::NotJson& e) {
    throw http::Error(std::string("the reply is not JSON: ") + e.what());
  }
}

// What a reply's value is, for the errors that name it.
const char* kind_of(const Json& value) {
  if (value.is_binary() || value.is_number()) return "a number";  // binary: a long integer
  if (value.is_boolean()) return "true or false";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_string()) return "a text";
  return "an object";
}

// Whether an error reply names a backend error: a key of an object, an element of an
// array, or a part of a text. Any other kind of value cannot be searched.
bool names_backend_error(const Json& reply) {
  if (reply.is_object()) return reply.contains(kBackendError);
  if (reply.is_array()) {
    for (const auto& element : reply) {
      if (element == kBackendError) return true;
    }
    return false;
  }
  if (reply.is_string()) {
    return reply.get_ref<const std::string&>().find(kBackendError) != std::string::npos;
  }
  throw TypeError(std::string("the error reply is ") + kind_of(reply) +
                  ", not an object, an array or a text");
}

// An entry of a reply that must be an object; none when it is missing or null.
std::optional<Json> entry(const Json& reply, const char* key) {
  if (!reply.is_object()) {
    throw TypeError(std::string("the reply is ") + kind_of(reply) + ", not an object");
  }
  auto found = reply.find(key);
  if (found == reply.end() || found->is_null()) return std::nullopt;
  return *found;
}

}  // namespace

std::optional<std::string> run_morvi_skills(const Json& data) {
  std::string url = config::get().server_url + "run_skills";
  const Json& task = data.at("task");
  if (task.is_string() && task.get_ref<const std::string&>() == kSlidesSkill) {
    return run_skills_return_file(url, data);
  }
  return run_skills_return_text(url, data);
}

std::optional<std::string> run_skills_return_text(const std::string& url, const Json& data) {
  return take_text_reply([&] { return send_request(data, url); });
}

std::optional<std::string> run_skills_return_file(const std::string& url, const Json& data) {
  return take_file_reply([&] { return send_request(data, url); });
}

http::Reply send_request(const Json& data, const std::string& url) {
  const http::Headers headers = {{"Content-Type", "application/json"}};
  return http::post(url, data.dump(), headers, config::get().run_timeout);
}

std::optional<std::string> take_text_reply(const Exchange& exchange) {
  try {
    http::Reply reply = exchange();
    if (reply.status == 200) {
      auto response = entry(reply_json(reply), "response");
      if (!response) return std::nullopt;
      if (!response->is_string()) {
        throw TypeError(std::string("the reply's \"response\" entry is not text: ") +
                        display_text::of_json(*response));
      }
      return display_text::without_nul(response->get<std::string>());
    }
    Json error_reply = reply_json(reply);
    const char* title =
        names_backend_error(error_reply) ? "Unable to complete request" : "Unknown error";
    std::string shown = display_text::of_json(error_reply);
    log::error_text(shown);
    notify::notify(title, shown);
    return std::string();
  } catch (const http::Error& e) {
    log::error("Error: unable to connect to server: %s", e.what());
    notify::notify("Error: unable to connect to server", "Send feedback using Morvi menu");
    return std::nullopt;
  }
}

std::optional<std::string> take_file_reply(const Exchange& exchange) {
  try {
    http::Reply reply = exchange();
    if (reply.status == 200) {
      std::string download_path = get_resource_folder() + "/" + kSlidesDownload;
      download_file(reply, download_path);
      std::string presentation = squeeze::decompress_file_with_gzip(download_path);
      open_file(presentation);
      return presentation;
    }
    auto error_text = entry(reply_json(reply), kBackendError);
    std::string shown = display_text::of_json(error_text.value_or(Json()));
    log::error_text(shown);
    // A value that is not text is shown in its display text.
    std::optional<std::string> message;
    if (error_text) {
      message = error_text->is_string() ? display_text::without_nul(error_text->get<std::string>())
                                        : shown;
    }
    notify::notify("Unable to complete request", message);
    return std::nullopt;
  } catch (const http::Error& e) {
    log::error("Error during HTTP request: %s", e.what());
    return std::nullopt;
  }
}

std::string download_file(const http::Reply& response, const std::string& target_path) {
  std::string text = unicode::to_valid_utf8(response.body);
  if (response.status == 200) {
    files::replace_file(target_path, response.body);
    log::info("File downloaded and saved as: %s", target_path.c_str());
  } else {
    log::info_text("Error: " + text);
    notify::notify("Error: unable to download file", text);
  }
  return text;
}

void open_file(const std::string& file_path) { opener::open_path(file_path); }

std::string get_resource_folder() {
  std::string folder = files::home_folder() + "/Library/Morvi";
  std::filesystem::create_directories(folder);
  // Only a request writes these, one at a time, and never while this runs. The memory's
  // own are the memory store's: the memory window may be saving it now.
  for (const char* name : {kSlidesDownload, kSlides, kInvitation}) {
    files::remove_stale_replacements(folder + "/" + name);
  }
  return folder;
}

void write_string_to_file(const std::string& input_string, const std::string& file_name) {
  files::replace_file(file_name, input_string);
}

std::optional<Json> get_morvi_skills() {
  std::string url = config::get().server_url + "get_skills";
  return take_hierarchy_reply([&] { return http::get(url, config::get().skills_timeout); });
}

std::optional<Json> take_hierarchy_reply(const Exchange& exchange) {
  try {
    http::Reply reply = exchange();
    if (reply.status == 200) {
      crypt::Crypt cipher;
      std::string plain = cipher.decrypt(reply.text(), config::get().hierarchy_key);
      return display_text::read_json(plain);
    }
    std::string shown = display_text::byte_string(reply.body);
    log::error("Morvi backend server error: %s", shown.c_str());
    notify::notify("Morvi backend server error", shown);
    return std::nullopt;
  } catch (const http::Error& e) {
    log::error("Morvi backend server error: %s", e.what());
    notify::notify("cannot connect to Morvi server", "Please check your network connection");
    return std::nullopt;
  }
}

}  // namespace morvi::nexus
