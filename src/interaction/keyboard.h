#pragma once
// Acting on the front application (the one with the keyboard focus): copying the
// highlighted text with the copy shortcut, pasting results through the clipboard, and
// arrow and newline keystrokes.

#include <functional>
#include <memory>
#include <string>

#include "platform/x11/clipboard.h"
#include "platform/x11/keysynth.h"

namespace morvi::keyboard {

// Begins watching the clipboard and returns the wait for a client to take it: true as soon
// as one has since the watch began, false when the seconds pass without.
using ClipboardWait = std::function<bool(double seconds)>;

// What a KeyManager stands on. The defaults are this platform's; tests swap in a
// recording keyboard, a scripted clipboard, a sleep that only records, or the pbcopy form
// of rich text. With all of them swapped a KeyManager never opens the display.
struct Platform {
  std::unique_ptr<keysynth::Keyboard> keyboard;  // none: a keysynth::Controller on $DISPLAY
  std::function<ClipboardWait()> watch_clipboard = nullptr;  // none: a clipboard::OwnerWatch
  std::function<std::string()> get_text = clipboard::get_text;
  std::function<void(const std::string&)> put_text = clipboard::put_text;
  std::function<void(const std::string&)> put_rich_text = clipboard::put_rich_text;
  std::function<void(double seconds)> sleep;  // none: clock::sleep_seconds
};

// Manage keyboard actions. Errors of the synthesiser, the clipboard or pbcopy pass to the
// caller at the failing step; nothing is retried or undone. Not for overlapping use.
class KeyManager {
 public:
  KeyManager();  // a controller on $DISPLAY; sends no keystroke
  explicit KeyManager(Platform platform);

  // Command-C / Command-V, 0.5 s, then release_modifier_keys.
  void press_copy();
  void press_paste();
  // A tap and 0.2 s.
  void press_right();
  void press_left();
  void press_up();
  void press_newline();
  // Releases Command, Shift, Control, "v", "c", whether they are down or not.
  void release_modifier_keys();

  // The highlighted text as the copy shortcut leaves it on the clipboard, without White_Space
  // and U+001C..U+001F at its ends. Command-C, then up to 0.5 s for the front application
  // to take the clipboard, then release_modifier_keys. When it has not taken it (nothing
  // highlighted, or it ignores the shortcut), the empty text: the clipboard's earlier
  // content was never chosen, and it stays where it is.
  std::string copy_highlighted();
  // Pastes the text; it stays on the clipboard.
  void type(const std::string& text);
  // Pastes an RTF document as rich text (other text as plain text); it stays on the
  // clipboard. When the rich-text form fails nothing is pasted.
  void type_rtf(const std::string& rtf_content);

  std::unique_ptr<keysynth::Keyboard> keyboard_controller;

 private:
  void shortcut(char32_t letter, const std::function<void()>& wait);
  void tap_and_wait(keysynth::Key key);

  std::function<ClipboardWait()> watch_clipboard_;
  std::function<std::string()> get_text_;
  std::function<void(const std::string&)> put_text_;
  std::function<void(const std::string&)> put_rich_text_;
  std::function<void(double)> sleep_;
};

}  // namespace morvi::keyboard
