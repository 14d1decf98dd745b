#include "support/desktop/user.h"

#include <gtest/gtest.h>

#include "platform/toolkit/toolkit.h"
#include "support/desktop/event_loop.h"

namespace morvi::test::desktop {

namespace probe = gtk_probe;

Rect own_tray_icon() {
  std::optional<Rect> icon;
  EXPECT_TRUE(eventually([&] { return (icon = tray_icon(own_wm_class())).has_value(); }))
      << "the status icon never showed in the tray";
  return icon.value_or(Rect{});
}

std::vector<probe::ShownMenu> open_menus() {
  return toolkit::call_on_gui([] { return probe::open_menus(); });
}

std::optional<probe::ShownMenu> menu_with(const std::string& label) {
  for (auto& menu : open_menus()) {
    for (auto& item : menu) {
      if (item.label == label) return menu;
    }
  }
  return std::nullopt;
}

std::optional<probe::ShownItem> shown_item(const std::string& label) {
  if (auto menu = menu_with(label)) {
    for (auto& item : *menu) {
      if (item.label == label) return item;
    }
  }
  return std::nullopt;
}

std::string labels(const probe::ShownMenu& menu) {
  std::string out;
  for (const auto& item : menu) {
    if (!out.empty()) out += "|";
    out += item.separator ? "-" : item.label;
  }
  return out;
}

void open_status_menu(int button) {
  // The menu opening is what tells that the click arrived. A click while the menu is on
  // its way would close it again, so each try waits a good while and clicks only while no
  // menu shows.
  const auto top_menu_shows = [] { return menu_with("Quit").has_value(); };
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (open_menus().empty()) {
      const auto icon = own_tray_icon();
      if (::testing::Test::HasFatalFailure()) return;
      click(icon.cx(), icon.cy(), button);
    }
    if (eventually(top_menu_shows, std::chrono::seconds(5))) return;
  }
  FAIL() << "the menu did not open";
}

void close_menus() {
  // One Escape closes one menu; one pressed while a menu still takes the keyboard is lost,
  // so they are pressed again while menus show.
  ASSERT_TRUE(eventually([] {
    const size_t shown = open_menus().size();
    if (shown == 0) return true;
    for (size_t i = 0; i < shown; ++i) key("Escape");
    return eventually([] { return open_menus().empty(); }, std::chrono::seconds(3));
  })) << "the menus stay open";
}

void close_own_windows() {
  if (event_loop_ended()) return;  // nothing shows, and nothing would answer
  // A modal window's loop keeps running until the window has gone; the menu closes first,
  // as it holds the keyboard and the pointer.
  close_menus();
  const bool closed =
      eventually([] { return toolkit::call_on_gui([] { return probe::close_windows(); }) == 0; },
                 std::chrono::seconds(20));
  EXPECT_TRUE(closed) << "a window of the test stays open";
}

void click_shown(const std::string& label) {
  std::optional<probe::ShownItem> item;
  ASSERT_TRUE(eventually([&] { return (item = shown_item(label)).has_value(); })) << label;
  click(item->rect.cx(), item->rect.cy());
}

void hover_shown(const std::string& label, const std::string& inside) {
  std::optional<probe::ShownItem> item;
  ASSERT_TRUE(eventually([&] { return (item = shown_item(label)).has_value(); })) << label;
  // A menu ignores the pointer for a while when it comes from an open sibling submenu, as
  // if heading there: it rests on the item again now and then until the submenu opens.
  int polls = 0;
  ASSERT_TRUE(eventually([&] {
    const int step = polls++;
    if (step % 10 == 0) move_pointer(item->rect.cx() + (step % 20 ? 2 : -2), item->rect.cy());
    return shown_item(inside).has_value();
  })) << label
      << " did not open";
}

std::optional<probe::ShownWindow> shown_window_now(const std::string& title) {
  return toolkit::call_on_gui([&] { return probe::window_titled(title); });
}

std::optional<probe::ShownWindow> shown_window(const std::string& title) {
  std::optional<probe::ShownWindow> window;
  eventually([&] { return (window = shown_window_now(title)).has_value(); });
  return window;
}

const probe::ShownButton* button(const probe::ShownWindow& window, const std::string& label) {
  for (const auto& b : window.buttons) {
    if (b.label == label) return &b;
  }
  return nullptr;
}

void edit_text(const probe::ShownWindow& shown, const std::string& keys, const std::string& typed,
               const std::string& expected) {
  click(shown.text_area.cx(), shown.text_area.cy());
  key(keys);
  if (!typed.empty()) type(typed);
  const std::string title = shown.title;
  ASSERT_TRUE(eventually([&] {
    auto now = shown_window_now(title);
    return now && now->text == expected;
  })) << "typing did not reach the text area";
}

}  // namespace morvi::test::desktop
