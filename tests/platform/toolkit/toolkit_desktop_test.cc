// The toolkit on a real desktop: trayer hosts the status icon, dunst shows the
// notifications on a private session bus, xdotool is the user. Run by desktop-session.sh;
// the event loop runs on the main thread (desktop_main.cc) and these tests on a driver
// thread.

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/errors.h"
#include "platform/log.h"
#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"
#include "support/child.h"
#include "support/desktop/desktop.h"
#include "support/desktop/event_loop.h"
#include "support/desktop/gtk_probe.h"
#include "support/desktop/test_app.h"
#include "support/desktop/user.h"
#include "support/desktop/windows.h"

namespace morvi {
namespace {

namespace desktop = test::desktop;
namespace probe = test::gtk_probe;
using desktop::button;
using desktop::click_shown;
using desktop::edit_text;
using desktop::eventually;
using desktop::hover_shown;
using desktop::labels;
using desktop::menu_with;
using desktop::open_menus;
using desktop::open_status_menu;
using desktop::own_tray_icon;
using desktop::shown_item;
using desktop::shown_window;
using toolkit::ItemPtr;
using toolkit::MenuItem;
using toolkit::Separator;

// --- Helpers ----------------------------------------------------------------------------

// Handler calls as the GUI thread saw them.
struct Calls {
  std::mutex mutex;
  std::vector<std::string> names;
  bool all_on_gui_thread = true;

  toolkit::Handler handler(const std::string& name, const ItemPtr* expected_item = nullptr) {
    return [this, name, expected_item](MenuItem& item) {
      std::lock_guard lock(mutex);
      names.push_back(name);
      all_on_gui_thread = all_on_gui_thread && toolkit::on_gui_thread();
      if (expected_item && &item != expected_item->get()) names.push_back("wrong item");
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return names;
  }
  bool saw(size_t n) { return seen().size() >= n; }
};

bool logged_error(const log::Capture& capture, const std::string& part) {
  for (const auto& r : capture.records()) {
    if (r.level == log::Level::error && r.message.find(part) != std::string::npos) return true;
  }
  return false;
}

bool is_blue(const probe::Colour& c) { return c.b > c.r + 60; }
bool is_orange(const probe::Colour& c) { return c.r > c.b + 60; }

std::optional<probe::Colour> tray_colour() {
  auto icon = desktop::tray_icon(desktop::own_wm_class());
  if (!icon) return std::nullopt;
  return toolkit::call_on_gui([&] { return probe::coloured_mean(*icon); });
}

// --- Hand-over to the GUI thread ---------------------------------------------------------

TEST(HandOver, WhatTheGuiThreadRaisesReachesTheWaitingCallerAndTheLoopGoesOn) {
  EXPECT_THROW(toolkit::call_on_gui([]() -> int { throw ValueError("bad value"); }), ValueError);

  // Work queued without a waiter has nobody to tell: its error goes to the log.
  log::Capture capture;
  toolkit::post_to_gui([] { throw std::runtime_error("queued work failed"); });
  EXPECT_TRUE(eventually([&] { return logged_error(capture, "queued work failed"); }));
  EXPECT_EQ(toolkit::call_on_gui([] { return toolkit::on_gui_thread(); }), true);
}

// Runs fn on the GUI thread and waits at most a few seconds for it: a modal window that
// fn opens and nobody closes must fail the test, not hang it.
bool finishes_on_gui(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  toolkit::post_to_gui([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST(HandOver, AWxAssertionGoesToTheLogAndShowsNoDialog) {
  log::Capture capture;
  EXPECT_TRUE(finishes_on_gui([] { wxFAIL_MSG("a test assertion"); }))
      << "the assertion blocked the GUI thread";
  EXPECT_TRUE(logged_error(capture, "a test assertion"));
}

// --- Status icon ------------------------------------------------------------------------

TEST(StatusIcon, ShowsInTheTrayAndSwapsBusyAndIdleFromAWorkerThread) {
  auto& app = desktop::app();
  own_tray_icon();
  std::optional<probe::Colour> colour;
  ASSERT_TRUE(eventually([&] { return (colour = tray_colour()) && is_blue(*colour); }))
      << "the idle icon (blue) does not show";

  std::thread([&] { app.set_icon(desktop::busy_icon); }).join();
  EXPECT_EQ(app.icon(), desktop::busy_icon);
  EXPECT_TRUE(eventually([&] { return (colour = tray_colour()) && is_orange(*colour); }))
      << "the busy icon (orange) does not show";

  std::thread([&] { app.set_icon(desktop::idle_icon); }).join();
  EXPECT_TRUE(eventually([&] { return (colour = tray_colour()) && is_blue(*colour); }))
      << "the idle icon does not come back";
}

// The tray keeps the picture it is given, whatever size it shows: a large one is scaled
// down to kMaxIconPixels before it is handed over, proportions kept; a small one stays.
TEST(StatusIcon, IsDecodedNoLargerThanATallTrayNeeds) {
  const int most = toolkit::detail::kMaxIconPixels;
  const std::string wide = toolkit::call_on_gui([] {
    wxImage image(256, 128);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
  });
  struct Case {
    std::string what, bytes;
    int width, height;
  } cases[] = {
      {"the idle icon's 256-pixel picture", toolkit::detail::read_icon_image(desktop::idle_icon),
       most, most},
      {"the busy icon, 40 pixels", toolkit::detail::read_icon_image(desktop::busy_icon), 40, 40},
      {"a wide picture", wide, most, most / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [width, height] = toolkit::call_on_gui([&] {
      const wxImage image = toolkit::detail::decode_icon(c.bytes, c.what);
      return std::pair(image.GetWidth(), image.GetHeight());
    });
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

// --- Status menu ------------------------------------------------------------------------

struct StatusMenu : desktop::DesktopTest {
  Calls calls;
  ItemPtr first, checked, dimmed, skill, opener, nested;

  void SetUp() override {
    first = MenuItem::make("First item", calls.handler("first", &first));
    checked = MenuItem::make("Notification sound", calls.handler("checked"));
    checked->set_state(true);
    dimmed = MenuItem::make("Update not available");
    skill = MenuItem::make("Reply to an e-mail", calls.handler("skill"), "k");
    skill->set_modifier_mask(toolkit::command_key_mask | toolkit::control_key_mask |
                             toolkit::shift_key_mask);
    skill->set_value("sid", "email__reply");
    opener = MenuItem::make("Open_file & read", calls.handler("opener"), "o");  // Command only
    nested = MenuItem::make("Nested item", calls.handler("nested", &nested));
    desktop::app().setup(
        "Morvi test", desktop::idle_icon,
        {first, Separator{}, MenuItem::submenu("Email", {skill, Separator{}, opener}),
         MenuItem::submenu("Deeper", {MenuItem::submenu("Deepest", {nested})}), Separator{},
         checked, dimmed, Separator{}});
  }
};

TEST_F(StatusMenu, LeftClickShowsTheModelWithQuitLastAndAClickReachesTheHandler) {
  open_status_menu(1);
  auto menu = menu_with("Quit");
  ASSERT_TRUE(menu);
  EXPECT_EQ(labels(*menu),
            "First item|-|Email|Deeper|-|Notification sound|Update not available|-|Quit");
  auto item = [&](const std::string& label) { return *shown_item(label); };
  EXPECT_TRUE(item("Email").opens_submenu);
  EXPECT_TRUE(item("Email").sensitive);  // a submenu's title item has no handler, yet opens
  EXPECT_TRUE(item("Notification sound").checked);
  EXPECT_FALSE(item("First item").checked);
  EXPECT_FALSE(item("Update not available").sensitive);  // no handler: dimmed
  EXPECT_TRUE(item("First item").sensitive);
  EXPECT_TRUE(item("Quit").sensitive);

  click_shown("First item");
  ASSERT_TRUE(eventually([&] { return calls.saw(1); }));
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"first"});
  EXPECT_TRUE(calls.all_on_gui_thread);
  EXPECT_TRUE(eventually([] { return open_menus().empty(); })) << "the menu stays open";
}

TEST_F(StatusMenu, RightClickOpensTheSameMenu) {
  open_status_menu(3);
  EXPECT_EQ(labels(*menu_with("Quit")),
            "First item|-|Email|Deeper|-|Notification sound|Update not available|-|Quit");
}

TEST_F(StatusMenu, SubmenusShowKeyEquivalentsWithTheModifierMask) {
  open_status_menu();
  hover_shown("Email", "Reply to an e-mail");
  EXPECT_EQ(labels(*menu_with("Reply to an e-mail")), "Reply to an e-mail|-|Open_file & read");
  const auto skill_item = *shown_item("Reply to an e-mail");
  EXPECT_EQ(skill_item.key, static_cast<unsigned>(GDK_KEY_k));
  EXPECT_EQ(skill_item.modifiers,
            static_cast<unsigned>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK));
  const auto opener_item = *shown_item("Open_file & read");  // "&" and "_" are text, not mnemonics
  EXPECT_EQ(opener_item.key, static_cast<unsigned>(GDK_KEY_o));
  EXPECT_EQ(opener_item.modifiers, static_cast<unsigned>(GDK_SUPER_MASK));

  click_shown("Reply to an e-mail");
  ASSERT_TRUE(eventually([&] { return calls.saw(1); }));
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"skill"});
}

TEST_F(StatusMenu, AClickTwoSubmenusDeepReachesItsHandler) {
  open_status_menu();
  hover_shown("Deeper", "Deepest");
  hover_shown("Deepest", "Nested item");
  click_shown("Nested item");
  ASSERT_TRUE(eventually([&] { return calls.saw(1); }));
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"nested"});
}

TEST_F(StatusMenu, ChangesFromAnotherThreadShowInTheOpenMenuAndTheClickTakesTheNewHandler) {
  open_status_menu();
  std::thread([&] {
    first->set_title("Renamed item");
    first->set_handler(calls.handler("first, rewired"));
    dimmed->set_title("Update to v2");
    dimmed->set_handler(calls.handler("update"));
  }).join();
  ASSERT_TRUE(eventually([] {
    auto renamed = shown_item("Renamed item");
    auto update = shown_item("Update to v2");
    return renamed && update && update->sensitive;
  })) << "the open menu does not follow the model";
  EXPECT_FALSE(shown_item("First item"));

  click_shown("Renamed item");
  ASSERT_TRUE(eventually([&] { return calls.saw(1); }));
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"first, rewired"});

  // A handler taken away while the menu is open: the item dims and a click reaches nothing.
  open_status_menu();
  std::thread([&] { dimmed->set_handler({}); }).join();
  ASSERT_TRUE(eventually([] { return !shown_item("Update to v2")->sensitive; }));
  click_shown("Update to v2");
  click_shown("Notification sound");  // closes the menu if the dimmed click did not
  ASSERT_TRUE(eventually([&] { return calls.saw(2); }));
  EXPECT_EQ(calls.seen(), (std::vector<std::string>{"first, rewired", "checked"}));
}

TEST_F(StatusMenu, AnErrorLeavingAHandlerIsLoggedAndTheMenuGoesOn) {
  log::Capture capture;
  first->set_handler([](MenuItem&) { throw std::runtime_error("the feedback module failed"); });
  open_status_menu();
  click_shown("First item");
  ASSERT_TRUE(eventually([&] { return logged_error(capture, "the feedback module failed"); }));

  open_status_menu();
  click_shown("Notification sound");
  ASSERT_TRUE(eventually([&] { return calls.saw(1); }));
  EXPECT_EQ(calls.seen(), std::vector<std::string>{"checked"});
}

TEST_F(StatusMenu, AnEmptyTitleShowsAsABlankLabel) {
  // A skill or category name from the backend, or an updater title, may be empty.
  log::Capture capture;
  auto blank = MenuItem::make("", calls.handler("blank"));
  desktop::app().setup("Morvi test", desktop::idle_icon,
                       {MenuItem::submenu("", {MenuItem::make("Inside")}), blank, first});
  open_status_menu();
  auto menu = menu_with("Quit");
  ASSERT_TRUE(menu);
  EXPECT_EQ(labels(*menu), " | |First item|Quit");
  EXPECT_TRUE((*menu)[0].opens_submenu);
  std::thread([&] { first->set_title(""); }).join();  // an open menu follows to a blank too
  EXPECT_TRUE(eventually([] { return !shown_item("First item"); }));
  EXPECT_FALSE(logged_error(capture, "wx:")) << "wx complained about the empty title";
}

TEST_F(StatusMenu, CheckStateShowsTheNextTimeTheMenuOpens) {
  checked->set_handler([](MenuItem& item) { item.set_state(!item.state()); });
  open_status_menu();
  click_shown("Notification sound");
  ASSERT_TRUE(eventually([&] { return !checked->state(); }));
  ASSERT_TRUE(eventually([] { return open_menus().empty(); }));
  open_status_menu();
  EXPECT_FALSE(shown_item("Notification sound")->checked);
}

TEST_F(StatusMenu, AHandlerOpensItsTextWindowWhileAnotherTextWindowIsOpen) {
  // A result window is open when the user picks "View/edit" from the menu. The promises
  // outlive a failed test whose windows the tear-down closes.
  toolkit::TextWindow outer{"Outer window", "", "", "OK", "Cancel", 200, 100};
  auto outer_done = std::make_shared<std::promise<toolkit::TextWindow::Response>>();
  toolkit::post_to_gui([outer, outer_done] { outer_done->set_value(outer.run()); });
  ASSERT_TRUE(eventually([] {
    return toolkit::call_on_gui([] { return probe::window_titled("Outer window"); }).has_value();
  }));

  auto inner_done = std::make_shared<std::promise<toolkit::TextWindow::Response>>();
  first->set_handler([inner_done](MenuItem&) {
    inner_done->set_value(
        toolkit::TextWindow{"Inner window", "", "inner", "OK", "Cancel", 200, 100}.run());
  });
  open_status_menu();
  click_shown("First item");
  std::optional<probe::ShownWindow> inner;
  ASSERT_TRUE(eventually([&] {
    return (inner = toolkit::call_on_gui([] { return probe::window_titled("Inner window"); }))
        .has_value();
  })) << "the menu handler did not run while a modal window was open";
  desktop::click(inner->buttons[0].rect.cx(), inner->buttons[0].rect.cy());  // either button
  EXPECT_EQ(inner_done->get_future().get().text, "inner");

  auto outer_shown = toolkit::call_on_gui([] { return probe::window_titled("Outer window"); });
  ASSERT_TRUE(outer_shown);
  desktop::click(outer_shown->buttons[0].rect.cx(), outer_shown->buttons[0].rect.cy());
  outer_done->get_future().get();
}

// --- Text window ------------------------------------------------------------------------

// The window's answer outlives the test body: when a step fails with the window open, the
// tear-down closes it before the fixture goes, which waits for the answer.
struct TextWindow : desktop::DesktopTest {
  std::future<toolkit::TextWindow::Response> done;

  void run_on_worker(const toolkit::TextWindow& window) {
    done = std::async(std::launch::async, [window] { return window.run(); });
  }
  // As the notification-click hook runs it: a nested loop on the GUI thread.
  void run_on_gui(const toolkit::TextWindow& window) {
    auto answer = std::make_shared<std::promise<toolkit::TextWindow::Response>>();
    done = answer->get_future();
    toolkit::post_to_gui([window, answer] { answer->set_value(window.run()); });
  }
  // The answer once the window has closed; a failure when it stays open.
  toolkit::TextWindow::Response answer() {
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the text window stays open";
      return {};
    }
    return done.get();
  }
};

TEST_F(TextWindow, ShowsItsTextsAndSizeAndReturnsTheEditedTextFromAWorkerThread) {
  const toolkit::TextWindow window{"Morvi memory",
                                   "View/edit text below. Press save to update memory",
                                   "I like tea.",
                                   "Save",
                                   "Close",
                                   400,
                                   300};
  run_on_worker(window);

  auto shown = shown_window("Morvi memory");
  ASSERT_TRUE(shown) << "the text window did not show";
  EXPECT_EQ(shown->labels,
            std::vector<std::string>{"View/edit text below. Press save to update memory"});
  EXPECT_EQ(shown->text, "I like tea.");
  EXPECT_EQ(shown->text_area.width, 400);
  EXPECT_EQ(shown->text_area.height, 300);
  ASSERT_EQ(shown->buttons.size(), 2u);
  ASSERT_TRUE(button(*shown, "Save"));
  ASSERT_TRUE(button(*shown, "Close"));

  // The user clicks into the text, replaces it and presses the OK button.
  edit_text(*shown, "ctrl+a", "I like green tea.", "I like green tea.");
  const auto* save = button(*shown, "Save");
  desktop::click(save->rect.cx(), save->rect.cy());

  auto response = answer();
  EXPECT_EQ(response.button, toolkit::TextWindow::Button::ok);
  EXPECT_EQ(response.text, "I like green tea.");
  EXPECT_FALSE(toolkit::call_on_gui([] { return probe::window_titled("Morvi memory"); }));
}

TEST_F(TextWindow, CancelOnTheGuiThreadReturnsTheTextAsLeft) {
  // The message is the skill title and the user's text: "&", "_" and "<" are text.
  const std::string message = "Reply to an e-mail: Tom & Jerry_s <b>tea</b>";
  const toolkit::TextWindow window{"Morvi",   message, "Dear Ann,", "Copy to clipboard",
                                   "Discard", 600,     400};
  run_on_gui(window);

  auto shown = shown_window("Morvi");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text_area.width, 600);
  EXPECT_EQ(shown->text_area.height, 400);
  EXPECT_EQ(shown->labels, std::vector<std::string>{message});
  edit_text(*shown, "ctrl+End", " thanks", "Dear Ann, thanks");
  const auto* discard = button(*shown, "Discard");
  ASSERT_TRUE(discard);
  desktop::click(discard->rect.cx(), discard->rect.cy());

  auto response = answer();
  EXPECT_EQ(response.button, toolkit::TextWindow::Button::cancel);
  EXPECT_EQ(response.text, "Dear Ann, thanks");
}

TEST_F(TextWindow, EscapeAnswersCancel) {
  const toolkit::TextWindow window{"Escape me", "", "", "OK", "Cancel", 300, 100};
  run_on_worker(window);
  auto shown = shown_window("Escape me");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->labels.empty());  // no message, no label
  desktop::click(shown->text_area.cx(), shown->text_area.cy());
  desktop::key("Escape");
  EXPECT_EQ(answer().button, toolkit::TextWindow::Button::cancel);
}

TEST_F(TextWindow, BytesThatAreNotUtf8ShowAsReplacementCharactersNotAsAnEmptyText) {
  // A memory text edited elsewhere: saving what an empty area showed would lose it.
  const toolkit::TextWindow window{"Latin-1", "caf\xe9", "th\xe9 vert", "Save", "Close", 300, 100};
  run_on_worker(window);
  auto shown = shown_window("Latin-1");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->labels, std::vector<std::string>{"caf\uFFFD"});
  EXPECT_EQ(shown->text, "th\uFFFD vert");
  desktop::click(shown->text_area.cx(), shown->text_area.cy());
  desktop::key("Escape");
  EXPECT_EQ(answer().text, "th\uFFFD vert");
}

bool on_screen(const desktop::Rect& r) {
  const auto [width, height] = toolkit::call_on_gui([] {
    GdkWindow* root = gdk_get_default_root_window();
    return std::pair(gdk_window_get_width(root), gdk_window_get_height(root));
  });
  return r.x >= 0 && r.y >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

// The result window's message is the skill title and the user's whole selected text: a
// long one scrolls above the text area, within the text area's width, and a word longer
// than a line is broken anywhere.
TEST_F(TextWindow, ALongMessageStaysAsWideAsTheTextAreaAndLeavesItAndTheButtonsOnScreen) {
  auto words = [](int count, auto word) {
    std::string text;
    for (int i = 0; i < count; ++i) text += word(i) + " ";
    return text;
  };
  const std::string rows[] = {
      words(2000, [](int i) { return "word" + std::to_string(i); }),
      words(1900, [](int i) { return std::string(300, static_cast<char>('a' + i % 26)); }),
      words(1,
            [](int) {
              std::string word;
              for (int i = 0; i < 50000; ++i) word += "\u00e9";  // two bytes each
              return word;
            }),
  };
  for (const std::string& selected : rows) {
    SCOPED_TRACE(selected.substr(0, 20));
    const toolkit::TextWindow window{"Long message",
                                     "Proofread: " + selected,
                                     "The result",
                                     "Copy to clipboard",
                                     "Discard",
                                     600,
                                     400};
    run_on_worker(window);
    auto shown = shown_window("Long message");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(on_screen(shown->text_area)) << "the text area lies off screen";
    EXPECT_EQ(shown->text_area.width, 600);
    EXPECT_EQ(shown->text_area.height, 400);
    EXPECT_EQ(shown->buttons.size(), 2u);
    for (const auto& b : shown->buttons) EXPECT_TRUE(on_screen(b.rect)) << b.label;
    const auto xid = desktop::shown_window_titled("Long message");
    ASSERT_TRUE(xid);
    const auto frame = desktop::window_geometry(*xid);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 600 + 2 * 10) << "the text area and its borders";
    ASSERT_EQ(shown->labels.size(), 1u);
    // Every character shows, in paragraphs for the view.
    auto without_spaces = [](std::string text) {
      std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
      return text;
    };
    EXPECT_EQ(without_spaces(shown->labels[0]), without_spaces(window.message));
    desktop::click(shown->text_area.cx(), shown->text_area.cy());
    desktop::key("Escape");
    EXPECT_EQ(answer().button, toolkit::TextWindow::Button::cancel);
  }
}

// --- Notifications ----------------------------------------------------------------------

struct Clicks {
  std::mutex mutex;
  std::vector<std::pair<toolkit::App*, toolkit::InfoRecord>> seen;
  bool all_on_gui_thread = true;

  std::vector<std::pair<toolkit::App*, toolkit::InfoRecord>> get() {
    std::lock_guard lock(mutex);
    return seen;
  }
};

struct Notifications : ::testing::Test {
  static Clicks& clicks() {
    static Clicks c;
    return c;
  }
  static void SetUpTestSuite() {
    toolkit::set_notification_click_hook([](toolkit::App& app, const toolkit::InfoRecord& info) {
      std::lock_guard lock(clicks().mutex);
      clicks().seen.push_back({&app, info});
      clicks().all_on_gui_thread = clicks().all_on_gui_thread && toolkit::on_gui_thread();
    });
    toolkit::install_desktop_notifications("Morvi");
  }
  void SetUp() override {
    desktop::close_bubbles();
    std::lock_guard lock(clicks().mutex);
    clicks().seen.clear();
  }

  // Posts from a worker thread, as a skill request does, and waits for the Notify call.
  static desktop::NotifyCall post(const std::string& title, std::optional<std::string> message,
                                  toolkit::App* app, bool clickable) {
    const size_t before = desktop::notify_calls().size();
    std::thread([=] { toolkit::post_notification({title, message, app, clickable}); }).join();
    EXPECT_TRUE(eventually([&] { return desktop::notify_calls().size() > before; }))
        << "no Notify call on the bus for " << title;
    auto calls = desktop::notify_calls();
    return calls.empty() ? desktop::NotifyCall{} : calls.back();
  }

  static void click_bubble() {
    std::optional<desktop::Rect> shown;
    ASSERT_TRUE(eventually([&] { return (shown = desktop::bubble()).has_value(); })) << "no bubble";
    desktop::click(shown->cx(), shown->cy());
    ASSERT_TRUE(eventually([] { return !desktop::bubble(); })) << "the bubble did not close";
  }
};

TEST_F(Notifications, PostedFromAWorkerThreadShowAsNotifyCallsOnTheBus) {
  auto& app = desktop::app();
  struct Case {
    const char* what;
    std::string title;
    std::optional<std::string> message;
    toolkit::App* app;
    bool clickable;
    bool sound;
    std::string body;
    std::vector<std::string> actions;
    std::optional<std::string> suppress_sound;
    std::string summary = "";  // empty: the title as it stands
  } cases[] = {
      {"clickable result",
       "Reply to an e-mail: Hi",
       "Dear Ann,\nthanks.",
       &app,
       true,
       true,
       "Dear Ann,\nthanks.",
       {"default", "Open"},
       std::nullopt},
      {"plain, no app", "Morvi is ready to use", "", nullptr, false, true, "", {}, std::nullopt},
      {"no message", "Backend error", std::nullopt, &app, false, true, "", {}, std::nullopt},
      {"sound off", "Memory has been reset", "", &app, false, false, "", {}, "boolean true"},
      {"sound off, no app: the app's switch is not known",
       "About",
       "",
       nullptr,
       false,
       false,
       "",
       {},
       std::nullopt},
      {"bytes that are not UTF-8",
       "AI: \xff tea",
       "caf\xe9",
       &app,
       false,
       true,
       "caf\uFFFD",
       {},
       std::nullopt,
       "AI: \uFFFD tea"},
      // cut at a character: the two bytes of the "é" would end past the bound
      {"past the bound",
       "AI: " + std::string(toolkit::kMaxBubbleBytes, 't'),
       std::string(toolkit::kMaxBubbleBytes - 4, 'a') + "\u00e9" + std::string(1 << 20, 'z'),
       &app,
       false,
       true,
       std::string(toolkit::kMaxBubbleBytes - 4, 'a') + "...",
       {},
       std::nullopt,
       "AI: " + std::string(toolkit::kMaxBubbleBytes - 7, 't') + "..."},
      // dunst reads markup in bodies: text from outside shows as it stands
      {"markup characters",
       "AI: <b>",
       "a < b & <i>c</i>",
       &app,
       false,
       true,
       "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;",
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.set_notification_sound(c.sound);
    const auto call = post(c.title, c.message, c.app, c.clickable);
    EXPECT_EQ(call.app_name, "Morvi");
    EXPECT_EQ(call.summary, c.summary.empty() ? c.title : c.summary);
    EXPECT_EQ(call.body, c.body);
    EXPECT_EQ(call.actions, c.actions);
    auto hint = call.hints.find("suppress-sound");
    EXPECT_EQ(hint == call.hints.end() ? std::nullopt : std::optional<std::string>(hint->second),
              c.suppress_sound);
  }
  app.set_notification_sound(true);
}

TEST_F(Notifications, PostedOnTheGuiThreadShowsBeforeTheLoopRunsAgain) {
  // Start-up runs on the GUI thread before the loop: a notification of why it failed must
  // show even if the loop never runs.
  const size_t before = desktop::notify_calls().size();
  const bool shown = toolkit::call_on_gui([&] {
    toolkit::post_notification({"Morvi could not start", "A setting is wrong", nullptr, false});
    return eventually([&] { return desktop::notify_calls().size() > before; },
                      std::chrono::seconds(3));
  });
  EXPECT_TRUE(shown) << "the notification waited for the event loop";
  EXPECT_EQ(desktop::notify_calls().back().summary, "Morvi could not start");
}

TEST_F(Notifications, AClickOnAClickableBubbleReachesTheHookWithItsInfoRecord) {
  auto& app = desktop::app();
  const int invoked_before = desktop::notification_signals("ActionInvoked");
  post("Reply to an e-mail: Hello", "Dear Ann,\n<thanks>", &app, true);
  click_bubble();
  ASSERT_TRUE(eventually([] { return !clicks().get().empty(); })) << "the hook was not called";
  EXPECT_GT(desktop::notification_signals("ActionInvoked"), invoked_before);

  auto seen = clicks().get();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, &app);
  EXPECT_TRUE(seen[0].second.clickable);
  EXPECT_EQ(seen[0].second.title, "Reply to an e-mail: Hello");
  EXPECT_EQ(seen[0].second.message, "Dear Ann,\n<thanks>");  // as posted, not as escaped
  EXPECT_FALSE(seen[0].second.use_app_data);
  EXPECT_TRUE(clicks().all_on_gui_thread);
}

// The bubble shows the start of a long result; its click hands on all of it.
TEST_F(Notifications, AClickOnABubbleCutAtItsBoundHandsOnTheWholeMessage) {
  const std::string title = "Summarize: " + std::string(10000, 'q');
  const std::string result = std::string(100000, 'r') + " the end";
  const auto call = post(title, result, &desktop::app(), true);
  EXPECT_EQ(call.body, std::string(toolkit::kMaxBubbleBytes - 3, 'r') + "...");
  click_bubble();
  ASSERT_TRUE(eventually([] { return !clicks().get().empty(); })) << "the hook was not called";
  EXPECT_EQ(clicks().get()[0].second.title, title);
  EXPECT_EQ(clicks().get()[0].second.message, result);
}

TEST_F(Notifications, AClickOnABubblePostedWithoutAppReachesTheRunningApp) {
  post("Memorize: tea", "I like tea.", nullptr, true);
  click_bubble();
  ASSERT_TRUE(eventually([] { return !clicks().get().empty(); }));
  EXPECT_EQ(clicks().get()[0].first, &desktop::app());
  EXPECT_EQ(clicks().get()[0].second.title, "Memorize: tea");
}

TEST_F(Notifications, AClickOnABubbleThatIsNotClickableReachesNothing) {
  const int closed_before = desktop::notification_signals("NotificationClosed");
  post("Morvi is busy with processing your request", "Please wait", &desktop::app(), false);
  click_bubble();
  ASSERT_TRUE(eventually(
      [&] { return desktop::notification_signals("NotificationClosed") > closed_before; }));

  // A clickable one clicked afterwards arrives alone: the first click reached no hook.
  post("Marker", "after", &desktop::app(), true);
  click_bubble();
  ASSERT_TRUE(eventually([] { return !clicks().get().empty(); }));
  auto seen = clicks().get();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second.title, "Marker");
}

// --- Quit -------------------------------------------------------------------------------

// Ends this program's event loop: the last group of its run.
TEST(Quit, QuitWhileAModalTextWindowIsOpenEndsTheWindowAndTheEventLoop) {
  // The memory window is open when the user picks Quit from the status menu.
  auto& app = desktop::app();
  app.setup("Morvi test", desktop::idle_icon, {MenuItem::make("Memory")});
  const toolkit::TextWindow window{"Morvi memory", "", "I like tea.", "Save", "Close", 300, 100};
  auto done = std::make_shared<std::promise<toolkit::TextWindow::Response>>();
  auto response = done->get_future();
  toolkit::post_to_gui([window, done] { done->set_value(window.run()); });
  ASSERT_TRUE(shown_window("Morvi memory"));

  open_status_menu();
  click_shown("Quit");
  ASSERT_EQ(response.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the text window stays open";
  EXPECT_EQ(response.get().button, toolkit::TextWindow::Button::cancel);
  EXPECT_TRUE(eventually(desktop::event_loop_ended)) << "the event loop still runs";
  EXPECT_TRUE(eventually([] { return !desktop::tray_icon(desktop::own_wm_class()); }));
}

// --- The demo ---------------------------------------------------------------------------

TEST(Demo, RunsInTheTrayAndItsQuitItemEndsIt) {
  const char* demo = std::getenv("MORVI_TOOLKIT_DEMO");
  ASSERT_TRUE(demo) << "MORVI_TOOLKIT_DEMO names the toolkit-demo program";
  // Ended by its pid when a step fails; a Quit that works leaves nothing to end.
  test::Child run({demo}, false);

  ASSERT_TRUE(eventually([&] { return desktop::tray_icon("toolkit-demo").has_value(); }))
      << "the demo's icon did not show in the tray";
  ASSERT_TRUE(eventually([] { return desktop::bubble().has_value(); }))
      << "the demo posted no notification";
  desktop::close_bubbles();

  // Its menu belongs to the other process: the keyboard picks the last item, Quit. The
  // panel may still be sizing the icon it has just embedded, so a click that lands beside
  // it is tried again where the icon is now.
  const int shown = desktop::visible_windows("toolkit-demo");
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    auto icon = desktop::tray_icon("toolkit-demo");
    ASSERT_TRUE(icon.has_value()) << "the demo's icon left the tray";
    desktop::click(icon->cx(), icon->cy());
    opened = eventually([&] { return desktop::visible_windows("toolkit-demo") > shown; },
                        std::chrono::seconds(3));
  }
  ASSERT_TRUE(opened) << "the demo's menu did not open";
  desktop::key("Up");
  desktop::key("Return");
  const std::optional<int> status = run.wait(10);
  ASSERT_TRUE(status) << "Quit did not end the demo";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(eventually([] { return !desktop::tray_icon("toolkit-demo"); }));
}

}  // namespace
}  // namespace morvi
