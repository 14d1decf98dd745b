#pragma once
// Global hotkeys: a listener that grabs key combinations on the X server for the whole
// desktop and runs a handler for each press, whichever window has the keyboard focus.
//
// Notation of a hotkey text: the modifiers `<ctrl>`, `<shift>`, `<alt>` and `<cmd>`
// (Super on X11), each at most once and in any order, joined by "+" and ending in exactly
// one character: "<ctrl>+<shift>+<cmd>+k", "<alt>+1", "<ctrl>+;". The character names
// its key on the keyboard map as it is (after a change of layout, the key it is on then)
// and says nothing about Shift: letters are case-insensitive ("<ctrl>+K" is "<ctrl>+k"),
// and on a US keyboard "<ctrl>+!" is "<ctrl>+1"; Shift belongs to a combination only
// where `<shift>` is written. "+" joins the pieces and cannot be the key.
//
// A hotkey holds at least one of `<ctrl>`, `<alt>` and `<cmd>` (a key alone, or with
// Shift, is typing), and is neither of the shortcuts that the keystrokes send, Ctrl+C and
// Ctrl+V. Any other text is refused: an unknown modifier (modifier names are lower case),
// no key, more than one key, a repeated modifier, an empty piece, a character that no key
// of the keyboard types on its first two levels. A refused text is logged at error level
// with the reason and grabs nothing; the other texts work.
//
// Texts that name the same combination ("<ctrl>+<shift>+k", "<shift>+<ctrl>+K") are one
// hotkey, and the handler of the later one in the map runs for it.
//
// Thread contract: the constructor, start, join and the destructor are called by the
// listener's owner, one at a time; stop may be called from any thread, handlers included.
// Handlers run one at a time on the listener's own thread.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvi::hotkeys {

using Handler = std::function<void()>;
// Hotkey texts and their handlers, in insertion order.
using HotkeyMap = std::vector<std::pair<std::string, Handler>>;

// While it runs, a press of a combination runs its handler. The keyboard grab that the
// press started is ended before the handler's first keystroke (keysynth) reaches the
// server, so the handler's keystrokes (a copy shortcut while the user still holds the
// combination) reach the focused window. A
// combination held down runs its handler once: the repeats of its key are not presses.
// Presses that arrive while a handler runs are dropped, not run afterwards. A handler
// that throws is logged at error level and the listener goes on. A combination that
// another client has grabbed is logged at error level when the listener starts and does
// nothing; the others work. When the keyboard map changes, every combination is grabbed
// again on the new map.
class Listener {
 public:
  // Reads every text, against the keyboard map of its own connection to $DISPLAY, and
  // logs each one it refuses. Throws std::runtime_error without a display.
  explicit Listener(HotkeyMap map);
  // Stops the listener, waits for its thread and releases every grab.
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Grabs the combinations, then listens on a thread of its own. Does nothing a second
  // time, or once stopped.
  void start();
  // Returns once the listener's thread has ended (at once when it never started).
  void join();
  // Ends the listening soon: at once when it waits for a press, after the handler when one
  // runs. Also before start, and more than once.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvi::hotkeys
