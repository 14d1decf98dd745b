// Puts an icon with a nested menu in the tray and posts a clickable notification.
// A click on the notification opens the text window with its title and message.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "interaction/notify.h"
#include "platform/log.h"
#include "platform/toolkit/toolkit.h"

using namespace morvi;
using toolkit::MenuItem;
using toolkit::Separator;

namespace {

// Both paths are relative to the working directory, which main() sets up before anything loads
// them.
constexpr const char* idle_icon = "res/morvi.icns";
constexpr const char* busy_icon = "res/morvi_40_40_refresh.png";

// The first text stands above the field and the second fills it. The edited text comes back in the
// response and is logged whichever button was pressed.
void show_text_window(const std::string& message, const std::string& text) {
  log::info("Text window opens");
  toolkit::TextWindow window{"Morvi", message, text, "Copy to clipboard", "Discard", 600, 400};
  auto response = window.run();
  log::info("Text window: %s, text \"%s\"",
            response.button == toolkit::TextWindow::Button::ok ? "OK" : "cancel",
            response.text.c_str());
}

// The callbacks keep a reference to app, and two of them pass it on to detached threads, so app
// has to outlive the menu and those threads.
toolkit::Menu demo_menu(toolkit::App& app) {
  auto engines =
      MenuItem::submenu("Switch AI engine", {MenuItem::make("OpenAI", [](MenuItem& item) {
                          log::info("%s chosen", item.title().c_str());
                        })});
  // Entries are items or separators, and std::get throws if entry 0 is not an item. Anything put
  // ahead of "OpenAI" means changing this index.
  std::get<toolkit::ItemPtr>(engines->entries()[0])->set_state(true);

  auto skill = MenuItem::make(
      "Skill with a hotkey",
      [](MenuItem& item) { log::info("Skill %s", item.value("sid").value_or("None").c_str()); },
      "k");
  skill->set_modifier_mask(toolkit::command_key_mask | toolkit::control_key_mask |
                           toolkit::shift_key_mask);
  // The callback reads "sid" when it is clicked, so setting it after the item is made is early
  // enough.
  skill->set_value("sid", "demo__skill");

  auto sound =
      MenuItem::make("Notification sound", [](MenuItem& item) { item.set_state(!item.state()); });
  sound->set_state(true);

  auto busy = MenuItem::make("Busy for 3 seconds", [&app](MenuItem&) {
    // The wait runs on a thread of its own so that the click callback returns at once and the menu
    // is not held up for three seconds.
    std::thread([&app] {
      app.set_icon(busy_icon);
      std::this_thread::sleep_for(std::chrono::seconds(3));
      app.set_icon(idle_icon);
    }).detach();
  });

  auto post = MenuItem::make("Post a clickable notification", [&app](MenuItem&) {
    std::thread([&app] {
      notify::notify("Demo: a selected text", "A result\nover two lines", &app, true);
    }).detach();
  });

  return {
      engines,
      Separator{},
      MenuItem::submenu("Nested", {skill, Separator{},
                                   MenuItem::submenu("Deeper", {MenuItem::make("Dimmed item")})}),
      Separator{},
      MenuItem::make("Show text window",
                     [](MenuItem&) { show_text_window("A message above the text", "Edit me"); }),
      busy,
      post,
      MenuItem::submenu("Preferences", {sound}),
      Separator{},
  };
}

}  // namespace

int main(int argc, char** argv) {
  // Started from elsewhere, the program moves to the source folder. This has to come before
  // setup(), and the busy icon loaded later depends on it too.
  if (!std::filesystem::exists(idle_icon)) std::filesystem::current_path(MORVI_SOURCE_DIR);
  log::add_sink(log::stderr_sink());
  try {
    toolkit::start(argc, argv);
    // Set before the first notification is posted below, so that a click on it already finds the
    // hook. Notifications not marked clickable are ignored.
    toolkit::set_notification_click_hook([](toolkit::App&, const toolkit::InfoRecord& info) {
      if (info.clickable) show_text_window(info.title, info.message);
    });
    toolkit::install_desktop_notifications("Morvi");

    // Lives as long as the process, as the application object does: the threads of "Busy"
    // and "Post" may still use it when run() returns.
    auto& app = *new toolkit::App;
    // The menu needs a constructed app to refer to, so the app is created first and given its menu
    // here, before run().
    app.setup("Morvi", idle_icon, demo_menu(app));
    notify::notify("Morvi demo", "Click this notification to open the text window", &app, true);
    app.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolkit-demo: %s\n", e.what());
    return 1;
  }
  return 0;
}
