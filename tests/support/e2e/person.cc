#include "support/e2e/person.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "Morvi/frontend.h"
#include "platform/process.h"
#include "support/desktop/windows.h"
#include "support/eventually.h"
#include "support/menu_entries.h"
#include "support/temp_dir.h"
#include "support/x11/peers.h"

namespace morvi::test::e2e {
namespace {

using desktop::tool;

std::vector<std::string> split_on_plus(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t plus; (plus = text.find('+', start)) != std::string::npos; start = plus + 1) {
    pieces.push_back(text.substr(start, plus - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

void xdotool(const std::string& command, const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", command, "--delay", "60"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  tool(argv);
}

// Whether RGB pixels hold more than one colour.
bool more_than_one_colour(const std::string& rgb) {
  for (size_t i = 3; i + 3 <= rgb.size(); i += 3) {
    if (rgb.compare(i, 3, rgb, 0, 3) != 0) return true;
  }
  return false;
}

// The menus a program of this WM_CLASS shows: its override-redirect windows on screen (its
// tray icon and its dialogs are windows of the ordinary kind).
std::vector<std::string> open_menus(const std::string& wm_class) {
  auto found = process::run({"xdotool", "search", "--onlyvisible", "--classname", wm_class});
  std::istringstream ids(found.out);
  std::vector<std::string> menus;
  for (std::string id; ids >> id;) {
    auto info = process::run({"xwininfo", "-id", id});
    if (info.out.find("Override Redirect State: yes") != std::string::npos) menus.push_back(id);
  }
  return menus;
}

// Whether a shown menu has an entry highlighted: the theme draws it in a colour, and
// nothing else of a menu is coloured.
bool has_highlight(const std::string& menu_window) {
  auto picture = process::run({"import", "-window", menu_window, "-depth", "8", "rgb:-"});
  const std::string& rgb = picture.out;
  if (picture.exit_status != 0) return false;
  for (size_t i = 0; i + 3 <= rgb.size(); i += 3) {
    const auto [lo, hi] =
        std::minmax({static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                     static_cast<unsigned char>(rgb[i + 2])});
    if (hi - lo >= 80) return true;
  }
  return false;
}

// The bottom left corner, where nothing of the private desktop shows.
void move_pointer_aside() {
  std::istringstream size(tool({"xdotool", "getdisplaygeometry"}));
  int width = 0, height = 0;
  size >> width >> height;
  desktop::move_pointer(0, height - 1);
}

// A body as a server that reads markup shows it: the escapes of g_markup_escape_text
// undone.
std::string markup_to_text(const std::string& markup) {
  static const std::pair<const char*, char> escapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string text;
  for (size_t i = 0; i < markup.size();) {
    bool undone = false;
    for (const auto& [escape, character] : escapes) {
      if (markup.compare(i, std::strlen(escape), escape) == 0) {
        text += character;
        i += std::strlen(escape);
        undone = true;
        break;
      }
    }
    if (!undone) text += markup[i++];
  }
  return text;
}

// A hotkey text as xdotool's key names, modifiers first.
std::vector<std::string> hotkey_keys(const std::string& hotkey) {
  std::vector<std::string> keys;
  for (const std::string& piece : split_on_plus(hotkey)) {
    if (piece == "<ctrl>") {
      keys.push_back("ctrl");
    } else if (piece == "<shift>") {
      keys.push_back("shift");
    } else if (piece == "<alt>") {
      keys.push_back("alt");
    } else if (piece == "<cmd>") {
      keys.push_back("super");
    } else if (piece.size() == 1) {
      keys.push_back(piece);
    } else {
      throw std::invalid_argument("not a hotkey: " + hotkey);
    }
  }
  return keys;
}

}  // namespace

void press_hotkey(const std::string& hotkey) {
  std::vector<std::string> keys = hotkey_keys(hotkey);
  xdotool("keydown", keys);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::reverse(keys.begin(), keys.end());
  xdotool("keyup", keys);
}

// --- The status icon ------------------------------------------------------------------

StatusIcon::StatusIcon(const std::string& wm_class) : wm_class_(wm_class) {
  if (!eventually([&] { return desktop::tray_icon(wm_class_).has_value(); },
                  std::chrono::seconds(60))) {
    throw std::runtime_error("no status icon of " + wm_class + " in the tray");
  }
}

Rect StatusIcon::where() const {
  if (auto icon = desktop::tray_icon(wm_class_)) return *icon;
  throw std::runtime_error("the status icon of " + wm_class_ + " has gone");
}

std::string StatusIcon::picture() const {
  const Rect icon = where();
  return tool({"import", "-window", "root", "-crop",
               std::to_string(icon.width) + "x" + std::to_string(icon.height) + "+" +
                   std::to_string(icon.x) + "+" + std::to_string(icon.y),
               "-depth", "8", "rgb:-"});
}

std::string StatusIcon::settled_picture() const {
  std::string last;
  const bool settled = eventually(
      [&] {
        std::string now = picture();
        // An icon not drawn yet is all one colour, the tray's.
        const bool still = more_than_one_colour(now) && now == last;
        last = std::move(now);
        if (!still) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return still;
      },
      std::chrono::seconds(30));
  if (!settled) throw std::runtime_error("the status icon is not drawn");
  return last;
}

bool StatusIcon::comes_to_show(const std::string& picture,
                               std::chrono::milliseconds timeout) const {
  return eventually([&] { return this->picture() == picture; }, timeout);
}

void StatusIcon::open_menu() const {
  move_pointer_aside();
  if (!eventually([&] { return open_menus(wm_class_).empty(); })) {
    throw std::runtime_error("a menu or tooltip stays open");
  }
  // A click can be lost while the tray is still embedding or sizing the icon. A click while
  // the menu is on its way would close it again, so each try waits a good while and
  // clicks only while no menu shows.
  std::vector<std::string> menus;
  for (int attempt = 0; attempt < 4 && menus.empty(); ++attempt) {
    if (open_menus(wm_class_).empty()) {
      const Rect icon = where();
      desktop::click(icon.cx(), icon.cy());
    }
    eventually([&] { return !(menus = open_menus(wm_class_)).empty(); }, std::chrono::seconds(5));
  }
  if (menus.empty()) throw std::runtime_error("the status menu did not open");
  // Off the icon, or its tooltip would show once the menu has closed, and off the menu,
  // which the keyboard walks.
  move_pointer_aside();
}

void StatusIcon::choose(const std::vector<std::string>& keys,
                        const std::function<void()>& before_choosing) const {
  open_menu();
  const std::vector<std::string> menus = open_menus(wm_class_);
  if (menus.empty()) throw std::runtime_error("the status menu closed again");
  // Keys pressed while the menu still maps and takes the keyboard are lost. Home highlights
  // the first entry however often it is pressed: pressed until an entry shows highlighted.
  const bool highlighted = eventually(
      [&] {
        xdotool("key", {"Home"});
        return eventually([&] { return has_highlight(menus.front()); }, std::chrono::seconds(2));
      },
      std::chrono::seconds(30));
  if (!highlighted) throw std::runtime_error("the status menu does not take the keyboard");
  if (!keys.empty()) xdotool("key", keys);
  if (before_choosing) before_choosing();
  xdotool("key", {"Return"});
  if (!eventually([&] { return open_menus(wm_class_).empty(); })) {
    throw std::runtime_error("the status menu did not close");
  }
}

namespace {

// The status menu as the application makes it of this hierarchy, by its own get_menu,
// without the hourly check; its layout is the application's to keep and menu_test's to
// check.
toolkit::Menu status_menu(const Json& hierarchy) {
  TempDir memory_folder;
  Services s;
  s.make_key_manager = [] { return std::unique_ptr<keyboard::KeyManager>(); };
  s.make_memory = [&](int size) {
    return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
  };
  s.spawn = [](std::function<void()>) {};
  s.update_menu_copy = [](bool) { return std::pair<bool, std::string>(false, "up to date"); };
  MorviFrontend app(s, {}, hierarchy);
  return app.get_menu();
}

}  // namespace

std::vector<std::string> menu_keys(const Json& hierarchy, const std::string& category,
                                   const std::string& label) {
  return keys_to(status_menu(hierarchy), {category, label});
}

Json skill_with_sid(const Json& hierarchy, const std::string& sid) {
  for (const auto& [name, skills] : hierarchy.items()) {
    for (const auto& skill : skills) {
      if (skill.value("sid", "") == sid) return skill;
    }
  }
  throw std::invalid_argument("no skill " + sid + " in the hierarchy");
}

// --- Notifications --------------------------------------------------------------------

Notifications::Notifications() : before_(desktop::notify_calls().size()) {}

std::vector<NotifyCall> Notifications::posted() const {
  auto calls = desktop::notify_calls();
  calls.erase(calls.begin(), calls.begin() + std::min(before_, calls.size()));
  for (auto& call : calls) call.body = markup_to_text(call.body);
  return calls;
}

std::vector<std::string> Notifications::titles() const {
  std::vector<std::string> titles;
  for (const auto& call : posted()) titles.push_back(call.summary);
  return titles;
}

std::optional<NotifyCall> Notifications::wait_for(const std::string& title,
                                                  std::chrono::milliseconds timeout) const {
  std::optional<NotifyCall> found;
  eventually(
      [&] {
        for (const auto& call : posted()) {
          if (call.summary == title) found = call;
        }
        return found.has_value();
      },
      timeout);
  return found;
}

void click_newest_bubble() {
  std::optional<Rect> bubbles;
  if (!eventually([&] { return (bubbles = desktop::bubble()).has_value(); })) {
    throw std::runtime_error("no bubble shows");
  }
  desktop::click(bubbles->cx(), bubbles->y + bubbles->height - 8);
}

// --- Windows --------------------------------------------------------------------------

std::optional<unsigned long> wait_for_window(const std::string& title,
                                             std::chrono::milliseconds timeout) {
  std::optional<unsigned long> window;
  eventually([&] { return (window = desktop::shown_window_titled(title)).has_value(); }, timeout);
  return window;
}

bool window_goes(unsigned long window) {
  return eventually([&] {
    auto info = process::run({"xwininfo", "-id", std::to_string(window)});
    return info.exit_status != 0 || info.out.find("IsViewable") == std::string::npos;
  });
}

void keys_in(unsigned long window, const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", std::to_string(window),
                                   "key",     "--delay",     "60"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  tool(argv);
}

void type_in(unsigned long window, const std::string& text) {
  tool({"xdotool", "windowfocus", "--sync", std::to_string(window), "type", "--delay", "30", text});
}

std::string text_in(unsigned long window) {
  // Each copy takes the clipboard afresh, with a time stamp of its own.
  const std::string before = xclip_out("TIMESTAMP");
  keys_in(window, {"ctrl+a", "ctrl+c"});
  if (!eventually([&] {
        const std::string now = xclip_out("TIMESTAMP");
        return !now.empty() && now != before;
      })) {
    throw std::runtime_error("nothing was copied from the window");
  }
  return xclip_out("UTF8_STRING");
}

void screenshot(const std::string& png_file) { tool({"import", "-window", "root", png_file}); }

}  // namespace morvi::test::e2e
