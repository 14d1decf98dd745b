// The result window in the private desktop: the request road posts its bubbles to dunst,
// xdotool clicks them as a user does, and the window that opens is read from its GTK
// widgets. No test sets the click hook: loading morvi_Morvi has registered it.

#include <gtest/gtest.h>

#include <thread>

#include "Morvi/road_fixture.h"
#include "platform/x11/clipboard.h"
#include "support/desktop/desktop.h"
#include "support/desktop/gtk_probe.h"
#include "support/desktop/test_app.h"
#include "support/desktop/user.h"
#include "support/standin.h"

namespace morvi {
namespace {

namespace desktop = test::desktop;
namespace probe = test::gtk_probe;
using desktop::eventually;

const std::string kSelected = "The quarterly numbers are up.";

std::optional<probe::ShownWindow> result_window() {
  return toolkit::call_on_gui([] { return probe::window_titled("Morvi"); });
}

// A click on the bubble that shows now, which then closes.
void click_bubble() {
  std::optional<desktop::Rect> shown;
  ASSERT_TRUE(eventually([&] { return (shown = desktop::bubble()).has_value(); })) << "no bubble";
  desktop::click(shown->cx(), shown->cy());
  ASSERT_TRUE(eventually([] { return !desktop::bubble(); })) << "the bubble stays";
}

// After a click that must open nothing: the hook, if it ran, has had its turn.
void expect_no_window() {
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  toolkit::call_on_gui([] {});
  EXPECT_FALSE(result_window()) << "a window opened";
}

void press(const probe::ShownWindow& window, const std::string& label) {
  for (const auto& b : window.buttons) {
    if (b.label == label) return desktop::click(b.rect.cx(), b.rect.cy());
  }
  ADD_FAILURE() << "no button " << label;
}

struct ResultWindow : desktop::DesktopTest {
  static void SetUpTestSuite() { toolkit::install_desktop_notifications("Morvi"); }
  void SetUp() override { desktop::close_bubbles(); }
};

TEST_F(ResultWindow, AClickOnTheResultBubbleOpensItAndAClickOnTheEchoOpensNothing) {
  struct Row {
    const char* sid;
    std::string result, shown_message, shown_text;
  } rows[] = {
      {"summarize__text", "Numbers rose.\nBy ten percent.", "Summarize: " + kSelected,
       "Numbers rose.\nBy ten percent."},
      {"schedule__create_an_event", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "Summarize",
       "Morvi is creating an event now"},
      // the text view would take nothing of a text holding a NUL
      {"summarize__text", std::string("before\0after", 12), "Summarize: " + kSelected,
       "before\uFFFDafter"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sid);
    test::Standins standins;
    standins.add("xdg-open");
    test::Road road({.recorded_keys = true, .journal = false});
    road.reply(row.result, /*delay_seconds=*/2);
    clipboard::put_text(kSelected);
    std::thread request([&] {
      road.app().skill_shortcut_callback({{"sid", row.sid}, {"name", "Summarize"}});
    });

    // The echo shows while the backend thinks; it is not clickable.
    click_bubble();
    expect_no_window();
    request.join();

    clipboard::put_text("what the user copied since");
    click_bubble();
    std::optional<probe::ShownWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = result_window()).has_value(); }))
        << "the result window did not open";
    EXPECT_EQ(window->labels, std::vector<std::string>{row.shown_message});
    EXPECT_EQ(window->text, row.shown_text);
    EXPECT_EQ(window->text_area.width, 600);
    EXPECT_EQ(window->text_area.height, 400);
    ASSERT_EQ(window->buttons.size(), 2u);
    press(*window, "Copy to clipboard");
    EXPECT_TRUE(eventually([] { return !result_window(); })) << "the window stays";
    EXPECT_EQ(clipboard::get_text(), "what the user copied since");
  }
}

TEST_F(ResultWindow, AClickableBubbleOfAnotherApplicationOpensNothing) {
  test::Road road({.recorded_keys = true, .journal = false});  // a MorviFrontend exists
  const int invoked = desktop::notification_signals("ActionInvoked");
  notify::notify("Other: text", "other result", &desktop::app(), true);
  click_bubble();
  ASSERT_TRUE(eventually([&] { return desktop::notification_signals("ActionInvoked") > invoked; }));
  expect_no_window();
}

TEST_F(ResultWindow, AnInfoRecordThatIsNotClickableOpensNothing) {
  test::Road road({.recorded_keys = true, .journal = false});
  road.app().notification_data = {{"title", "From the record"}, {"message", "Its message"}};
  for (bool use_app_data : {false, true}) {
    toolkit::post_to_gui([&] {
      road.app().notification_center(
          {.clickable = false, .title = "A title", .message = "", .use_app_data = use_app_data});
    });
    expect_no_window();
  }
}

TEST_F(ResultWindow, WithAppDataTheWindowShowsTheApplicationsRecordAndAbsentEntriesAsEmpty) {
  test::Road road({.recorded_keys = true, .journal = false});
  struct Row {
    Json data;
    std::vector<std::string> labels;
    std::string text;
  } rows[] = {
      {{{"title", "From the record"}, {"message", "Its message"}},
       {"From the record"},
       "Its message"},
      {Json::object(), {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.data.dump());
    road.app().notification_data = row.data;
    toolkit::post_to_gui([&] {
      road.app().notification_center(
          {.clickable = true, .title = "not this", .message = "nor this", .use_app_data = true});
    });
    std::optional<probe::ShownWindow> window;
    ASSERT_TRUE(eventually([&] { return (window = result_window()).has_value(); }));
    EXPECT_EQ(window->labels, row.labels);
    EXPECT_EQ(window->text, row.text);
    press(*window, "Discard");
    ASSERT_TRUE(eventually([] { return !result_window(); }));
  }
}

}  // namespace
}  // namespace morvi
