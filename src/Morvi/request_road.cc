// The request road: a click or a hotkey takes the highlighted text to the backend and the
// result to its delivery, one request at a time, with the busy and idle icons.

#include <cstdio>
#include <exception>
#include <functional>

#include "Morvi/frontend.h"
#include "Morvi/skill_record.h"
#include "platform/config.h"
#include "platform/log.h"
#include "platform/unicode.h"

namespace morvi {
namespace {

constexpr const char* kIdleIcon = "res/morvi.icns";
constexpr const char* kBusyIcon = "res/morvi_40_40_refresh.png";
constexpr size_t kMaxWords = 2000;

// "%Y%m%dT%H%M%S": 20240131T142501.
std::string compact_time(const clock::DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

// Turns the application idle when the request ends, however it ends. An error of the idle
// mode itself is logged: it must not replace the request's own error.
class IdleOnExit {
 public:
  explicit IdleOnExit(MorviFrontend& app) : app_(app) {}
  ~IdleOnExit() {
    try {
      app_.mode_idle();
    } catch (const std::exception& e) {
      log::error("Cannot turn idle: %s", e.what());
    } catch (...) {
      log::error("Cannot turn idle: unknown error");
    }
  }
  IdleOnExit(const IdleOnExit&) = delete;
  IdleOnExit& operator=(const IdleOnExit&) = delete;

 private:
  MorviFrontend& app_;
};

}  // namespace

void MorviFrontend::skill_click_callback(toolkit::MenuItem& sender) {
  // Menu items live as long as the application, so the worker may hold on to the item.
  spawn_request(sender.value("sid"), [this, &sender] { skill_click_callback_thread(sender); });
}

void MorviFrontend::skill_shortcut_pressed(const Json& skill) {
  spawn_request(skill_entry(skill, "sid"), [this, skill] { skill_shortcut_callback(skill); });
}

void MorviFrontend::spawn_request(const std::optional<std::string>& skill_id,
                                  std::function<void()> request) {
  spawn([skill_id, request = std::move(request)] {
    try {
      request();
    } catch (const std::exception& e) {
      log::error("Skill request [%s] failed: %s", text_form(skill_id).c_str(), e.what());
    } catch (...) {
      log::error("Skill request [%s] failed: unknown error", text_form(skill_id).c_str());
    }
  });
}

void MorviFrontend::skill_click_callback_thread(toolkit::MenuItem& sender) {
  skill_core(sender.value("sid"), sender.title());
}

void MorviFrontend::skill_shortcut_callback(const Json& skill) {
  skill_core(skill_entry(skill, "sid"), skill_entry(skill, "name"));
}

void MorviFrontend::skill_core(const std::optional<std::string>& skill_id,
                               const std::optional<std::string>& title) {
  if (is_busy.exchange(true)) {
    notify::notify("Morvi is busy with processing your request", "Please wait", this);
    return;
  }
  IdleOnExit idle(*this);
  mode_busy();

  const std::string query = key_manager->copy_highlighted();
  if (unicode::count_words(query) > kMaxWords) {
    notify::notify("Your text is too long", "Select less than 2000 words", this);
    return;
  }

  const std::string id_text = text_form(skill_id);
  const std::string title_text = text_form(title);
  log::info("Me: [%s] %s", id_text.c_str(), query.c_str());
  notify::notify(title_text, "Me: " + query, this);

  Json request_data = services_.collect_user_request_data(query, skill_id, user_data);
  if (skill_id == "memorize__remember") {
    if (memory_manager->add_directly_to_memory(query)) {
      const std::string response = memory_manager->get_memory();
      log::info("AI: [%s] %s", title_text.c_str(), response.c_str());
      notify::notify(title_text + ": " + query, response, this, true);
      return;
    }
    request_data["memory"] = memory_manager->get_memory();
    request_data["max_num_words"] = memory_manager->max_num_words();
  } else if (skill_id == "memorize__recall") {
    request_data["memory"] = memory_manager->get_memory();
  } else if (skill_id == "schedule__send_event_to_me" || skill_id == "schedule__create_an_event") {
    const clock::ZonedTime now = services_.now_in_local_zone();
    request_data["timezone"] = now.zone;
    request_data["email"] = config::get().email;
    request_data["local_time"] = compact_time(now.time);
  }

  const std::optional<std::string> response = services_.run_morvi_skills(request_data);
  if (!response || response->empty()) return;

  log::info("AI: %s", response->c_str());
  if (skill_id == "schedule__create_an_event") {
    notify::notify(title_text, "Morvi is creating an event now", this, true);
  } else {
    notify::notify(title_text + ": " + query, *response, this, true);
  }
  post_action(skill_id, *response);
}

void MorviFrontend::mode_busy() {
  is_busy = true;
  set_icon(kBusyIcon);
}

void MorviFrontend::mode_idle() {
  is_busy = false;
  set_icon(kIdleIcon);
}

}  // namespace morvi
