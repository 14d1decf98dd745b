/*
 * Fills in the services a caller left empty, then builds the application's fields from them, so a
 * replaced factory takes effect before the key manager and memory store are made.
 */
#include "Morvi/frontend.h"

#include <thread>
#include <utility>

#include "platform/opener.h"

namespace morvi {
namespace {

// The defaults that cannot be written as plain function names.
Services with_defaults(Services s) {
  if (!s.make_key_manager) {
    s.make_key_manager = [] { return std::make_unique<keyboard::KeyManager>(); };
  }
  if (!s.make_memory) {
    s.make_memory = [](int memory_size) {
      return std::make_unique<memory::MorviMemory>(memory_size);
    };
  }
  if (!s.open_url) s.open_url = opener::open_url;
  if (!s.spawn) {
    // Nothing joins this thread: whatever body refers to must outlive it, and an exception leaving
    // body ends the process.
    s.spawn = [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
  }
  // The two set-up window fields pass through still empty, so test them before calling; an empty
  // std::function throws std::bad_function_call.
  return s;
}

}  // namespace

MorviFrontend::MorviFrontend(Services services, devinfo::Record user_data_,
                             std::optional<Json> skill_hierarchy_)
    : services_(with_defaults(std::move(services))) {
  is_busy = false;
  sound_on = true;
  set_notification_sound(sound_on);  // the toolkit's switch follows sound_on
  user_data = std::move(user_data_);
  key_manager = services_.make_key_manager();
  skill_hierarchy = std::move(skill_hierarchy_);
  memory_manager = services_.make_memory(500);
  notification_data = Json::object();
}

void MorviFrontend::spawn(std::function<void()> body) { services_.spawn(std::move(body)); }

}  // namespace morvi
