#include "Morvi/frontend.h"

#include <thread>
#include <utility>

#include "interaction/primer.h"
#include "platform/opener.h"

namespace morvi {

// The defaults that cannot be written as plain function names.
Services MorviFrontend::with_defaults(Services s) {
  if (!s.make_key_manager) {
    s.make_key_manager = [] { return std::make_unique<keyboard::KeyManager>(); };
  }
  if (!s.make_memory) {
    s.make_memory = [](int memory_size) {
      return std::make_unique<memory::MorviMemory>(memory_size);
    };
  }
  if (!s.open_url) s.open_url = opener::open_url;
  if (!s.show_accessibility_window) {
    s.show_accessibility_window = primer::PrimerAccessibility::show_until_closed;
  }
  if (!s.show_notification_window) {
    s.show_notification_window = primer::PrimerNotification::show_until_closed;
  }
  if (!s.spawn) {
    s.spawn = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  }
  return s;
}

MorviFrontend::MorviFrontend(Services services, devinfo::Record user_data_,
                             std::optional<Json> skill_hierarchy_)
    : services_(with_defaults(std::move(services))) {
  set_up_fields([&] { return std::move(user_data_); }, [&] { return std::move(skill_hierarchy_); });
}

void MorviFrontend::set_up_fields(
    const std::function<devinfo::Record()>& user_data_source,
    const std::function<std::optional<Json>()>& skill_hierarchy_source) {
  is_busy = false;
  sound_on = true;
  set_notification_sound(sound_on);  // the toolkit's switch follows sound_on
  user_data = user_data_source();
  key_manager = services_.make_key_manager();
  skill_hierarchy = skill_hierarchy_source();
  memory_manager = services_.make_memory(500);
  notification_data = Json::object();
}

void MorviFrontend::spawn(std::function<void()> body) { services_.spawn(std::move(body)); }

}  // namespace morvi
