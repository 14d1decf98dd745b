#include "platform/x11/hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/log.h"
#include "platform/unicode.h"
#include "platform/x11/connection.h"
#include "platform/x11/fence.h"
#include "platform/x11/keymap.h"
#include "platform/x11/wakeup.h"

namespace morvi::hotkeys {
namespace {

enum Modifier : unsigned { ctrl = 1, shift = 2, alt = 4, cmd = 8 };

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};
constexpr ModifierName modifier_names[] = {
    {"<ctrl>", ctrl}, {"<shift>", shift}, {"<alt>", alt}, {"<cmd>", cmd}};

constexpr unsigned modifier_bits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// A hotkey as written: its modifiers and its character.
struct Hotkey {
  std::string text;
  unsigned modifiers = 0;
  char32_t character = 0;
  Handler handler;
};

// Why a text gets no hotkey.
struct Refused {
  std::string why;
};

// A text from the backend as a log record names it: short, whatever its length.
constexpr size_t kShownTextBytes = 64;
std::string quoted(std::string_view text) {
  return "\"" + log::shown_text(text, kShownTextBytes) + "\"";
}
std::string quoted(char32_t c) { return quoted(unicode::encode_utf8(std::u32string(1, c))); }

std::vector<std::string_view> pieces_of(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (size_t from = 0;;) {
    size_t plus = text.find('+', from);
    pieces.push_back(text.substr(from, plus == std::string_view::npos ? plus : plus - from));
    if (plus == std::string_view::npos) return pieces;
    from = plus + 1;
  }
}

// The modifier that a piece names; Refused when it names none.
Modifier modifier_of(std::string_view piece) {
  for (const ModifierName& m : modifier_names) {
    if (m.name == piece) return m.modifier;
  }
  throw Refused{"unknown modifier " + quoted(piece)};
}

// Shift alone leaves a typed character: a hotkey of it would take that letter from the
// user's typing everywhere.
constexpr unsigned kCommandModifiers = ctrl | alt | cmd;

Hotkey parse(const std::string& text, Handler handler) {
  if (!unicode::is_valid_utf8(text)) throw Refused{"not UTF-8 text"};
  if (text.empty()) throw Refused{"no key"};
  std::vector<std::string_view> pieces = pieces_of(text);
  for (std::string_view piece : pieces) {
    if (piece.empty()) throw Refused{"empty piece"};
  }
  Hotkey hotkey{text, 0, 0, std::move(handler)};
  std::string_view key = pieces.back();
  pieces.pop_back();
  for (std::string_view piece : pieces) {
    if (unicode::decode_utf8(piece).size() == 1) throw Refused{"more than one key"};
    Modifier modifier = modifier_of(piece);
    if (hotkey.modifiers & modifier) throw Refused{quoted(piece) + " twice"};
    hotkey.modifiers |= modifier;
  }
  std::u32string chars = unicode::decode_utf8(key);
  if (chars.size() != 1) {
    if (key.starts_with('<') && key.ends_with('>')) {
      modifier_of(key);
      throw Refused{"no key after the modifiers"};
    }
    throw Refused{"key " + quoted(key) + " is not one character"};
  }
  if (!unicode::is_printable(chars[0])) throw Refused{"the key is not a printable character"};
  if (!(hotkey.modifiers & kCommandModifiers)) {
    throw Refused{"a hotkey needs <ctrl>, <alt> or <cmd>"};
  }
  hotkey.character = chars[0];
  return hotkey;
}

// Which X modifier bits Alt, Super and Num Lock are on the modifier map now (0: none).
struct Masks {
  unsigned alt = 0, cmd = 0, num_lock = 0;
};

Masks read_masks(Display* display) {
  XModifierKeymap* map = XGetModifierMapping(display);
  auto mask_of = [&](KeySym sym) -> unsigned {
    for (int row = 0; row < 8; ++row) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        KeyCode code = map->modifiermap[row * map->max_keypermod + k];
        if (code == 0) continue;
        for (int level = 0; level < 2; ++level) {
          if (XkbKeycodeToKeysym(display, code, 0, level) == sym) return 1u << row;
        }
      }
    }
    return 0;
  };
  Masks masks{mask_of(XK_Alt_L), mask_of(XK_Super_L), mask_of(XK_Num_Lock)};
  XFreeModifiermap(map);
  return masks;
}

// One combination to grab: a key and the exact modifier bits, and the hotkey it runs.
struct Binding {
  KeyCode code;
  unsigned mask;
  size_t hotkey;
};

// The shortcuts that the keystroke synthesiser sends, Command being Control here: copy to
// take the highlighted text, paste to deliver a result. A grab of either would take
// Morvi's own keystrokes, and the user's, away from every application. It finds their
// keys as bind_one does, and its events carry Control and no other modifier but the locks.
struct Sent {
  char32_t character;
  const char* name;
};
constexpr Sent kSentWithControl[] = {{U'c', "Ctrl+C"}, {U'v', "Ctrl+V"}};

// Why a hotkey has no combination on this keyboard ("" when it has one).
std::string bind_one(Display* display, const Masks& masks, const Hotkey& hotkey, Binding& binding) {
  KeySym sym = x11::character_keysym(hotkey.character);
  KeySym lower, upper;
  XConvertCase(sym, &lower, &upper);
  auto place = x11::find_key(display, lower);
  if (!place) place = x11::find_key(display, sym);
  if (!place) return "no key types " + quoted(hotkey.character) + " on this keyboard";
  binding.code = place->code;
  binding.mask = 0;
  if (hotkey.modifiers & ctrl) binding.mask |= ControlMask;
  if (hotkey.modifiers & shift) binding.mask |= ShiftMask;
  if (hotkey.modifiers & alt) {
    if (!masks.alt) return "no modifier of this keyboard is Alt";
    binding.mask |= masks.alt;
  }
  if (hotkey.modifiers & cmd) {
    if (!masks.cmd) return "no modifier of this keyboard is Super";
    binding.mask |= masks.cmd;
  }
  if (binding.mask == ControlMask) {
    for (const Sent& sent : kSentWithControl) {
      auto key = x11::find_key(display, x11::character_keysym(sent.character));
      if (key && key->code == binding.code)
        return std::string("Morvi sends ") + sent.name + " itself";
    }
  }
  return "";
}

}  // namespace

struct Listener::State {
  using Trouble = std::function<void(const Hotkey&, const std::string& why)>;

  explicit State(HotkeyMap map) : display(connection.get()) {
    for (auto& [text, handler] : map) {
      try {
        hotkeys.push_back(parse(text, std::move(handler)));
      } catch (const Refused& refused) {
        refuse(text, refused.why);
      }
    }
    wanted = bind([](const Hotkey& hotkey, const std::string& why) { refuse(hotkey.text, why); });
    watch_raw_keys();
    if (!wake.open()) {
      throw std::system_error(errno, std::generic_category(), "hotkeys: cannot make a pipe");
    }
  }

  // One text that cannot be a hotkey leaves the others working.
  static void refuse(const std::string& text, const std::string& why) {
    log::error("hotkeys: %s is refused: %s", quoted(text).c_str(), why.c_str());
  }

  // The combinations of the hotkeys on the keyboard map as it is now. Of two hotkeys with
  // the same combination the later one runs, in the place of the first.
  std::vector<Binding> bind(const Trouble& trouble) {
    masks = read_masks(display);
    std::vector<Binding> bindings;
    for (size_t i = 0; i < hotkeys.size(); ++i) {
      Binding binding{0, 0, i};
      std::string why = bind_one(display, masks, hotkeys[i], binding);
      if (!why.empty()) {
        trouble(hotkeys[i], why);
        continue;
      }
      auto same = std::find_if(bindings.begin(), bindings.end(), [&](const Binding& b) {
        return b.code == binding.code && b.mask == binding.mask;
      });
      if (same != bindings.end()) {
        same->hotkey = i;
      } else {
        bindings.push_back(binding);
      }
    }
    return bindings;
  }

  // A key held down repeats its press, and each repeat would start the grab and the handler
  // again. The server's raw events (XInput 2) show the keys going down and up and leave the
  // repeats out: a press is new when a raw press of its key came since the last one. Since
  // XInput 2.1 they reach us whoever holds a grab.
  void watch_raw_keys() {
    int event, error;
    int major = 2, minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &xinput, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success) {
      return;  // every press counts as new
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(display, connection.root(), &mask, 1);
    XSync(display, False);
    sees_repeats = true;
  }

  // Each combination also with Caps Lock, Num Lock and both on.
  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> variants = {0, LockMask};
    if (masks.num_lock) {
      variants.insert(variants.end(), {masks.num_lock, LockMask | masks.num_lock});
    }
    return variants;
  }

  void ungrab(const Binding& binding) {
    for (unsigned extra : lock_variants()) {
      XUngrabKey(display, binding.code, binding.mask | extra, connection.root());
    }
  }

  // A combination that some variant of cannot be grabbed is let go whole: a hotkey that
  // works only with Caps Lock on would puzzle more than one that does nothing.
  void grab(const std::vector<Binding>& bindings) {
    for (const Binding& binding : bindings) {
      std::vector<XErrorEvent> errors = connection.trap_errors([&] {
        for (unsigned extra : lock_variants()) {
          XGrabKey(display, binding.code, binding.mask | extra, connection.root(), False,
                   GrabModeAsync, GrabModeAsync);
        }
      });
      if (errors.empty()) {
        grabbed.push_back(binding);
        continue;
      }
      ungrab(binding);
      const std::string& text = hotkeys[binding.hotkey].text;
      if (errors.front().error_code == BadAccess) {
        log::error("hotkeys: \"%s\" does nothing: another client holds that combination",
                   text.c_str());
      } else {
        log::error("hotkeys: \"%s\" does nothing: %s", text.c_str(),
                   connection.error_text(errors.front()).c_str());
      }
    }
  }

  void ungrab_all() {
    for (const Binding& binding : grabbed) ungrab(binding);
    grabbed.clear();
    XSync(display, False);
  }

  void regrab() {
    ungrab_all();
    grab(bind([](const Hotkey& hotkey, const std::string& why) {
      log::error("hotkeys: \"%s\" does nothing on the new keyboard map: %s", hotkey.text.c_str(),
                 why.c_str());
    }));
  }

  const Binding* find(unsigned keycode, unsigned state) const {
    unsigned mask = state & modifier_bits & ~(LockMask | masks.num_lock);
    for (const Binding& binding : grabbed) {
      if (binding.code == keycode && binding.mask == mask) return &binding;
    }
    return nullptr;
  }

  void run() {
    while (!stopping) {
      if (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
        continue;
      }
      // Several map changes come in a burst: one new grab serves them all.
      if (map_changed) {
        map_changed = false;
        regrab();
        continue;
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    }
    ungrab_all();
  }

  void handle(XEvent& event) {
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
      if (event.xmapping.request != MappingPointer) map_changed = true;
    } else if (event.type == GenericEvent && event.xcookie.extension == xinput &&
               XGetEventData(display, &event.xcookie)) {
      auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
      if (raw->detail >= 0 && raw->detail < 256) {
        went_down[raw->detail] = event.xcookie.evtype == XI_RawKeyPress;
      }
      XFreeEventData(display, &event.xcookie);
    } else if (event.type == KeyPress) {
      press(event.xkey);
    }
  }

  // Whether a press of the key is a new one, not a repeat; once asked, its next press is not.
  bool take_new_press(unsigned keycode) {
    if (!sees_repeats) return true;
    bool is_new = went_down[keycode & 0xff];
    went_down[keycode & 0xff] = false;
    return is_new;
  }

  void press(const XKeyEvent& key) {
    const Binding* binding = find(key.keycode, key.state);
    if (!binding) return;
    // The press made the keyboard ours until the key is released: every key event, the
    // handler's copy shortcut too, would come to us instead of the focused window.
    // The handler's first keystroke waits for the server to take the ungrab: that round
    // trip overlaps the handler's own work.
    x11::fence::ungrab_keyboard(display);
    if (!take_new_press(key.keycode)) {
      x11::fence::take_down(display);
      return;
    }
    run_handler(hotkeys[binding->hotkey]);
    x11::fence::take_down(display);
    put_away_presses();
  }

  void run_handler(const Hotkey& hotkey) {
    try {
      hotkey.handler();
    } catch (const std::exception& e) {
      log::error("hotkeys: the handler of \"%s\" failed: %s", hotkey.text.c_str(), e.what());
    } catch (...) {
      log::error("hotkeys: the handler of \"%s\" failed", hotkey.text.c_str());
    }
  }

  // Presses made while the handler ran were meant for a listener that was busy; run
  // afterwards they would start requests that nobody asked for any more. The other events
  // of that time are handled in their order.
  void put_away_presses() {
    XSync(display, False);
    bool dropped = false;
    while (XEventsQueued(display, QueuedAlready) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress && find(event.xkey.keycode, event.xkey.state)) {
        take_new_press(event.xkey.keycode);
        dropped = true;
      } else {
        handle(event);
      }
    }
    if (dropped) {
      XUngrabKeyboard(display, CurrentTime);
      XFlush(display);
    }
  }

  x11::Connection connection;
  Display* display;
  std::vector<Hotkey> hotkeys;  // in the map's order
  Masks masks;
  std::vector<Binding> wanted;   // as bound at creation
  std::vector<Binding> grabbed;  // the listener thread's, once started
  bool map_changed = false;
  int xinput = -1;                    // the major opcode of XInput
  bool sees_repeats = false;          // raw key events are ours
  std::array<bool, 256> went_down{};  // by key code: a raw press since its last press
  x11::Wakeup wake;
  std::atomic<bool> stopping{false};
  bool started = false;
  std::thread thread;
};

Listener::Listener(HotkeyMap map) {
  try {
    state_ = std::make_unique<State>(std::move(map));
  } catch (const x11::Error& e) {
    throw x11::Error(std::string("hotkeys: ") + e.what());
  }
}

Listener::~Listener() {
  stop();
  join();
}

void Listener::start() {
  State& s = *state_;
  if (s.started || s.stopping) return;
  s.started = true;
  s.grab(s.wanted);
  s.thread = std::thread([&s] { s.run(); });
}

void Listener::join() {
  if (state_->thread.joinable()) state_->thread.join();
}

void Listener::stop() {
  state_->stopping = true;
  state_->wake.wake();
}

}  // namespace morvi::hotkeys
