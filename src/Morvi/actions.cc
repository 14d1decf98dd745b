// The fixed menu entries' handlers and the hourly update check. The handlers run on the
// GUI thread and catch nothing: an error goes back to the toolkit's event loop.

#include <string>

#include "Morvi/frontend.h"
#include "Morvi/menu.h"
#include "platform/config.h"
#include "platform/log.h"

namespace morvi {

using toolkit::ItemPtr;
using toolkit::MenuItem;

void MorviFrontend::update_app_callback(MenuItem&) {
  services_.run_update_pipeline(false);
  quit();
}

// Offered with the others, though no menu entry leads here.
void MorviFrontend::installation_guide_callback(MenuItem&) { services_.show_installation_guide(); }

void MorviFrontend::new_user_onboarding_callback(MenuItem&) {
  services_.open_url(config::get().howto_url);
}

void MorviFrontend::feedback_callback(MenuItem&) { services_.send_feedback(user_data); }

void MorviFrontend::preferences_callback(MenuItem&) {
  notify::notify("Placeholder for settings menu", "Coming soon", this);
}

void MorviFrontend::about_callback(MenuItem&) {
  const int year = services_.now_local().year;
  const auto& settings = config::get();
  notify::notify("Morvi v" + menu::app_version_text(user_data),
                 "© " + std::to_string(year) + " " + settings.about_notice + "\n" + settings.maker,
                 this);
}

MenuItem& MorviFrontend::llm_callback(MenuItem& sender) { return sender; }

MenuItem& MorviFrontend::mute_callback(MenuItem& sender) {
  sender.set_state(!sender.state());
  sound_on = sender.state();
  set_notification_sound(sound_on);
  return sender;
}

// Checks at once, then after every interval, until an error ends the thread.
void MorviFrontend::hourly_update_task(ItemPtr update_status_menu) {
  for (;;) {
    auto [needs_update, update_copy] = services_.update_menu_copy(false);
    if (needs_update) {
      log::info("Hourly check: Found new updates");
      notify::notify("New version available", "Click menu to upgrade", this);
      update_status_menu->set_title(update_copy);
      update_status_menu->set_handler(menu::handler(this, &MorviFrontend::update_app_callback));
    } else {
      log::info("Hourly check: No updates found");
      update_status_menu->set_title(update_copy);
      update_status_menu->set_handler({});
    }
    services_.sleep(config::get().update_interval);
  }
}

}  // namespace morvi
