#include "interaction/keyboard.h"

#include "platform/clock.h"
#include "platform/unicode.h"

namespace morvi::keyboard {
namespace {

using keysynth::Named;

constexpr double shortcut_wait = 0.5;
constexpr double tap_wait = 0.2;

ClipboardWait watch_owner() {
  auto watch = std::make_shared<clipboard::OwnerWatch>();
  return [watch](double seconds) { return watch->taken_within(seconds); };
}

}  // namespace

KeyManager::KeyManager() : KeyManager(Platform{}) {}

KeyManager::KeyManager(Platform platform)
    : keyboard_controller(platform.keyboard ? std::move(platform.keyboard)
                                            : std::make_unique<keysynth::Controller>()),
      watch_clipboard_(platform.watch_clipboard ? std::move(platform.watch_clipboard)
                                                : watch_owner),
      get_text_(platform.get_text ? std::move(platform.get_text) : clipboard::get_text),
      put_text_(platform.put_text ? std::move(platform.put_text) : clipboard::put_text),
      put_rich_text_(platform.put_rich_text ? std::move(platform.put_rich_text)
                                            : clipboard::put_rich_text),
      sleep_(platform.sleep ? std::move(platform.sleep) : clock::sleep_seconds) {}

void KeyManager::shortcut(char32_t letter, const std::function<void()>& wait) {
  keyboard_controller->press(Named::command);
  keyboard_controller->press(letter);
  keyboard_controller->release(letter);
  keyboard_controller->release(Named::command);
  wait();
  release_modifier_keys();
}

void KeyManager::tap_and_wait(keysynth::Key key) {
  keyboard_controller->tap(key);
  sleep_(tap_wait);
}

void KeyManager::press_copy() {
  shortcut(U'c', [this] { sleep_(shortcut_wait); });
}
void KeyManager::press_paste() {
  shortcut(U'v', [this] { sleep_(shortcut_wait); });
}
void KeyManager::press_right() { tap_and_wait(Named::right); }
void KeyManager::press_left() { tap_and_wait(Named::left); }
void KeyManager::press_up() { tap_and_wait(Named::up); }
void KeyManager::press_newline() { tap_and_wait(U'\n'); }

void KeyManager::release_modifier_keys() {
  keyboard_controller->release(Named::command);
  keyboard_controller->release(Named::shift);
  keyboard_controller->release(Named::control);
  keyboard_controller->release(U'v');
  keyboard_controller->release(U'c');
}

// Reading the clipboard whatever happened would hand on text that the user copied long
// ago (a password, say) as if it were highlighted now.
std::string KeyManager::copy_highlighted() {
  // Watching begins before the keystroke, so the application's answer cannot slip past.
  const ClipboardWait taken = watch_clipboard_();
  bool copied = false;
  shortcut(U'c', [&] { copied = taken(shortcut_wait); });
  if (!copied) return "";
  // The clipboard gives valid UTF-8 text.
  return unicode::trim(get_text_(), unicode::TrimSet::white_space_and_separators);
}

void KeyManager::type(const std::string& text) {
  put_text_(text);
  press_paste();
}

// The document is a std::string, so the check that it is text at all is the compiler's.
void KeyManager::type_rtf(const std::string& rtf_content) {
  put_rich_text_(rtf_content);
  press_paste();
}

}  // namespace morvi::keyboard
