// Keystrokes, the clipboard and the connection's error trap against real X clients: the
// recording client, the front application, xclip, and a display without XTest.

// GoogleTest before Xlib, whose macros (None, Bool) would clash with its names.
#include <gtest/gtest.h>

#include <X11/Xproto.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/x11/clipboard.h"
#include "platform/x11/connection.h"
#include "platform/x11/fence.h"
#include "platform/x11/keysynth.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

using keysynth::Named;
using test::clipboard_offers;
using test::HeldKeys;
using test::KeyRecorder;
using test::with_prefix;
using test::xclip_out;
using test::XclipOwner;

TEST(Keysynth, NamedKeysAndCharactersReachTheFocusedWindow) {
  KeyRecorder recorder;
  keysynth::Controller keys;
  for (keysynth::Key key :
       {keysynth::Key(Named::command), keysynth::Key(Named::shift), keysynth::Key(Named::control),
        keysynth::Key(Named::right), keysynth::Key(Named::left), keysynth::Key(Named::up),
        keysynth::Key(Named::enter), keysynth::Key(U'c'), keysynth::Key(U'\n'),
        keysynth::Key(U'C')}) {
    keys.tap(key);
  }
  // Command is Control_L; a character on the shifted level brings its own Shift.
  std::vector<std::string> expected = {"press Control_L 0x0", "release Control_L 0x4",  // Command
                                       "press Shift_L 0x0",   "release Shift_L 0x1",    //
                                       "press Control_L 0x0", "release Control_L 0x4",  // Control
                                       "press Right 0x0",     "release Right 0x0",      //
                                       "press Left 0x0",      "release Left 0x0",       //
                                       "press Up 0x0",        "release Up 0x0",         //
                                       "press Return 0x0",    "release Return 0x0",     //
                                       "press c 0x0",         "release c 0x0",          //
                                       "press Return 0x0",    "release Return 0x0",     // "\n"
                                       "press Shift_L 0x0",   "press c 0x1",            // "C"
                                       "release c 0x1",       "release Shift_L 0x1"};
  EXPECT_EQ(with_prefix(recorder.reports_until_mark(), "key "), expected);
}

// The hotkey listener ends its keyboard grab on its own connection and goes on without
// waiting; a key synthesised afterwards that reached the server first would go to the
// listener. The server is kept busy with the listener's earlier requests, so that a key
// that did not wait would overtake the ungrab.
TEST(Keysynth, AKeyWaitsForTheUngrabOfTheHotkeyListener) {
  KeyRecorder recorder;
  keysynth::Controller keys;
  x11::Connection listener;
  Display* d = listener.get();
  ASSERT_EQ(XGrabKeyboard(d, listener.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  Pixmap pixmap = XCreatePixmap(d, listener.root(), 4096, 4096, DefaultDepth(d, DefaultScreen(d)));
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XSync(d, False);
  for (int i = 0; i < 40; ++i) XCopyArea(d, pixmap, pixmap, gc, 0, 0, 4096, 4096, 1, 0);
  x11::fence::ungrab_keyboard(d);
  keys.tap(U'x');
  EXPECT_EQ(with_prefix(recorder.reports_until_mark(), "key "),
            (std::vector<std::string>{"press x 0x0", "release x 0x0"}));
  x11::fence::take_down(d);
  XFreeGC(d, gc);
  XFreePixmap(d, pixmap);
}

TEST(Keysynth, AReleaseIsSentWhetherOrNotTheKeyIsDown) {
  KeyRecorder recorder;
  keysynth::Controller keys;
  keys.release(Named::shift);
  keys.release(U'v');
  std::vector<std::string> reports = recorder.reports_until_mark();
  EXPECT_EQ(with_prefix(reports, "raw "),
            (std::vector<std::string>{"release Shift_L", "release v"}));
  // The server drops them before any window hears of them.
  EXPECT_TRUE(with_prefix(reports, "key ").empty());
}

TEST(Keysynth, KeysHeldByTheUserAreReleasedBeforeAPress) {
  KeyRecorder recorder;
  HeldKeys held({"shift", "super", "k"});  // a hotkey not yet let go
  keysynth::Controller keys;
  keys.press(Named::command);
  keys.tap(U'c');
  keys.release(Named::command);
  std::vector<std::string> reports = recorder.reports_until_mark();
  std::vector<std::string> raw = with_prefix(reports, "raw ");
  std::vector<std::string> expected_raw = {
      "press Shift_L",   "press Super_L",   "press k",          // xdotool
      "release k",       "release Shift_L", "release Super_L",  // ours
      "press Control_L", "press c",         "release c",       "release Control_L"};
  EXPECT_EQ(raw, expected_raw);
  std::vector<std::string> key = with_prefix(reports, "key ");
  EXPECT_NE(std::find(key.begin(), key.end(), "press c 0x4"), key.end());
}

// The layout may change while the controller lives; a key looked up in the old map would
// type the wrong character and be released on another key, staying down.
TEST(Keysynth, KeysAreLookedUpInTheKeyboardMapAsItIsNow) {
  test::PrivateDisplay display({});  // the new layout must not outlast the test
  test::ScopedEnv on("DISPLAY", display.name());
  KeyRecorder recorder;
  keysynth::Controller keys;
  keys.tap(U'q');
  process::check_run({"setxkbmap", "fr"});  // q and a change places
  keys.tap(U'q');
  EXPECT_EQ(with_prefix(recorder.reports_until_mark(), "raw "),
            (std::vector<std::string>{"press q", "release q", "press q", "release q"}));
}

TEST(Keysynth, ACharacterThatNoKeyTypesIsAClearError) {
  KeyRecorder recorder;
  keysynth::Controller keys;
  try {
    keys.press(U'\u4e2d');
    FAIL() << "no error";
  } catch (const keysynth::Error& e) {
    EXPECT_STREQ(e.what(), "no key types U+4E2D in the current keyboard map");
  }
  EXPECT_TRUE(recorder.reports_until_mark().empty());
}

// Without XTest the controller is made (a keystroke manager may exist before the
// permission is granted), and every keystroke is refused.
TEST(Keysynth, WithoutXTestEveryKeystrokeIsRefusedAndWithoutADisplayThereIsNoController) {
  test::PrivateDisplay no_xtest({"-extension", "XTEST"});
  keysynth::Controller keys(no_xtest.name());
  for (auto send : {&keysynth::Controller::press, &keysynth::Controller::release}) {
    try {
      (keys.*send)(U'c');
      ADD_FAILURE() << "no error";
    } catch (const keysynth::Error& e) {
      EXPECT_STREQ(e.what(), "keystrokes: the X display offers no XTest extension");
    }
  }
  EXPECT_FALSE(keysynth::available(no_xtest.name()));

  std::string gone = no_xtest.name() + "9";
  try {
    keysynth::Controller keys(gone);
    FAIL() << "no error";
  } catch (const keysynth::Error& e) {
    EXPECT_EQ(e.what(), "keystrokes: cannot open the X display \"" + gone + "\"");
  }
  EXPECT_FALSE(keysynth::available(gone));
  EXPECT_TRUE(keysynth::available());
}

// The trap reports what its own requests caused on its own connection, and only that.
TEST(Connection, TheErrorTrapReturnsTheErrorsOfItsOwnRequests) {
  test::KeyGrab theirs("F5");
  x11::Connection ours, other;
  Display* d = ours.get();
  KeyCode f5 = XKeysymToKeycode(d, XK_F5), f6 = XKeysymToKeycode(d, XK_F6);
  XGrabKey(d, f5, 0, ours.root(), False, GrabModeAsync, GrabModeAsync);  // before the trap
  std::vector<XErrorEvent> errors = ours.trap_errors([&] {
    XGrabKey(d, f6, 0, ours.root(), False, GrabModeAsync, GrabModeAsync);
    XGrabKey(d, f5, ControlMask, ours.root(), False, GrabModeAsync, GrabModeAsync);
    XGrabKey(other.get(), f5, ShiftMask, other.root(), False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);
  });
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_code, BadAccess);
  EXPECT_EQ(errors[0].request_code, X_GrabKey);
  EXPECT_EQ(ours.error_text(errors[0]), "BadAccess (attempt to access private resource denied)");
  EXPECT_TRUE(ours.trap_errors([&] { XUngrabKey(d, f6, 0, ours.root()); }).empty());
  // Without a trap the errors are ignored, as before.
  XGrabKey(d, f5, ShiftMask, ours.root(), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
}

const std::string sample = "Grüße — 中文\n\tend ";

TEST(Clipboard, APlainTextIsOfferedInEveryPlainForm) {
  clipboard::put_text(sample);
  for (const char* target :
       {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT"}) {
    EXPECT_TRUE(clipboard_offers(target)) << target;
  }
  EXPECT_FALSE(clipboard_offers("text/rtf"));
  EXPECT_EQ(xclip_out("UTF8_STRING"), sample);
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), sample);
  EXPECT_EQ(xclip_out("STRING"),
            "Gr\xfc\xdf"
            "e ? ??\n\tend ");  // Latin-1
  // Read back through our own owner, on another connection of this process.
  EXPECT_EQ(clipboard::get_text(), sample);
}

TEST(Clipboard, TheTextOfAnotherOwnerIsRead) {
  struct Case {
    const char* target;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF8_STRING", sample, sample},
      {"STRING", "caf\xe9 cr\xe8me", "café crème"},  // Latin-1, when UTF-8 is refused
      {"UTF8_STRING", "bad \xff\xc3 end", "bad \uFFFD\uFFFD end"},  // not UTF-8
      {"image/png", "\x89PNG\r\n\x1a\n", ""},                       // no text at all
  };
  for (const Case& c : cases) {
    XclipOwner owner(c.target, c.bytes);
    EXPECT_EQ(clipboard::get_text(), c.text) << c.target;
  }
}

TEST(Clipboard, AClipboardWithoutOwnerHoldsNoText) {
  { XclipOwner owner("UTF8_STRING", "gone soon"); }
  EXPECT_EQ(clipboard::get_text(), "");
}

TEST(Clipboard, AnOwnerThatDoesNotAnswerOrNoDisplayIsAnError) {
  {
    auto hung = test::FrontApp::hung();
    try {
      clipboard::get_text();
      FAIL() << "no error";
    } catch (const clipboard::Error& e) {
      EXPECT_STREQ(e.what(),
                   "clipboard: the owner of the clipboard did not answer within 5 seconds");
    }
  }
  test::ScopedEnv display("DISPLAY", ":bogus");
  try {
    clipboard::get_text();
    FAIL() << "no error";
  } catch (const clipboard::Error& e) {
    EXPECT_STREQ(e.what(), "clipboard: cannot open the X display \":bogus\"");
  }
}

TEST(Clipboard, OwnershipPassesToOthersAndBack) {
  clipboard::put_text("ours");
  {
    XclipOwner theirs("UTF8_STRING", "theirs");
    EXPECT_EQ(clipboard::get_text(), "theirs");
    clipboard::put_text("ours again");
    EXPECT_EQ(xclip_out("UTF8_STRING"), "ours again");
  }
  EXPECT_EQ(clipboard::get_text(), "ours again");
}

// A copy takes the clipboard even when the copier holds it already; an owner that goes,
// or one that took it before the watch began, has copied nothing.
TEST(ClipboardWatch, OnlyATakingAfterTheWatchBeganCounts) {
  struct Case {
    const char* name;
    std::function<void()> before, meanwhile;
    bool taken;
  };
  std::unique_ptr<XclipOwner> theirs;
  auto xclip = [&](const char* text) {
    return [&, text] { theirs = std::make_unique<XclipOwner>("UTF8_STRING", text); };
  };
  const auto nothing = [] {};
  const Case cases[] = {
      {"another client takes it", nothing, xclip("theirs"), true},
      {"we take it", nothing, [] { clipboard::put_text("ours"); }, true},
      {"we take it anew", [] { clipboard::put_text("same"); }, [] { clipboard::put_text("same"); },
       true},
      {"nothing happens", nothing, nothing, false},
      {"taken before the watch", xclip("earlier"), nothing, false},
      {"its owner goes", xclip("going"), [&] { theirs.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    clipboard::OwnerWatch watch;
    c.meanwhile();
    // A taking has been seen by the time it is done; without one the bound passes.
    EXPECT_EQ(watch.taken_within(c.taken ? 30 : 0.2), c.taken);
    EXPECT_EQ(watch.taken_within(0), c.taken);  // it stays seen
    theirs.reset();
  }
}

TEST(ClipboardWatch, WithoutXfixesOrADisplayThereIsNoWatch) {
  struct Case {
    std::string display, error;
  };
  test::PrivateDisplay no_xfixes({"-extension", "XFIXES"});
  const Case cases[] = {
      {no_xfixes.name(), "clipboard: the X server has no XFIXES extension"},
      {":bogus", "clipboard: cannot open the X display \":bogus\""},
  };
  for (const Case& c : cases) {
    test::ScopedEnv display("DISPLAY", c.display);
    try {
      clipboard::OwnerWatch watch;
      ADD_FAILURE() << "no error on " << c.display;
    } catch (const clipboard::Error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// The answer to a client that has gone is an X error on the owner's connection, which
// Xlib's default handler would answer by ending the process.
TEST(Clipboard, ARequestorGoneBeforeTheAnswerLeavesTheOwnerServing) {
  clipboard::put_text("still here");
  test::ask_for_clipboard_and_leave("UTF8_STRING");
  test::ask_for_clipboard_and_leave("TARGETS");
  EXPECT_EQ(xclip_out("UTF8_STRING"), "still here");
}

// The owner starts on first use, which here is several threads' at once.
TEST(Clipboard, ThreadsPutAndReadAtOnce) {
  std::vector<std::string> texts;
  for (int i = 0; i < 8; ++i) texts.push_back("text of thread " + std::to_string(i));
  std::atomic<int> strange{0};
  std::vector<std::thread> threads;
  for (const std::string& text : texts) {
    threads.emplace_back([&, text] {
      for (int round = 0; round < 5; ++round) {
        clipboard::put_text(text);
        std::string now = clipboard::get_text();
        if (std::find(texts.begin(), texts.end(), now) == texts.end()) ++strange;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(strange, 0);
  std::string last = xclip_out("UTF8_STRING");
  EXPECT_NE(std::find(texts.begin(), texts.end(), last), texts.end()) << last;
}

TEST(Clipboard, LargeTextsTravelInPieces) {
  std::string big;
  while (big.size() < 3 * 1024 * 1024) big += "Zeile " + std::to_string(big.size()) + " äöü\n";
  clipboard::put_text(big);
  EXPECT_TRUE(xclip_out("UTF8_STRING") == big);
  EXPECT_TRUE(clipboard::get_text() == big);
  XclipOwner owner("UTF8_STRING", big + "theirs");
  EXPECT_TRUE(clipboard::get_text() == big + "theirs");
}

TEST(Clipboard, ARichTextDocumentIsOfferedAsRtfAndPlainText) {
  const std::string document = "{\\rtf1\\ansi{\\b Grüße} \\u8212?}";
  clipboard::put_rich_text(document);
  EXPECT_TRUE(clipboard_offers("text/rtf"));
  EXPECT_EQ(xclip_out("text/rtf"), document);
  EXPECT_EQ(xclip_out("UTF8_STRING"), document);
}

TEST(Clipboard, TextWithoutTheRtfHeaderIsPlainText) {
  for (const std::string& text : {std::string("plain words"), std::string(" {\\rtf1 late}"),
                                  std::string("{\\rt"), std::string("{\\RTF1}")}) {
    clipboard::put_rich_text(text);
    EXPECT_FALSE(clipboard_offers("text/rtf")) << text;
    EXPECT_EQ(xclip_out("text/rtf"), "") << text;
    EXPECT_EQ(clipboard::get_text(), text);
  }
}

TEST(Clipboard, ThePbcopyFormFeedsTheDocumentToPbcopy) {
  test::Standins standins;
  const std::string document = "{\\rtf1 Grüße}";
  standins.add("pbcopy");
  clipboard::put_rich_text_pbcopy(document);
  ASSERT_EQ(standins.calls("pbcopy").size(), 1u);
  EXPECT_EQ(standins.calls("pbcopy")[0].argv, std::vector<std::string>{"pbcopy"});
  EXPECT_EQ(standins.calls("pbcopy")[0].input, document);

  standins.add("pbcopy", 3);
  try {
    clipboard::put_rich_text_pbcopy(document);
    FAIL() << "no error";
  } catch (const process::Failed& e) {
    EXPECT_STREQ(e.what(), "pbcopy ended with exit status 3");
  }

  standins.hide("pbcopy");
  EXPECT_THROW(clipboard::put_rich_text_pbcopy(document), process::CannotStart);
}

}  // namespace
}  // namespace morvi
