#pragma once
// The application object: lives in the tray, owns the status icon and its menu, and
// carries the user's clicks and hotkeys to the skills. Its methods are spread over the
// files of this folder, one group each:
//   frontend.cc       services and the fields' set-up
//   startup.cc        the constructor's start-up
//   request_road.cc   the two triggers, skill_core, busy and idle
//   delivery.cc       post_action
//   hotkeys.cc        register_hotkeys
//   result_window.cc  notification_center, registered as the click hook at load
//   menu.cc           get_menu
//   actions.cc        the fixed menu entries and the hourly update check
//   memory_window.cc  viewing, editing and resetting the memory
//
// Threads: the constructor and every menu handler run on the GUI thread; a click's request
// runs on a worker thread of its own, and so does a hotkey's (the listener only starts it),
// the update check on a thread of its own. The busy flag admits one request at a time.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "connector/memory.h"
#include "connector/nexus.h"
#include "data/devinfo.h"
#include "interaction/communication.h"
#include "interaction/infobox.h"
#include "interaction/keyboard.h"
#include "interaction/notify.h"
#include "interaction/settings.h"
#include "platform/clock.h"
#include "platform/toolkit/toolkit.h"
#include "platform/x11/hotkeys.h"
#include "version/update.h"

namespace morvi {

using Json = nexus::Json;

// What the application stands on. Every field defaults to the real thing; a program that
// drives the application on its own (a test, a benchmark) replaces what it must.
struct Services {
  // The backend connector.
  std::function<std::optional<Json>()> get_morvi_skills = nexus::get_morvi_skills;
  std::function<std::optional<std::string>(const Json&)> run_morvi_skills = nexus::run_morvi_skills;
  std::function<void(const std::string&)> open_file = nexus::open_file;

  // Device and request facts.
  std::function<devinfo::Record()> collect_user_static_data = devinfo::collect_user_static_data;
  std::function<devinfo::Record(const std::string&, const std::optional<std::string>&,
                                const devinfo::Record&)>
      collect_user_request_data = devinfo::collect_user_request_data;

  // The keystroke manager and the memory store.
  std::function<std::unique_ptr<keyboard::KeyManager>()> make_key_manager;  // none: default
  std::function<std::unique_ptr<memory::MorviMemory>(int memory_size)> make_memory;  // same

  // The browser, the clock and threads.
  std::function<void(const std::string&)> open_url;  // none: opener::open_url
  std::function<clock::DateTime()> now_local = clock::now_local;
  // The schedule skills' local time and the zone it is in, taken together.
  std::function<clock::ZonedTime()> now_in_local_zone = clock::now_in_local_zone;
  std::function<void(double seconds)> sleep = clock::sleep_seconds;
  std::function<void(std::function<void()>)> spawn;  // none: a detached std::thread

  // The updater, feedback and the guides (menu actions).
  std::function<std::pair<bool, std::string>(bool enable_cdn)> update_menu_copy =
      update::update_menu_copy;
  std::function<void(bool enable_cdn)> run_update_pipeline = update::run_update_pipeline;
  std::function<void(const devinfo::Record&)> send_feedback = communication::send_feedback;
  std::function<void()> show_installation_guide = infobox::show_installation_guide;

  // The global hotkey listener, made from the hotkey map.
  std::function<std::unique_ptr<hotkeys::Listener>(hotkeys::HotkeyMap)> make_hotkey_listener =
      [](hotkeys::HotkeyMap map) { return std::make_unique<hotkeys::Listener>(std::move(map)); };

  // The permission check and the two set-up windows (start-up), and the clock that times
  // start-up (one that only runs forward, so a clock change cannot make the time negative).
  std::function<bool()> check_accessibility = settings::check_accessibility;
  std::function<void()> show_accessibility_window;  // none: the primer's window
  std::function<void()> show_notification_window;   // none: the primer's window
  std::function<double()> clock_seconds = clock::monotonic_seconds;
};

class MorviFrontend : public toolkit::App {
 public:
  // Start-up with the real services: on the main thread, after the toolkit has started.
  // Leads the user through the set-up windows when keystrokes are not allowed, gathers
  // what the application runs on, hands name, icon and menu to the toolkit and starts the
  // hotkey thread. Catches nothing: the first error leaves the constructor.
  MorviFrontend();
  // Start-up with the given services.
  explicit MorviFrontend(Services services);
  // The fields as start-up leaves them, with the given static user record and skill
  // hierarchy instead of gathered ones: nothing is shown, handed to the toolkit or started.
  MorviFrontend(Services services, devinfo::Record user_data, std::optional<Json> skill_hierarchy);

  // --- Global hotkeys ---
  // The hotkey thread's body: listens for the skills' hotkeys until the listener stops. An
  // error (a hotkey text outside the notation, no display) is logged and ends only this.
  void register_hotkeys();

  // --- The status-bar menu ---
  toolkit::Menu get_menu();

  // --- Delivery ---
  void post_action(const std::optional<std::string>& skill_id, const std::string& res);

  // --- Menu actions ---
  void update_app_callback(toolkit::MenuItem& sender);
  void installation_guide_callback(toolkit::MenuItem& sender);
  void new_user_onboarding_callback(toolkit::MenuItem& sender);
  void feedback_callback(toolkit::MenuItem& sender);
  void preferences_callback(toolkit::MenuItem& sender);
  void hourly_update_task(toolkit::ItemPtr update_status_menu);
  void view_memoryx_callback(toolkit::MenuItem& sender);
  void reset_memoryx_callback(toolkit::MenuItem& sender);
  void about_callback(toolkit::MenuItem& sender);
  toolkit::MenuItem& llm_callback(toolkit::MenuItem& sender);
  toolkit::MenuItem& mute_callback(toolkit::MenuItem& sender);

  // --- The request road ---
  // The click handler: runs the request on a worker thread of its own and returns at once;
  // the item outlives the request, as menu items live as long as the application. An error
  // that ends the worker is logged with the skill id.
  void skill_click_callback(toolkit::MenuItem& sender);
  // What a hotkey's press runs on the listener's thread: the request of skill_shortcut_callback
  // on a worker thread of its own, errors logged as a click's are; returns at once.
  void skill_shortcut_pressed(const Json& skill);
  // The hotkey request itself, on the calling thread; its errors pass on.
  void skill_shortcut_callback(const Json& skill);
  void skill_click_callback_thread(toolkit::MenuItem& sender);
  void skill_core(const std::optional<std::string>& skill_id,
                  const std::optional<std::string>& title);
  void mode_busy();
  void mode_idle();

  // --- The result window ---
  void notification_center(const notify::InfoRecord& info);

  // The application's state, in the order start-up sets it. user_data and skill_hierarchy
  // never change after start-up; the rest is shared as each method says.
  std::atomic<bool> is_busy{false};
  std::atomic<bool> sound_on{true};
  devinfo::Record user_data;
  std::unique_ptr<keyboard::KeyManager> key_manager;
  std::optional<Json> skill_hierarchy;
  std::unique_ptr<memory::MorviMemory> memory_manager;
  Json notification_data = Json::object();

 private:
  // The services with each empty field set to its default.
  static Services with_defaults(Services services);

  // The fields in start-up's order; the static user record and the skill hierarchy come
  // from the two sources, each asked at its place in that order.
  void set_up_fields(const std::function<devinfo::Record()>& user_data_source,
                     const std::function<std::optional<Json>()>& skill_hierarchy_source);

  // Starts body on a thread of its own, through the spawn service.
  void spawn(std::function<void()> body);
  // Starts a request on a thread of its own; an error that ends it is logged with the
  // skill id.
  void spawn_request(const std::optional<std::string>& skill_id, std::function<void()> request);

  Services services_;
};

}  // namespace morvi
