#include "platform/x11/keysynth.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <set>

#include "platform/x11/connection.h"
#include "platform/x11/fence.h"
#include "platform/x11/keymap.h"

namespace morvi::keysynth {
namespace {

const char* named_text(Named named) {
  switch (named) {
    case Named::command:
      return "Command";
    case Named::shift:
      return "Shift";
    case Named::control:
      return "Control";
    case Named::right:
      return "Right";
    case Named::left:
      return "Left";
    case Named::up:
      return "Up";
    case Named::enter:
      return "Return";
  }
  return "?";
}

KeySym named_keysym(Named named) {
  switch (named) {
    case Named::command:
      return XK_Control_L;
    case Named::shift:
      return XK_Shift_L;
    case Named::control:
      return XK_Control_L;
    case Named::right:
      return XK_Right;
    case Named::left:
      return XK_Left;
    case Named::up:
      return XK_Up;
    case Named::enter:
      return XK_Return;
  }
  return NoSymbol;
}

KeySym character_keysym(char32_t c) { return c == U'\n' ? XK_Return : x11::character_keysym(c); }

bool has_xtest(Display* display) {
  int event_base, error_base, major, minor;
  return XTestQueryExtension(display, &event_base, &error_base, &major, &minor);
}

}  // namespace

std::string Key::name() const {
  if (is_named()) return named_text(named());
  char32_t c = character();
  if (c == U'\n') return "\\n";
  if (c >= 0x21 && c <= 0x7e) return std::string(1, static_cast<char>(c));
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

struct Controller::State {
  explicit State(const std::string& display_name)
      : connection(display_name), xtest(has_xtest(connection.get())) {}

  void require_xtest() const {
    if (!xtest) throw Error("keystrokes: the X display offers no XTest extension");
  }

  // A changed keyboard map (another layout chosen) reaches us as events, which Xlib takes
  // in as it reads them; nothing else reads this connection, so we do it before each key.
  void take_map_changes() {
    Display* d = connection.get();
    XSync(d, False);
    while (XPending(d)) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    }
  }

  // A character behind AltGr or another group would need modifiers we do not send, and
  // typing it wrong is worse than not.
  x11::KeyPlace place(Key key) {
    KeySym sym = key.is_named() ? named_keysym(key.named()) : character_keysym(key.character());
    if (auto found = x11::find_key(connection.get(), sym)) return *found;
    throw Error("no key types " + key.name() + " in the current keyboard map");
  }

  void send(KeyCode code, bool down) {
    // A hotkey's keyboard grab, ended on the listener's connection, must not take the key.
    x11::fence::pass();
    XTestFakeKeyEvent(connection.get(), code, down ? True : False, CurrentTime);
    XSync(connection.get(), False);
    if (down) {
      held.insert(code);
    } else {
      held.erase(code);
    }
  }

  // Logical releases of the keys that are down without our doing: the modifiers would
  // join our shortcut, and a hotkey's key still held keeps the hotkey listener's grab
  // active, which takes every key event away from the focused window.
  void release_foreign_keys() {
    char keys[32];
    XQueryKeymap(connection.get(), keys);
    for (int code = 8; code < 256; ++code) {
      bool down = keys[code / 8] & (1 << (code % 8));
      if (down && held.count(static_cast<KeyCode>(code)) == 0) {
        send(static_cast<KeyCode>(code), false);
      }
    }
  }

  x11::Connection connection;
  const bool xtest;
  std::set<KeyCode> held;         // pressed by us and not yet released
  std::set<char32_t> with_shift;  // characters we pressed Shift for
};

Controller::Controller(const std::string& display_name) {
  try {
    state_ = std::make_unique<State>(display_name);
  } catch (const x11::Error& e) {
    throw Error(std::string("keystrokes: ") + e.what());
  }
}

Controller::~Controller() = default;

void Controller::press(Key key) {
  state_->require_xtest();
  state_->take_map_changes();
  x11::KeyPlace place = state_->place(key);
  state_->release_foreign_keys();
  if (place.shifted) {
    state_->send(state_->place(Named::shift).code, true);
    state_->with_shift.insert(key.character());
  }
  state_->send(place.code, true);
}

void Controller::release(Key key) {
  state_->require_xtest();
  state_->take_map_changes();
  x11::KeyPlace place = state_->place(key);
  state_->send(place.code, false);
  if (!key.is_named() && state_->with_shift.erase(key.character()) != 0) {
    state_->send(state_->place(Named::shift).code, false);
  }
}

bool available(const std::string& display_name) {
  try {
    x11::Connection connection(display_name);
    return has_xtest(connection.get());
  } catch (const x11::Error&) {
    return false;
  }
}

}  // namespace morvi::keysynth
