#pragma once
// Characters and the keys that type them in the keyboard map as it is now, for the
// keystroke synthesiser and the hotkey listener. Private to morvi_x11.

#include <X11/Xlib.h>

#include <optional>

namespace morvi::x11 {

// Latin-1 characters are their own keysyms; the rest of Unicode sits at 0x1000000 + code
// point.
KeySym character_keysym(char32_t c);

// Where a key sits in the keyboard map, and whether Shift selects it there.
struct KeyPlace {
  KeyCode code = 0;
  bool shifted = false;
};

// The key that has `sym` on the first or second level of the first group. A character
// further up (behind AltGr, or in another group) needs modifiers of its own, and
// taking its key for it would be a wrong key.
std::optional<KeyPlace> find_key(Display* display, KeySym sym);

}  // namespace morvi::x11
