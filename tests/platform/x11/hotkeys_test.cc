// The hotkey listener on the X server, with xdotool as the user's hands: keys pressed and
// held the way a person does, another client holding a combination, the front
// application receiving the handler's copy shortcut, and a keyboard map that changes.

// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "interaction/keyboard.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/hotkeys.h"
#include "platform/x11/keysynth.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

using hotkeys::Listener;
using test::eventually;
using Keys = std::vector<std::string>;

// The user presses the keys in order (xdotool names) and lets go of them.
void press(const Keys& keys) { test::HeldKeys held(keys); }

// Handlers that count their runs, by name.
class Runs {
 public:
  hotkeys::Handler of(const std::string& name) {
    counts_[name];
    return [this, name] {
      std::lock_guard lock(mutex_);
      ++counts_[name];
    };
  }
  int operator[](const std::string& name) const {
    std::lock_guard lock(mutex_);
    return counts_.at(name);
  }
  std::map<std::string, int> all() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

std::vector<std::string> errors(const log::Capture& capture) {
  std::vector<std::string> messages;
  for (const auto& record : capture.records()) {
    if (record.level == log::Level::error) messages.push_back(record.message);
  }
  return messages;
}

// A question to the server on a connection of the test's own.
class Probe {
 public:
  Probe() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("no X display");
  }
  ~Probe() { XCloseDisplay(display_); }
  unsigned locked_modifiers() {
    XkbStateRec state;
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return state.locked_mods;
  }
  // Whether a client could take the keyboard now: no other client has it grabbed.
  bool keyboard_is_free() {
    int result = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                               GrabModeAsync, CurrentTime);
    XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return result == GrabSuccess;
  }

 private:
  Display* display_;
};

// A lock key switched on (a tap of it) for the life of this object.
class LockOn {
 public:
  explicit LockOn(std::string key) : key_(std::move(key)) {
    process::check_run({"xdotool", "key", key_});
  }
  ~LockOn() { process::run({"xdotool", "key", key_}); }

 private:
  std::string key_;
};

TEST(HotkeyNotation, GoodTextsAreTakenWithoutAWord) {
  log::Capture capture;
  hotkeys::HotkeyMap map;
  for (const char* text :
       {"<ctrl>+<shift>+<cmd>+k", "<shift>+<cmd>+<ctrl>+K", "<alt>+1", "<ctrl>+;", "<cmd>+/",
        "<ctrl>+<", "<ctrl>+>", "<ctrl>+ ", "<ctrl>+<shift>+v", "<alt>+c", "<cmd>+v"}) {
    map.emplace_back(text, [] {});
  }
  Listener listener(map);
  listener.start();
  EXPECT_EQ(errors(capture), std::vector<std::string>{});
}

// One bad or hostile text costs its own hotkey, never the others.
TEST(HotkeyNotation, BadTextsAreRefusedOneByOneWithALogLineAndTheOthersWork) {
  struct Case {
    std::string text, logged;
  };
  const std::string huge(700 * 1024, 'x');
  // A long text as the log names it: its first 64 bytes and the count of the rest.
  auto named = [](const std::string& text) {
    return text.substr(0, 64) + "... (" + std::to_string(text.size() - 64) + " more bytes)";
  };
  const Case cases[] = {
      {"", "\"\" is refused: no key"},
      {"<ctrl>+", "\"<ctrl>+\" is refused: empty piece"},
      {"+k", "\"+k\" is refused: empty piece"},
      {"<ctrl>++k", "\"<ctrl>++k\" is refused: empty piece"},
      {"<ctrl>+<shift>", "\"<ctrl>+<shift>\" is refused: no key after the modifiers"},
      {"<meta>+k", "\"<meta>+k\" is refused: unknown modifier \"<meta>\""},
      {"<Ctrl>+k", "\"<Ctrl>+k\" is refused: unknown modifier \"<Ctrl>\""},
      {"ctrl+k", "\"ctrl+k\" is refused: unknown modifier \"ctrl\""},
      {"<ctrl> + k", "\"<ctrl> + k\" is refused: unknown modifier \"<ctrl> \""},
      {"<ctrl>+<f1>", "\"<ctrl>+<f1>\" is refused: unknown modifier \"<f1>\""},
      {"<ctrl>+<ctrl>+k", "\"<ctrl>+<ctrl>+k\" is refused: \"<ctrl>\" twice"},
      {"<ctrl>+a+b", "\"<ctrl>+a+b\" is refused: more than one key"},
      {"<ctrl>+ab", "\"<ctrl>+ab\" is refused: key \"ab\" is not one character"},
      {"<ctrl>+space", "\"<ctrl>+space\" is refused: key \"space\" is not one character"},
      {"<ctrl>+\t", "\"<ctrl>+\\t\" is refused: the key is not a printable character"},
      {"<ctrl>+\xff", "\"<ctrl>+\\xff\" is refused: not UTF-8 text"},
      {"k", "\"k\" is refused: a hotkey needs <ctrl>, <alt> or <cmd>"},
      {"<shift>+K", "\"<shift>+K\" is refused: a hotkey needs <ctrl>, <alt> or <cmd>"},
      {"<ctrl>+\x1b[2J\n",
       "\"<ctrl>+\\x1b[2J\\n\" is refused: key \"\\x1b[2J\\n\" is not one character"},
      {"<ctrl>+" + huge, "\"" + named("<ctrl>+" + huge) + "\" is refused: key \"" + named(huge) +
                             "\" is not one character"},
      {"<ctrl>+中", "\"<ctrl>+中\" is refused: no key types \"中\" on this keyboard"},
      {"<ctrl>+c", "\"<ctrl>+c\" is refused: Morvi sends Ctrl+C itself"},
      {"<ctrl>+V", "\"<ctrl>+V\" is refused: Morvi sends Ctrl+V itself"},
  };
  log::Capture capture;
  Runs runs;
  hotkeys::HotkeyMap map = {{"<ctrl>+k", runs.of("ctrl k")}};
  std::vector<std::string> logged;
  for (const Case& c : cases) {
    map.emplace_back(c.text, runs.of(c.text));
    logged.push_back("hotkeys: " + c.logged);
  }
  Listener listener(map);
  listener.start();
  press({"ctrl", "k"});
  EXPECT_TRUE(eventually([&] { return runs["ctrl k"] == 1; }));
  EXPECT_EQ(errors(capture), logged);
}

// What the user types and the shortcuts Morvi sends reach the focused window, whatever
// lock is on: a refused text grabs no variant of its combination.
TEST(HotkeyNotation, ARefusedTextTakesNoKeysFromTheFocusedWindow) {
  Runs runs;
  Listener listener({{"<ctrl>+c", runs.of("copy")},
                     {"<ctrl>+v", runs.of("paste")},
                     {"j", runs.of("j")},
                     {"<shift>+j", runs.of("J")},
                     {"<ctrl>+k", runs.of("ctrl k")}});
  listener.start();
  test::KeyRecorder recorder;
  keyboard::KeyManager keys;
  int round = 0;
  for (const Keys& locks : {Keys{}, Keys{"Caps_Lock"}, Keys{"Num_Lock"}}) {
    SCOPED_TRACE(locks.empty() ? "no lock" : locks[0]);
    std::vector<std::unique_ptr<LockOn>> on;
    for (const std::string& lock : locks) on.push_back(std::make_unique<LockOn>(lock));
    for (const Keys& user : {Keys{"ctrl", "c"}, Keys{"ctrl", "v"}, Keys{"j"}, Keys{"shift", "j"}}) {
      press(user);
    }
    keys.press_copy();
    keys.press_paste();
    press({"ctrl", "k"});  // grabbed: the window never sees it
    ASSERT_TRUE(eventually([&] { return runs["ctrl k"] == round + 1; }));
    ++round;
    std::vector<std::string> pressed;
    for (const std::string& p : test::with_prefix(recorder.reports_until_mark(), "key press ")) {
      std::string key = p.substr(0, p.find(' '));
      if (key.size() == 1) pressed.push_back(key);
    }
    EXPECT_EQ(pressed, (std::vector<std::string>{"c", "v", "j", "j", "c", "v"}));
  }
  EXPECT_EQ(runs.all(), (std::map<std::string, int>{
                            {"copy", 0}, {"paste", 0}, {"j", 0}, {"J", 0}, {"ctrl k", 3}}));
}

TEST(Hotkeys, WithoutADisplayThereIsNoListener) {
  test::ScopedEnv display("DISPLAY", ":bogus");
  try {
    Listener listener({{"<ctrl>+k", [] {}}});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "hotkeys: cannot open the X display \":bogus\"");
  }
}

TEST(Hotkeys, EachModifierAndKeyRunsItsOwnHandlerOncePerPress) {
  struct Case {
    std::string text;
    Keys keys;
  };
  const Case cases[] = {
      {"<ctrl>+k", {"ctrl", "k"}},
      {"<alt>+<shift>+k", {"alt", "shift", "k"}},
      {"<alt>+k", {"alt", "k"}},
      {"<cmd>+k", {"super", "k"}},
      {"<ctrl>+<shift>+<alt>+<cmd>+k", {"ctrl", "shift", "alt", "super", "k"}},
      {"<ctrl>+1", {"ctrl", "1"}},
      {"<ctrl>+;", {"ctrl", "semicolon"}},
  };
  Runs runs;
  hotkeys::HotkeyMap map;
  for (const Case& c : cases) map.emplace_back(c.text, runs.of(c.text));
  Listener listener(map);
  listener.start();
  std::map<std::string, int> expected = runs.all();
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      press(c.keys);
      ++expected[c.text];
      EXPECT_TRUE(eventually([&] { return runs.all() == expected; })) << c.text;
    }
  }
}

// A key held down repeats its press after a while; a person holding the combination
// has pressed it once.
TEST(Hotkeys, HoldingACombinationRunsItsHandlerOnce) {
  Runs runs;
  Listener listener({{"<ctrl>+k", runs.of("ctrl k")}, {"<ctrl>+j", runs.of("mark")}});
  listener.start();
  {
    test::HeldKeys held({"ctrl", "k"});
    ASSERT_TRUE(eventually([&] { return runs["ctrl k"] == 1; }));
    // Well past the server's delay before a key repeats (660 ms unless set otherwise).
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  }
  press({"ctrl", "j"});
  ASSERT_TRUE(eventually([&] { return runs["mark"] == 1; }));
  EXPECT_EQ(runs["ctrl k"], 1);
  press({"ctrl", "k"});
  EXPECT_TRUE(eventually([&] { return runs["ctrl k"] == 2; }));
}

TEST(Hotkeys, CapsLockAndNumLockDoNotStopACombination) {
  Runs runs;
  Listener listener({{"<ctrl>+<shift>+k", runs.of("hotkey")}});
  listener.start();
  Probe probe;
  int expected = 0;
  for (const Keys& locks : {Keys{"Caps_Lock"}, Keys{"Num_Lock"}, Keys{"Caps_Lock", "Num_Lock"}}) {
    std::vector<std::unique_ptr<LockOn>> on;
    for (const std::string& lock : locks) on.push_back(std::make_unique<LockOn>(lock));
    ASSERT_NE(probe.locked_modifiers(), 0u);
    press({"ctrl", "shift", "k"});
    ++expected;
    EXPECT_TRUE(eventually([&] { return runs["hotkey"] == expected; })) << locks.size();
  }
  EXPECT_EQ(probe.locked_modifiers(), 0u);
}

TEST(Hotkeys, ACombinationNotInTheMapRunsNothing) {
  Runs runs;
  Listener listener(
      {{"<ctrl>+<shift>+k", runs.of("ctrl shift k")}, {"<ctrl>+j", runs.of("ctrl j")}});
  listener.start();
  for (const Keys& keys : {Keys{"ctrl", "shift", "j"}, Keys{"ctrl", "k"}, Keys{"shift", "k"},
                           Keys{"k"}, Keys{"ctrl", "alt", "shift", "k"}, Keys{"ctrl", "shift", "j"},
                           Keys{"ctrl", "super", "j"}}) {
    press(keys);
  }
  // Events reach the listener in order: once this press has run, the others have been seen.
  press({"ctrl", "j"});
  ASSERT_TRUE(eventually([&] { return runs["ctrl j"] == 1; }));
  EXPECT_EQ(runs["ctrl shift k"], 0);
}

TEST(Hotkeys, TextsOfOneCombinationAreOneHotkeyAndTheLaterRuns) {
  Runs runs;
  log::Capture capture;
  Listener listener({{"<ctrl>+k", runs.of("first")},
                     {"<ctrl>+1", runs.of("one")},
                     {"<ctrl>+K", runs.of("second")},
                     {"<ctrl>+!", runs.of("bang")},  // Shift+1 on this keyboard
                     {"<shift>+<ctrl>+k", runs.of("shift first")},
                     {"<ctrl>+<shift>+K", runs.of("shift second")}});
  listener.start();
  press({"ctrl", "k"});
  press({"ctrl", "1"});
  press({"ctrl", "shift", "k"});
  std::map<std::string, int> expected = {{"first", 0}, {"one", 0},         {"second", 1},
                                         {"bang", 1},  {"shift first", 0}, {"shift second", 1}};
  EXPECT_TRUE(eventually([&] { return runs.all() == expected; }));
  EXPECT_EQ(errors(capture), std::vector<std::string>{});
}

TEST(Hotkeys, ACombinationThatAnotherClientHoldsIsLoggedAndTheOthersWork) {
  test::KeyGrab theirs("k");  // k with any modifiers
  Runs runs;
  log::Capture capture;
  Listener listener({{"<ctrl>+k", runs.of("ctrl k")}, {"<ctrl>+j", runs.of("ctrl j")}});
  listener.start();
  EXPECT_EQ(errors(capture),
            std::vector<std::string>{
                "hotkeys: \"<ctrl>+k\" does nothing: another client holds that combination"});
  press({"ctrl", "k"});
  press({"ctrl", "j"});
  ASSERT_TRUE(eventually([&] { return runs["ctrl j"] == 1; }));
  EXPECT_EQ(runs["ctrl k"], 0);
}

// The press starts a grab of the whole keyboard that lasts until its key is let go: a copy
// shortcut sent meanwhile would go to the listener, and the old clipboard text would be
// taken for the highlighted one. The listener does not wait for the end of the grab; the
// handler's first keystroke does.
TEST(Hotkeys, WhenAHandlersFirstKeystrokeIsSentTheKeyboardIsNoLongerGrabbed) {
  Probe probe;
  keysynth::Controller keys;
  std::atomic<int> free_then{-1};
  Listener listener({{"<ctrl>+<shift>+<cmd>+k", [&] {
                        keys.release(U'x');  // held by nobody: the server drops it
                        free_then = probe.keyboard_is_free();
                      }}});
  listener.start();
  test::HeldKeys held({"ctrl", "shift", "super", "k"});
  ASSERT_TRUE(eventually([&] { return free_then != -1; }));
  EXPECT_EQ(free_then, 1);
}

TEST(Hotkeys, TheHandlersCopyReachesTheFrontApplicationWhileTheUserHoldsTheCombination) {
  clipboard::put_text("the clipboard before");
  test::FrontApp front("the highlighted words");
  keyboard::KeyManager keys;
  std::promise<std::string> taken;
  Listener listener({{"<ctrl>+<shift>+<cmd>+k", [&] {
                        keys.press_copy();
                        taken.set_value(clipboard::get_text());
                      }}});
  listener.start();
  test::HeldKeys held({"ctrl", "shift", "super", "k"});
  std::future<std::string> text = taken.get_future();
  ASSERT_EQ(text.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(text.get(), "the highlighted words");
  EXPECT_EQ(front.copied(), "the highlighted words");
}

TEST(Hotkeys, AHandlerThatThrowsIsLoggedAndTheNextPressRunsAgain) {
  log::Capture capture;
  std::atomic<int> calls{0};
  Listener listener({{"<ctrl>+k", [&] {
                        ++calls;
                        if (calls == 1) throw std::runtime_error("the backend is away");
                        if (calls == 2) throw 42;
                      }}});
  listener.start();
  for (int expected = 1; expected <= 3; ++expected) {
    press({"ctrl", "k"});
    ASSERT_TRUE(eventually([&] { return calls == expected; }));
  }
  EXPECT_TRUE(eventually([&] {
    return errors(capture) ==
           std::vector<std::string>{
               "hotkeys: the handler of \"<ctrl>+k\" failed: the backend is away",
               "hotkeys: the handler of \"<ctrl>+k\" failed"};
  }));
}

TEST(Hotkeys, PressesWhileAHandlerRunsAreNotRunAfterwards) {
  std::promise<void> go;
  std::shared_future<void> may_return = go.get_future().share();
  std::atomic<int> slow{0};
  Runs runs;
  Listener listener({{"<ctrl>+k",
                      [&] {
                        if (++slow == 1) may_return.wait();
                      }},
                     {"<ctrl>+j", runs.of("ctrl j")}});
  listener.start();
  press({"ctrl", "k"});
  ASSERT_TRUE(eventually([&] { return slow == 1; }));
  for (int i = 0; i < 3; ++i) press({"ctrl", "k"});
  press({"ctrl", "j"});
  go.set_value();
  // Pressed again until it runs: a press that comes while the listener is still putting
  // the handler's presses away may be put away with them.
  ASSERT_TRUE(eventually([&] {
    press({"ctrl", "j"});
    return runs["ctrl j"] >= 1;
  }));
  EXPECT_EQ(slow, 1);
  press({"ctrl", "k"});
  EXPECT_TRUE(eventually([&] { return slow == 2; }));
}

TEST(Hotkeys, StopFromAnotherThreadEndsTheWait) {
  Listener listener({{"<ctrl>+k", [] {}}});
  listener.start();
  std::thread stopper([&] { listener.stop(); });
  listener.join();  // returns, or the test times out
  stopper.join();
  listener.stop();  // twice is harmless
  listener.join();
}

TEST(Hotkeys, AHandlerMayStopItsListener) {
  std::atomic<int> calls{0};
  Listener* self = nullptr;
  Listener listener({{"<ctrl>+k", [&] {
                        ++calls;
                        self->stop();
                      }}});
  self = &listener;
  listener.start();
  press({"ctrl", "k"});
  listener.join();
  EXPECT_EQ(calls, 1);
}

TEST(Hotkeys, AListenerStoppedBeforeItStartsNeverListens) {
  log::Capture capture;
  Listener stopped({{"<ctrl>+k", [] {}}});
  stopped.stop();
  stopped.stop();
  stopped.start();
  stopped.join();
  // It grabbed nothing: another listener has the combination.
  Runs runs;
  Listener other({{"<ctrl>+k", runs.of("other")}});
  other.start();
  press({"ctrl", "k"});
  EXPECT_TRUE(eventually([&] { return runs["other"] == 1; }));
  EXPECT_EQ(errors(capture), std::vector<std::string>{});
}

TEST(Hotkeys, AStoppedOrDestroyedListenerLeavesNoGrab) {
  log::Capture capture;
  const Keys keys = {"ctrl", "shift", "k"};
  Listener stopped({{"<ctrl>+<shift>+k", [] {}}});
  stopped.start();
  stopped.stop();
  stopped.join();
  {
    Listener destroyed({{"<ctrl>+<shift>+k", [] {}}});
    destroyed.start();
  }
  Runs runs;
  Listener next({{"<ctrl>+<shift>+k", runs.of("next")}});
  next.start();
  press(keys);
  EXPECT_TRUE(eventually([&] { return runs["next"] == 1; }));
  EXPECT_EQ(errors(capture), std::vector<std::string>{});
}

// A new layout moves the characters to other keys: the hotkey follows its character.
TEST(Hotkeys, AChangedKeyboardMapIsGrabbedAgain) {
  test::PrivateDisplay display({});  // the new layout must not outlast the test
  test::ScopedEnv on("DISPLAY", display.name());
  Runs runs;
  Listener listener({{"<ctrl>+q", runs.of("ctrl q")}, {"<ctrl>+x", runs.of("mark")}});
  listener.start();
  press({"ctrl", "q"});
  ASSERT_TRUE(eventually([&] { return runs["ctrl q"] == 1; }));
  process::check_run({"setxkbmap", "fr"});  // q and a change places
  ASSERT_TRUE(eventually([&] {
    press({"ctrl", "q"});  // xdotool finds q where it is now
    return runs["ctrl q"] >= 2;
  }));
  int mark = 0;
  auto marked = [&] {
    press({"ctrl", "x"});
    ++mark;
    return eventually([&] { return runs["mark"] == mark; });
  };
  ASSERT_TRUE(marked());
  int before = runs["ctrl q"];
  press({"ctrl", "a"});  // the key that was q
  ASSERT_TRUE(marked());
  EXPECT_EQ(runs["ctrl q"], before);
}

}  // namespace
}  // namespace morvi
