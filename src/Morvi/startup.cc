// The constructor's start-up: the set-up windows when keystrokes are not allowed, then
// everything the application runs on, the menu, the toolkit's side, the hotkey thread,
// and the two closing log lines. Runs on the main thread and catches nothing.

#include <utility>

#include "Morvi/frontend.h"
#include "Morvi/menu.h"
#include "platform/config.h"
#include "platform/log.h"

namespace morvi {

MorviFrontend::MorviFrontend() : MorviFrontend(Services{}) {}

MorviFrontend::MorviFrontend(Services services) : services_(with_defaults(std::move(services))) {
  const double start_time = services_.clock_seconds();

  if (!services_.check_accessibility()) {
    notify::notify("Loading system settings...", "");
    services_.show_accessibility_window();
    services_.sleep(2);
    // Its restart button replaces the process; then nothing below runs in this one.
    services_.show_notification_window();
    services_.open_url(config::get().howto_url);
  }

  set_up_fields(services_.collect_user_static_data, services_.get_morvi_skills);

  // A fetch that failed has told the user already.
  if (!skill_hierarchy) throw menu::Error("the skills could not be loaded");
  toolkit::Menu entries = get_menu();

  setup("Morvi", "res/morvi.icns", std::move(entries));
  spawn([this] { register_hotkeys(); });
  notify::notify("Morvi is ready to use", "");

  log::info_text("Morvi v" + menu::app_version_text(user_data));
  log::info("Time taken [load frontend]: %.2f seconds", services_.clock_seconds() - start_time);
}

}  // namespace morvi
