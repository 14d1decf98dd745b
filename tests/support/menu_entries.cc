/*
 * Finds entries of a menu model by title. One search goes through all levels for a single title,
 * while entry_at() and keys_to() share walk(), which follows a path one level at a time and
 * reports the index it found on each. keys_to() turns those indexes into key presses.
 */
#include "support/menu_entries.h"

#include <stdexcept>

namespace morvi::test {

using toolkit::ItemPtr;
using toolkit::Menu;
using toolkit::Separator;

ItemPtr find_entry(const Menu& menu, const std::string& title) {
  for (const auto& entry : menu) {
    if (std::holds_alternative<Separator>(entry)) continue;
    const auto& item = std::get<ItemPtr>(entry);
    // The item's own title is compared before its submenu is searched, so a submenu's heading wins
    // over an entry of the same title inside it.
    if (item->title() == title) return item;
    if (auto inner = find_entry(item->entries(), title)) return inner;
  }
  return nullptr;
}

namespace {

std::string path_text(const std::vector<std::string>& path) {
  std::string text;
  for (const auto& title : path) text += (text.empty() ? "" : " > ") + title;
  return text;
}

// Walks the path and calls on_level(menu, index of the entry) for each level.
template <typename F>
ItemPtr walk(const Menu& menu, const std::vector<std::string>& path, F on_level) {
  Menu level = menu;
  ItemPtr item;
  for (const auto& title : path) {
    item = nullptr;
    // Stops at the first match, so of equal titles on one level the first is taken and on_level
    // runs once for that level.
    for (size_t i = 0; i < level.size() && !item; ++i) {
      if (std::holds_alternative<Separator>(level[i])) continue;
      if (std::get<ItemPtr>(level[i])->title() != title) continue;
      item = std::get<ItemPtr>(level[i]);
      on_level(level, i);
    }
    if (!item) throw std::invalid_argument("no entry " + path_text(path) + " in the menu");
    level = item->entries();
  }
  if (!item) throw std::invalid_argument("an empty path names no entry");
  return item;
}

// Whether the keyboard stops at the entry: an item that can be chosen or opened.
bool selectable(const toolkit::Entry& entry) {
  if (std::holds_alternative<Separator>(entry)) return false;
  const auto& item = std::get<ItemPtr>(entry);
  return item->has_handler() || item->has_submenu();
}

}  // namespace

ItemPtr entry_at(const Menu& menu, const std::vector<std::string>& path) {
  return walk(menu, path, [](const Menu&, size_t) {});
}

std::string titles(const Menu& menu) {
  std::string out;
  for (const auto& entry : menu) {
    if (!out.empty()) out += "|";
    out += std::holds_alternative<Separator>(entry) ? "-" : std::get<ItemPtr>(entry)->title();
  }
  return out;
}

std::vector<std::string> keys_to(const Menu& menu, const std::vector<std::string>& path) {
  std::vector<std::string> keys;
  size_t depth = 0;
  const ItemPtr item = walk(menu, path, [&](const Menu& level, size_t index) {
    if (depth++ > 0) keys.push_back("Right");
    int downs = 0;
    // Counts the stops before the entry, not the entry itself. With First, a separator and Email
    // on top and Reply first inside Email, where First can be chosen, Email at index 2 gives one
    // Down, then Right opens it and Reply at index 0 adds nothing.
    for (size_t i = 0; i < index; ++i) downs += selectable(level[i]);
    keys.insert(keys.end(), downs, "Down");
  });
  // The highlight never rests on an item without handler or submenu, so the keys collected for it
  // would end on another entry.
  if (!selectable(item)) throw std::invalid_argument("the keyboard passes over " + path_text(path));
  return keys;
}

}  // namespace morvi::test
