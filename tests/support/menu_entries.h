#pragma once
// Entries of a toolkit menu model found by their titles: a test names the entry it works
// with and leaves the menu's layout to the one test that owns it.

#include <string>
#include <vector>

#include "platform/toolkit/toolkit.h"

namespace morvi::test {

// The first item of this title, depth first: at the top level or inside a submenu; null
// when there is none.
toolkit::ItemPtr find_entry(const toolkit::Menu& menu, const std::string& title);

// The item at this path of titles ({"Email", "Reply"}: "Reply" in the submenu "Email");
// throws std::invalid_argument when there is none.
toolkit::ItemPtr entry_at(const toolkit::Menu& menu, const std::vector<std::string>& path);

// "First|-|Email|Quit": the titles in order, "-" for a separator.
std::string titles(const toolkit::Menu& menu);

// The keys that walk the menu, its first entry highlighted (as Home leaves it), to the item
// at this path: "Down" past each entry the keyboard stops at on the way (it passes over
// separators and dimmed items), "Right" into a submenu, which opens on its first entry.
// Throws std::invalid_argument when there is no such item.
std::vector<std::string> keys_to(const toolkit::Menu& menu, const std::vector<std::string>& path);

}  // namespace morvi::test
