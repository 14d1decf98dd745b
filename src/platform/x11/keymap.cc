#include "platform/x11/keymap.h"

#include <X11/XKBlib.h>

namespace morvi::x11 {

KeySym character_keysym(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  return 0x1000000 + c;
}

std::optional<KeyPlace> find_key(Display* display, KeySym sym) {
  KeyCode code = XKeysymToKeycode(display, sym);
  if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) == sym) return KeyPlace{code, false};
  if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 1) == sym) return KeyPlace{code, true};
  return std::nullopt;
}

}  // namespace morvi::x11
