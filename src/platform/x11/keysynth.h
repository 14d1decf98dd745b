#pragma once
// Synthesised keystrokes in the window that has the keyboard focus, on XTest.
//
// "Command" is Control here, so that Command-C and Command-V are the copy and paste
// shortcuts of X11 applications. Events carry only the controller's own modifiers: before
// each press, keys that are down but were not pressed by the controller (the user still
// holding a hotkey's Shift+Super+K, say) are released logically with XTest releases. That
// also ends the hotkey listener's grab, which lasts while its key is down and would take
// every key event away from the focused window. They are not pressed again afterwards:
// the user is letting go of them, and a second press would leave them logically stuck
// once the physical key is up. Keys are looked up in the keyboard map as it is now.

#include <memory>
#include <string>
#include <variant>

#include "platform/errors.h"

namespace morvi::keysynth {

enum class Named { command, shift, control, right, left, up, enter };

// A named key, or the key that types a character ("\n" types Return).
class Key {
 public:
  // Implicit, so that a key reads as its name or its character: press(Named::command).
  Key(Named named) : value_(named) {}
  Key(char32_t character) : value_(character) {}
  bool is_named() const { return std::holds_alternative<Named>(value_); }
  Named named() const { return std::get<Named>(value_); }
  char32_t character() const { return std::get<char32_t>(value_); }
  std::string name() const;  // "Command", "Right", "c", "\\n", "U+4E2D"
  bool operator==(const Key&) const = default;

 private:
  std::variant<Named, char32_t> value_;
};

// No display, no XTest, or a character that no key of the keyboard map types.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// What the keystroke manager presses keys through. A release is sent whether or not the
// key is down; a tap is a press and then the release of the same key.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  virtual void press(Key key) = 0;
  virtual void release(Key key) = 0;
  void tap(Key key) {
    press(key);
    release(key);
  }
};

// The real synthesiser: its own display connection, one event at a time, each one
// handled by the server before the call returns. A key sent after a hotkey press waits
// until the server has taken the listener's end of the keyboard grab (x11/fence.h). Used
// by one thread at a time. On a display without XTest it is made all the same and each
// press and release throws Error: keystrokes that are not allowed yet must not keep the
// application from starting.
class Controller final : public Keyboard {
 public:
  // Empty: $DISPLAY. Throws Error when the display cannot be opened.
  explicit Controller(const std::string& display_name = "");
  ~Controller() override;

  void press(Key key) override;
  void release(Key key) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether keystrokes can be synthesised on the display (empty name: $DISPLAY): it can be
// opened and offers XTest. Opens a connection of its own for the question.
bool available(const std::string& display_name = "");

}  // namespace morvi::keysynth
