#include "backend.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "deck.h"
#include "skills.h"
#include "utils/crypt.h"

namespace morvi::demo {

Backend::Backend(Options options)
    : options_(std::move(options)),
      enciphered_hierarchy_(crypt::Crypt(options_.cipher_salt)
                                .encrypt(skill_hierarchy().dump(), options_.hierarchy_key)),
      gzipped_deck_(gzipped_presentation(options_.scratch_folder)) {
  if (options_.log_file.empty()) return;
  log_fd_ =
      files::Fd(::open(options_.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!log_fd_.is_open()) {
    throw std::system_error(errno, std::generic_category(), "cannot open " + options_.log_file);
  }
}

// One line per request, written whole in one append so that lines never interleave.
void Backend::log(const Request& request) {
  if (!log_fd_.is_open()) return;
  Json line;
  line["method"] = request.method;
  line["route"] = request.path;
  line["body"] = request.body;
  const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::lock_guard lock(log_mutex_);
  if (!log_fd_.write_all(text)) {
    throw std::system_error(errno, std::generic_category(), "request log");
  }
}

Backend::Response Backend::handle(const Request& request) {
  log(request);
  const std::string route = request.method + " " + request.path;
  if (options_.fail_skills && route == "GET /get_skills") {
    return {500, "The skill service is down", "text/plain", 0};
  }
  if (options_.fail_skills && route == "POST /run_skills") {
    SkillReply reply = backend_error(500, "The skill service is down");
    return {reply.status, reply.body, reply.content_type, 0};
  }
  if (route == "GET /get_skills") return {200, enciphered_hierarchy_, "text/plain", 0};
  if (route == "GET /") return {200, request.remote_address, "text/plain", 0};
  if (route == "GET /version") {
    Json reply;
    reply["version"] = options_.version;
    reply["download_url"] = "https://morvi.invalid/download";
    return {200, reply.dump(), "application/json", 0};
  }
  if (route == "POST /run_skills") {
    SkillReply reply = run_skill(request.body, gzipped_deck_);
    return {reply.status, reply.body, reply.content_type, options_.delay_seconds};
  }
  return {404, "Not Found", "text/plain", 0};
}

}  // namespace morvi::demo
