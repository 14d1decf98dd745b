// get_menu: the skill hierarchy as one submenu per category, framed by the fixed entries,
// and the hourly update check started once the menu stands.

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "Morvi/frontend.h"
#include "Morvi/menu.h"
#include "Morvi/skill_record.h"
#include "platform/log.h"
#include "platform/unicode.h"

namespace morvi {
namespace {

using toolkit::ItemPtr;
using toolkit::Menu;
using toolkit::MenuItem;
using toolkit::Separator;

const std::vector<std::string> llm_list = {"OpenAI"};

[[noreturn]] void not_skill_records(const std::string& category, const std::string& why) {
  throw menu::Error("The category \"" + category + "\" does not hold skill records: " + why);
}

// A text entry of a skill record; none when the key is missing or null.
std::optional<std::string> text_entry(const Json& record, const char* key,
                                      const std::string& category) {
  auto found = record.find(key);
  if (found != record.end() && !found->is_null() && !found->is_string()) {
    not_skill_records(category, std::string(key) + " is not a text");
  }
  return skill_entry(record, key);
}

// The last character of a hotkey text such as "<ctrl>+<shift>+<cmd>+k".
std::string last_character(const std::string& hotkey) {
  const std::u32string characters = unicode::decode_utf8(hotkey);
  if (characters.empty()) return "";
  return unicode::encode_utf8(characters.substr(characters.size() - 1));
}

}  // namespace

std::string menu::app_version_text(const devinfo::Record& user_data) {
  auto found = user_data.find("app_version");
  if (found == user_data.end() || found->is_null()) return "None";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

Menu MorviFrontend::get_menu() {
  Menu menu;

  Menu engines;
  for (const auto& name : llm_list) {
    auto item = MenuItem::make(name, menu::handler(this, &MorviFrontend::llm_callback));
    if (name == "OpenAI") item->set_state(true);
    engines.push_back(item);
  }
  menu.push_back(MenuItem::submenu("Switch AI engine", std::move(engines)));
  menu.push_back(Separator{});

  if (!skill_hierarchy) throw menu::Error("There is no skill hierarchy to build the menu from");
  if (!skill_hierarchy->is_object()) throw menu::Error("The skill hierarchy is not an object");
  std::vector<std::pair<std::string, Menu>> categories;
  for (const auto& [category, skills] : skill_hierarchy->items()) {
    if (!skills.is_array()) not_skill_records(category, "not a list");
    Menu items;
    for (const Json& skill : skills) {
      if (!skill.is_object()) not_skill_records(category, "an entry is not a record");
      // A record without a name shows it as the request road writes it: "None".
      auto name = text_form(text_entry(skill, "name", category));
      auto item =
          MenuItem::make(name, menu::handler(this, &MorviFrontend::skill_click_callback),
                         last_character(text_entry(skill, "hotkey", category).value_or("")));
      item->set_modifier_mask(toolkit::command_key_mask | toolkit::control_key_mask |
                              toolkit::shift_key_mask);
      item->set_value("sid", text_entry(skill, "sid", category));
      items.push_back(item);
    }
    categories.emplace_back(category, std::move(items));
  }
  for (auto& [category, items] : categories) {
    if (unicode::equal_ignoring_case(category, "memorize")) {
      items.push_back(Separator{});
      items.push_back(
          MenuItem::make("View/edit", menu::handler(this, &MorviFrontend::view_memoryx_callback)));
      items.push_back(MenuItem::make("Reset memory",
                                     menu::handler(this, &MorviFrontend::reset_memoryx_callback)));
      break;
    }
  }
  for (auto& [category, items] : categories) {
    menu.push_back(MenuItem::submenu(category, std::move(items)));
  }
  menu.push_back(Separator{});

  auto [needs_update, update_copy] = services_.update_menu_copy(false);
  ItemPtr update_status_menu = MenuItem::make(
      update_copy,
      needs_update ? menu::handler(this, &MorviFrontend::update_app_callback) : toolkit::Handler());
  menu.push_back(update_status_menu);
  menu.push_back(Separator{});

  menu.push_back(MenuItem::make("How to use",
                                menu::handler(this, &MorviFrontend::new_user_onboarding_callback)));
  menu.push_back(
      MenuItem::make("Send Feedback", menu::handler(this, &MorviFrontend::feedback_callback)));

  auto pref_mute_sound =
      MenuItem::make("Notification sound", menu::handler(this, &MorviFrontend::mute_callback));
  pref_mute_sound->set_state(sound_on);
  auto pref_hotkeys = MenuItem::make("Configure Hotkeys",
                                     menu::handler(this, &MorviFrontend::preferences_callback));
  menu.push_back(MenuItem::submenu("Preferences", {pref_hotkeys, pref_mute_sound}));

  menu.push_back(MenuItem::make("About Morvi v" + menu::app_version_text(user_data),
                                menu::handler(this, &MorviFrontend::about_callback)));
  menu.push_back(Separator{});

  // Last, so that a menu that cannot be built leaves no thread behind. An error that ends
  // the check ends its thread alone.
  spawn([this, update_status_menu] {
    try {
      hourly_update_task(update_status_menu);
    } catch (const std::exception& e) {
      log::error("Hourly update check ended: %s", e.what());
    } catch (...) {
      log::error("Hourly update check ended: unknown error");
    }
  });
  return menu;
}

}  // namespace morvi
