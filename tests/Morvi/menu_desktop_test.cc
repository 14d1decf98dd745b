// The status-bar menu of a real application object in the private desktop's tray: what it
// shows, the sound switch, the memory window and the update item, driven with xdotool.
// The event loop runs on the main thread and the tests on a driver thread; each group
// runs in a process of its own (the update item's group ends with a quit).

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "Morvi/frontend.h"
#include "support/desktop/desktop.h"
#include "support/desktop/event_loop.h"
#include "support/desktop/gtk_probe.h"
#include "support/desktop/user.h"
#include "support/desktop/windows.h"
#include "support/https_server.h"
#include "support/installed_version.h"
#include "support/menu_entries.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

// Last: its macros (None, Bool) would clash with the test framework's names.
#include <X11/Xlib.h>

namespace morvi {
namespace {

namespace desktop = test::desktop;
using desktop::button;
using desktop::click_shown;
using desktop::eventually;
using desktop::hover_shown;
using desktop::labels;
using desktop::menu_with;
using desktop::open_status_menu;
using desktop::shown_item;
using desktop::shown_window;

// --- The application and what it stands on ----------------------------------------------

constexpr const char* hierarchy = R"({
  "Email": [{"name": "Reply to an e-mail", "sid": "email__reply",
             "hotkey": "<ctrl>+<shift>+<cmd>+k"},
            {"name": "Proofread", "sid": "email__proofread"}],
  "memorize": [{"name": "Remember this", "sid": "memorize__remember"}]
})";

// Made in main() before any thread of the toolkit runs: the environment is set here.
struct World {
  // The updater's version reply. Stopped before the process exits: its threads would
  // still serve the hourly check while exit() destroys the statics that they use.
  std::unique_ptr<test::HttpsServer> server = std::make_unique<test::HttpsServer>();
  std::unique_ptr<test::ScopedEnv> trusted = server->trust();
  test::ScopedEnv update_url{"MORVI_UPDATE_URL", server->url() + "version.json"};
  test::ScopedEnv interval{"MORVI_UPDATE_INTERVAL", "0.5"};
  test::InstalledVersion installed{"1.2.3"};  // the version the record in main() shows
  test::Standins standins;                    // xdg-open, the browser
  test::TempDir memory_folder;
  MorviFrontend* app = nullptr;  // lives until the process ends: the hourly thread uses it

  World() {
    standins.add("xdg-open");
    release("0.0.1");
  }

  void release(const std::string& version) {
    server->on("GET", "/version.json",
               {.body = R"({"version": ")" + version +
                        R"(", "download_url": "https://downloads.morvi.test/)" + version + R"("})",
                .content_type = "application/json"});
  }

  Services services() {
    Services s;
    s.make_key_manager = [] { return std::unique_ptr<keyboard::KeyManager>(); };
    s.make_memory = [this](int size) {
      return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
    };
    return s;
  }
};

World& world() {
  static World* the_world = new World;
  return *the_world;
}

MorviFrontend& app() { return *world().app; }

// --- Helpers ----------------------------------------------------------------------------

std::vector<std::string> summaries() {
  std::vector<std::string> out;
  for (const auto& call : desktop::notify_calls()) out.push_back(call.summary);
  return out;
}

// Waits for the next Notify call after the first `before` ones.
std::optional<desktop::NotifyCall> next_notify_call(size_t before) {
  if (!eventually([&] { return desktop::notify_calls().size() > before; })) return std::nullopt;
  return desktop::notify_calls().at(before);
}

void open_submenu(const std::string& title, const std::string& inside) {
  ASSERT_NO_FATAL_FAILURE(open_status_menu());
  ASSERT_NO_FATAL_FAILURE(hover_shown(title, inside));
}

// Each group's fixture closes what a failed test left open.
struct Menu : desktop::DesktopTest {};
struct Sound : desktop::DesktopTest {};
struct MemoryWindow : desktop::DesktopTest {};
struct UpdateItem : desktop::DesktopTest {};

// --- The menu in the tray ---------------------------------------------------------------

// Each shown item as the model has it: dimmed without a handler unless it opens a
// submenu, checked as its state.
void expect_shown_as_in(const test::gtk_probe::ShownMenu& shown, const toolkit::Menu& model) {
  ASSERT_EQ(labels(shown), test::titles(model));
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].separator) continue;
    const auto& item = *std::get<toolkit::ItemPtr>(model[i]);
    SCOPED_TRACE(item.title());
    EXPECT_EQ(shown[i].sensitive, item.has_handler() || item.has_submenu());
    EXPECT_EQ(shown[i].checked, item.state());
    EXPECT_EQ(shown[i].opens_submenu, item.has_submenu());
  }
}

// The first item of a submenu, whose showing tells that the submenu is open.
std::optional<std::string> first_title(const toolkit::Menu& entries) {
  for (const auto& entry : entries) {
    if (auto* item = std::get_if<toolkit::ItemPtr>(&entry)) return (*item)->title();
  }
  return std::nullopt;
}

// What the tray shows is the model that the application handed to the toolkit, at every
// level; the model's layout is menu_test's to check.
TEST_F(Menu, ShowsTheModelAtEveryLevel) {
  const toolkit::Menu model = app().menu();
  ASSERT_NO_FATAL_FAILURE(open_status_menu());
  auto top = menu_with("Quit");
  ASSERT_TRUE(top);
  expect_shown_as_in(*top, model);
  for (const auto& entry : model) {
    const auto* item = std::get_if<toolkit::ItemPtr>(&entry);
    if (!item || !(*item)->has_submenu()) continue;
    SCOPED_TRACE((*item)->title());
    const toolkit::Menu entries = (*item)->entries();
    const auto first = first_title(entries);
    if (!first) continue;  // an empty submenu shows nothing to wait for
    ASSERT_NO_FATAL_FAILURE(hover_shown((*item)->title(), *first));
    auto shown = menu_with(*first);
    ASSERT_TRUE(shown);
    expect_shown_as_in(*shown, entries);
  }
}

TEST_F(Menu, ShowsASkillsHotkeyAsItsKeyEquivalent) {
  ASSERT_NO_FATAL_FAILURE(open_submenu("Email", "Reply to an e-mail"));
  const auto reply = *shown_item("Reply to an e-mail");
  const std::string shown_keys = toolkit::call_on_gui([&] {
    gchar* label =
        gtk_accelerator_get_label(reply.key, static_cast<GdkModifierType>(reply.modifiers));
    std::string text = label;
    g_free(label);
    return text;
  });
  EXPECT_EQ(shown_keys, "Shift+Ctrl+Super+K");
  EXPECT_EQ(shown_item("Proofread")->key, 0u) << "no hotkey, no key equivalent";
}

// --- The sound switch --------------------------------------------------------------------

TEST_F(Sound, TwoClicksBringItBackAndWhileOffNotificationsAskForSilence) {
  for (bool expected : {false, true}) {
    SCOPED_TRACE(expected ? "second click" : "first click");
    ASSERT_NO_FATAL_FAILURE(open_submenu("Preferences", "Notification sound"));
    ASSERT_NO_FATAL_FAILURE(click_shown("Notification sound"));
    ASSERT_TRUE(eventually([&] { return app().sound_on == expected; }));

    ASSERT_NO_FATAL_FAILURE(open_submenu("Preferences", "Notification sound"));
    EXPECT_EQ(shown_item("Notification sound")->checked, expected);
    const size_t before = desktop::notify_calls().size();
    ASSERT_NO_FATAL_FAILURE(click_shown("Configure Hotkeys"));
    auto call = next_notify_call(before);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->summary, "Placeholder for settings menu");
    EXPECT_EQ(call->body, "Coming soon");
    auto hint = call->hints.find("suppress-sound");
    EXPECT_EQ(hint == call->hints.end() ? "none" : hint->second,
              expected ? "none" : "boolean true");
  }
}

// --- The memory window --------------------------------------------------------------------

// Opens "View/edit" from the tray and waits for the window; none when it did not show.
std::optional<test::gtk_probe::ShownWindow> open_memory_window() {
  open_submenu("memorize", "View/edit");
  if (::testing::Test::HasFatalFailure()) return std::nullopt;
  click_shown("View/edit");
  return shown_window("Morvi memory");
}

// Presses a button of the memory window and waits until it has gone.
void press(const test::gtk_probe::ShownWindow& shown, const std::string& label) {
  const auto* b = button(shown, label);
  ASSERT_TRUE(b) << label;
  desktop::click(b->rect.cx(), b->rect.cy());
  ASSERT_TRUE(eventually([] { return !desktop::shown_window_now("Morvi memory"); }));
}

TEST_F(MemoryWindow, SaveStoresTheTextAsLeftAndCloseLeavesTheMemory) {
  const std::string file = world().memory_folder.file("memory.txt");
  app().memory_manager->set_memory("I like tea.");

  struct Step {
    const char* what;
    std::string shown_text;   // what the window opens with
    std::string keys, typed;  // the user's edit; no keys: none
    std::string text;         // the text area before the button
    const char* button;
    std::string stored;  // the memory afterwards, on disk
    bool told;           // "Memory has been updated"
  } steps[] = {
      {"Save edited", "I like tea.", "ctrl+a", "I like green tea.", "I like green tea.", "Save",
       "I like green tea.", true},
      {"Save unchanged", "I like green tea.", "", "", "I like green tea.", "Save",
       "I like green tea.", true},
      {"Close edited", "I like green tea.", "ctrl+End", " And coffee.",
       "I like green tea. And coffee.", "Close", "I like green tea.", false},
      {"Save empty", "I like green tea.", "ctrl+a", "", "", "Save", "", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t before = desktop::notify_calls().size();
    auto shown = open_memory_window();
    ASSERT_TRUE(shown) << "the memory window did not show";
    EXPECT_EQ(shown->labels,
              std::vector<std::string>{"View/edit text below. Press save to update memory"});
    EXPECT_EQ(shown->text, step.shown_text);
    EXPECT_EQ(shown->text_area.width, 400);
    EXPECT_EQ(shown->text_area.height, 300);
    ASSERT_EQ(shown->buttons.size(), 2u);
    if (!step.keys.empty()) {
      desktop::click(shown->text_area.cx(), shown->text_area.cy());
      desktop::key(step.keys);
      if (step.typed.empty()) {
        desktop::key("BackSpace");
      } else {
        desktop::type(step.typed);
      }
      ASSERT_TRUE(eventually([&] {
        auto now = desktop::shown_window_now("Morvi memory");
        return now && now->text == step.text;
      })) << "the edit did not reach the text area";
    }
    press(*shown, step.button);

    // A marker notification after the handler: whatever the handler told comes before it.
    ASSERT_NO_FATAL_FAILURE(open_submenu("Preferences", "Configure Hotkeys"));
    ASSERT_NO_FATAL_FAILURE(click_shown("Configure Hotkeys"));
    ASSERT_TRUE(eventually([&] {
      auto all = summaries();
      return all.size() > before && all.back() == "Placeholder for settings menu";
    }));
    auto all = summaries();
    std::vector<std::string> told(all.begin() + before, all.end() - 1);
    EXPECT_EQ(told, step.told ? std::vector<std::string>{"Memory has been updated"}
                              : std::vector<std::string>{});
    EXPECT_EQ(app().memory_manager->get_memory(), step.stored);
    EXPECT_EQ(test::read_file(file), step.stored);
  }
  EXPECT_EQ(memory::MorviMemory(500, world().memory_folder.path()).get_memory(), "")
      << "a new store reads what was saved last";
}

// The X server's stacking of the screen's windows: `window` put at the bottom, and the
// window that shows on top of every other.
void lower(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XLowerWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
}

unsigned long top_window() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  unsigned long top = 0;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
  for (unsigned i = 0; i < count; ++i) {  // from the bottom up
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      top = children[i];
    }
  }
  if (children) XFree(children);
  XCloseDisplay(display);
  return top;
}

TEST_F(MemoryWindow, ViewEditWhileTheWindowIsOpenBringsThatWindowToTheFront) {
  app().memory_manager->set_memory("I like tea.");
  auto shown = open_memory_window();
  ASSERT_TRUE(shown) << "the memory window did not show";
  const auto window = desktop::shown_window_titled("Morvi memory");
  ASSERT_TRUE(window);
  ASSERT_NO_FATAL_FAILURE(lower(*window));
  ASSERT_TRUE(eventually([&] { return top_window() != *window; }));

  ASSERT_NO_FATAL_FAILURE(open_submenu("memorize", "View/edit"));
  ASSERT_NO_FATAL_FAILURE(click_shown("View/edit"));
  EXPECT_TRUE(eventually([&] { return top_window() == *window; }))
      << "the window stays behind, or a second one covers it";
  const int memory_windows = toolkit::call_on_gui([] {
    int count = 0;
    GList* tops = gtk_window_list_toplevels();
    for (GList* top = tops; top; top = top->next) {
      auto* gtk_window = GTK_WINDOW(top->data);
      const char* title = gtk_window_get_title(gtk_window);
      if (title && std::string(title) == "Morvi memory" &&
          gtk_widget_get_visible(GTK_WIDGET(gtk_window))) {
        ++count;
      }
    }
    g_list_free(tops);
    return count;
  });
  EXPECT_EQ(memory_windows, 1);
  press(*shown, "Close");
}

TEST_F(MemoryWindow, ResetMemoryEmptiesTheStoreAtOnceAndTells) {
  app().memory_manager->set_memory("Ann likes tea.");
  const size_t before = desktop::notify_calls().size();
  ASSERT_NO_FATAL_FAILURE(open_submenu("memorize", "Reset memory"));
  ASSERT_NO_FATAL_FAILURE(click_shown("Reset memory"));
  auto call = next_notify_call(before);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->summary, "Memory has been reset");
  EXPECT_EQ(call->body, "");
  EXPECT_EQ(test::read_file(world().memory_folder.file("memory.txt")), "");
}

// --- The update item ----------------------------------------------------------------------

TEST_F(UpdateItem, FollowsTheHourlyCheckAndChoosingItOpensTheDownloadPageAndQuits) {
  const size_t before = desktop::notify_calls().size();
  world().release("99.0.0");
  ASSERT_TRUE(eventually([&] {
    auto all = summaries();
    return all.size() > before && all.back() == "New version available";
  })) << "no notification of the new version";
  EXPECT_EQ(desktop::notify_calls().back().body, "Click menu to upgrade");

  ASSERT_NO_FATAL_FAILURE(open_status_menu());
  ASSERT_TRUE(eventually([] {
    auto item = shown_item("Update to Morvi v 99.0.0");
    return item && item->sensitive;
  })) << "the open menu does not show the update";
  ASSERT_NO_FATAL_FAILURE(click_shown("Update to Morvi v 99.0.0"));
  ASSERT_TRUE(eventually([] { return desktop::event_loop_ended(); })) << "the application goes on";
  auto opened = world().standins.calls("xdg-open");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].argv,
            (std::vector<std::string>{"xdg-open", "https://downloads.morvi.test/99.0.0"}));
}

}  // namespace
}  // namespace morvi

int main(int argc, char** argv) {
  using namespace morvi;
  const int status = test::desktop::run_tests_beside_event_loop(argc, argv, []() -> toolkit::App& {
    toolkit::install_desktop_notifications("Morvi");
    auto& world = morvi::world();
    world.app =
        new MorviFrontend(world.services(), {{"app_version", "1.2.3"}}, Json::parse(hierarchy));
    world.app->setup("Morvi", "res/morvi.icns", world.app->get_menu());
    return *world.app;
  });
  world().server.reset();
  return status;
}
