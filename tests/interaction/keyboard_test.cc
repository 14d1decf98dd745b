// The keystroke manager: the order of its keys and waits (a recording keyboard), and its
// work on real X clients (the front application, the recording client, xclip, pbcopy's
// stand-in).

#include "interaction/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

using keyboard::KeyManager;
using test::clipboard_offers;
using test::FrontApp;
using test::KeyRecorder;
using test::with_prefix;
using test::xclip_out;

// Keys and waits in one list, as they happen.
class Steps : public keysynth::Keyboard {
 public:
  explicit Steps(std::vector<std::string>& log) : log_(log) {}
  void press(keysynth::Key key) override { log_.push_back("press " + key.name()); }
  void release(keysynth::Key key) override { log_.push_back("release " + key.name()); }

 private:
  std::vector<std::string>& log_;
};

// The wait as it was asked for, every digit of it: 0.55 must not read as 0.5.
std::string seconds_text(double seconds) {
  char text[32];
  auto end = std::to_chars(text, text + sizeof text, seconds).ptr;  // the shortest exact form
  return std::string(text, end);
}

// A key manager on a recording keyboard and a scripted selection: it never opens the
// display, which is gone while it works.
struct Recorded {
  test::ScopedEnv no_display{"DISPLAY", std::nullopt};
  std::vector<std::string> log;
  std::string selection;
  bool copies = true;  // whether the front application takes the clipboard on Command-C
  KeyManager manager{
      keyboard::Platform{.keyboard = std::make_unique<Steps>(log),
                         .watch_clipboard =
                             [this] {
                               log.push_back("watch the clipboard");
                               return [this](double s) {
                                 log.push_back("wait for the clipboard " + seconds_text(s));
                                 return copies;
                               };
                             },
                         .get_text =
                             [this] {
                               log.push_back("get text");
                               return selection;
                             },
                         .put_text =
                             [this](const std::string& text) {
                               log.push_back("put text " + text);
                               selection = text;
                             },
                         .put_rich_text =
                             [this](const std::string& document) {
                               log.push_back("put rich text " + document);
                               selection = document;
                             },
                         .sleep = [this](double s) { log.push_back("wait " + seconds_text(s)); }}};
};

const std::vector<std::string> five_releases = {"release Command", "release Shift",
                                                "release Control", "release v", "release c"};

std::vector<std::string> shortcut(const std::string& letter, const std::string& wait = "wait 0.5") {
  std::vector<std::string> steps = {"press Command", "press " + letter, "release " + letter,
                                    "release Command", wait};
  steps.insert(steps.end(), five_releases.begin(), five_releases.end());
  return steps;
}

std::vector<std::string> with(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

TEST(KeyManagerSteps, EachOperationSendsItsKeysAndWaitsInOrder) {
  struct Case {
    const char* name;
    std::function<void(KeyManager&)> run;
    std::vector<std::string> steps;
    bool copies = true;
  };
  // The watch begins before the first key; the clipboard is read only once it was taken.
  const std::vector<std::string> copy =
      with({"watch the clipboard"}, shortcut("c", "wait for the clipboard 0.5"));
  const Case cases[] = {
      {"press_copy", &KeyManager::press_copy, shortcut("c")},
      {"press_paste", &KeyManager::press_paste, shortcut("v")},
      {"press_right", &KeyManager::press_right, {"press Right", "release Right", "wait 0.2"}},
      {"press_left", &KeyManager::press_left, {"press Left", "release Left", "wait 0.2"}},
      {"press_up", &KeyManager::press_up, {"press Up", "release Up", "wait 0.2"}},
      {"press_newline", &KeyManager::press_newline, {"press \\n", "release \\n", "wait 0.2"}},
      {"release_modifier_keys", &KeyManager::release_modifier_keys, five_releases},
      {"copy_highlighted", [](KeyManager& m) { m.copy_highlighted(); }, with(copy, {"get text"})},
      {"copy_highlighted, nothing copied",
       [](KeyManager& m) { EXPECT_EQ(m.copy_highlighted(), ""); }, copy, false},
      {"type", [](KeyManager& m) { m.type("text"); }, with({"put text text"}, shortcut("v"))},
      {"type_rtf", [](KeyManager& m) { m.type_rtf("{\\rtf1 x}"); },
       with({"put rich text {\\rtf1 x}"}, shortcut("v"))},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    recorded.selection = "earlier text";
    recorded.copies = c.copies;
    c.run(recorded.manager);
    EXPECT_EQ(recorded.log, c.steps) << c.name;
  }
}

TEST(KeyManagerSteps, TheHighlightedTextIsTrimmedOfWhiteSpaceAndSeparators) {
  struct Case {
    std::string on_clipboard, expected;
  };
  const Case cases[] = {
      {"  hello  world \t\r\n", "hello  world"},
      {"\x1c\x1d\x1e\x1f"
       "abc\x1f",
       "abc"},
      {"\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000mid\u3000", "mid"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b"},  // not White_Space
      {"\x1b esc \x7f", "\x1b esc \x7f"},                    // other controls stay
      {" \t\n\x1c ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    Recorded recorded;
    recorded.selection = c.on_clipboard;
    EXPECT_EQ(recorded.manager.copy_highlighted(), c.expected);
  }
}

TEST(KeyManagerSteps, AFailedRichTextPutSendsNoKey) {
  std::vector<std::string> log;
  KeyManager manager(keyboard::Platform{
      .keyboard = std::make_unique<Steps>(log),
      .put_rich_text = [](const std::string&) { throw process::Failed("pbcopy", 1); },
      .sleep = [](double) {}});
  EXPECT_THROW(manager.type_rtf("{\\rtf1 x}"), process::Failed);
  EXPECT_TRUE(log.empty());
}

TEST(KeyManager, CopyHighlightedReturnsTheFrontApplicationsSelection) {
  const std::string selection = " \t The selected words\n\x1f";
  FrontApp app(selection);
  KeyManager manager;
  EXPECT_EQ(manager.copy_highlighted(), "The selected words");
  EXPECT_EQ(app.copied(), selection);
  EXPECT_EQ(clipboard::get_text(), selection);  // the clipboard keeps what was copied
}

// Whatever the clipboard held before (a password copied a minute ago, say) was never
// chosen: it is not taken, and it stays where it was.
TEST(KeyManager, WhenTheFrontApplicationCopiesNothingTheHighlightedTextIsEmpty) {
  struct Case {
    const char* name;
    std::function<void()> earlier;  // what was on the clipboard before
  };
  std::unique_ptr<test::XclipOwner> theirs;
  const Case cases[] = {
      {"our own text", [] { clipboard::put_text("our secret"); }},
      {"another client's text",
       [&] { theirs = std::make_unique<test::XclipOwner>("UTF8_STRING", "their secret"); }},
      {"a picture",
       [&] { theirs = std::make_unique<test::XclipOwner>("image/png", "\x89PNG\r\n\x1a\n"); }},
      {"no owner", [&] { test::XclipOwner gone("UTF8_STRING", "gone"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.earlier();
    const std::string before = xclip_out("UTF8_STRING");
    {
      SCOPED_TRACE("nothing highlighted");
      FrontApp app;
      EXPECT_EQ(KeyManager().copy_highlighted(), "");
      app.wait_for("key press c 0x4");  // the shortcut did arrive
    }
    {
      SCOPED_TRACE("an application that ignores the shortcut");
      KeyRecorder ignores;
      EXPECT_EQ(KeyManager().copy_highlighted(), "");
    }
    EXPECT_EQ(xclip_out("UTF8_STRING"), before);
    theirs.reset();
  }
}

// An application copies the same text anew: it takes the clipboard again, though it
// holds it already.
TEST(KeyManager, CopyingTheSameTextTwiceIsACopyEachTime) {
  FrontApp app("twice");
  KeyManager manager;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(manager.copy_highlighted(), "twice");
    EXPECT_EQ(app.copied(), "twice");
  }
}

TEST(KeyManager, TypePastesIntoTheFrontApplicationAndLeavesTheTextOnTheClipboard) {
  const std::string text = "Grüße,\nzweite Zeile — ok";
  FrontApp app;
  KeyManager manager;
  manager.type(text);
  EXPECT_EQ(app.pasted(), text);
  EXPECT_EQ(clipboard::get_text(), text);
}

TEST(KeyManager, ArrowAndNewlineKeysArriveInOrder) {
  FrontApp app;
  KeyManager manager;
  manager.press_right();
  manager.press_newline();
  manager.press_left();
  manager.press_up();
  manager.press_newline();
  std::vector<std::string> presses = with_prefix(app.reports_until_mark(), "key press ");
  EXPECT_EQ(presses, (std::vector<std::string>{"Right 0x0", "Return 0x0", "Left 0x0", "Up 0x0",
                                               "Return 0x0"}));
}

// Command and Control are both Control_L here: the window sees the shortcut once; the
// later releases of keys that are up reach the server (raw events) and go no further.
TEST(KeyManager, PressCopySendsTheShortcutThenFiveReleases) {
  KeyRecorder recorder;
  KeyManager manager;
  manager.press_copy();
  std::vector<std::string> reports = recorder.reports_until_mark();
  EXPECT_EQ(with_prefix(reports, "raw "),
            (std::vector<std::string>{"press Control_L", "press c", "release c",
                                      "release Control_L",                     // Command
                                      "release Control_L",                     // Command
                                      "release Shift_L", "release Control_L",  // Control
                                      "release v", "release c"}));
  EXPECT_EQ(with_prefix(reports, "key "),
            (std::vector<std::string>{"press Control_L 0x0", "press c 0x4", "release c 0x4",
                                      "release Control_L 0x4"}));
}

TEST(KeyManager, ReleaseModifierKeysSendsItsFiveReleasesWithNoKeyDown) {
  KeyRecorder recorder;
  KeyManager manager;
  manager.release_modifier_keys();
  std::vector<std::string> reports = recorder.reports_until_mark();
  EXPECT_EQ(with_prefix(reports, "raw "),
            (std::vector<std::string>{"release Control_L", "release Shift_L", "release Control_L",
                                      "release v", "release c"}));
  EXPECT_TRUE(with_prefix(reports, "key ").empty());
}

TEST(KeyManager, AModifierTheUserStillHoldsDoesNotLeakIntoTheCopy) {
  FrontApp app("held");
  std::string copied;
  {
    test::HeldKeys held({"shift", "super"});
    copied = KeyManager().copy_highlighted();
  }
  EXPECT_EQ(copied, "held");
  std::vector<std::string> presses = with_prefix(app.reports_until_mark(), "key press ");
  EXPECT_EQ(presses,
            (std::vector<std::string>{"Shift_L 0x0", "Super_L 0x1", "Control_L 0x0", "c 0x4"}));
}

// A hotkey's handler runs while its key is still down, and until that key is up the
// listener's grab takes every key event away from the front application.
TEST(KeyManager, AHotkeyStillHeldDoesNotTakeTheCopyAway) {
  FrontApp app("held");
  test::KeyGrab hotkey("k");
  test::HeldKeys held({"ctrl", "shift", "super", "k"});
  EXPECT_EQ(KeyManager().copy_highlighted(), "held");
  EXPECT_EQ(app.copied(), "held");
}

TEST(KeyManager, TypeRtfPastesAnRtfDocumentAsRichTextAndOtherTextAsPlainText) {
  struct Case {
    std::string text;
    bool rich;
  };
  const Case cases[] = {
      {"{\\rtf1\\ansi Gr\\'fc\\'dfe {\\b fett} — ok}", true},
      {"no header {\\rtf1 here}", false},
  };
  for (const Case& c : cases) {
    FrontApp app;
    KeyManager manager;
    manager.type_rtf(c.text);
    EXPECT_EQ(app.pasted(), c.text);  // the front application asks for plain text
    EXPECT_EQ(clipboard_offers("text/rtf"), c.rich) << c.text;
    EXPECT_EQ(xclip_out("text/rtf"), c.rich ? c.text : "");
    EXPECT_EQ(clipboard::get_text(), c.text);
  }
}

// The macOS form of rich text, with pbcopy's stand-in: the paste follows only its success.
TEST(KeyManager, ThePbcopyFormPastesOnlyAfterPbcopySucceeds) {
  const std::string document = "{\\rtf1 Grüße — 中文}";
  test::Standins standins;
  KeyRecorder recorder;
  keyboard::Platform platform;
  platform.put_rich_text = clipboard::put_rich_text_pbcopy;
  KeyManager manager(std::move(platform));

  standins.add("pbcopy");
  manager.type_rtf(document);
  ASSERT_EQ(standins.calls("pbcopy").size(), 1u);
  EXPECT_EQ(standins.calls("pbcopy")[0].argv, std::vector<std::string>{"pbcopy"});
  EXPECT_EQ(standins.calls("pbcopy")[0].input, document);
  std::vector<std::string> raw = with_prefix(recorder.reports_until_mark(), "raw ");
  EXPECT_NE(std::find(raw.begin(), raw.end(), "press v"), raw.end());

  standins.add("pbcopy", 1);
  try {
    manager.type_rtf(document);
    FAIL() << "no error";
  } catch (const process::Failed& e) {
    EXPECT_STREQ(e.what(), "pbcopy ended with exit status 1");
  }
  EXPECT_TRUE(recorder.reports_until_mark().empty());  // no Ctrl+V, no key at all

  standins.hide("pbcopy");
  EXPECT_THROW(manager.type_rtf(document), process::CannotStart);
  EXPECT_TRUE(recorder.reports_until_mark().empty());
}

}  // namespace
}  // namespace morvi
