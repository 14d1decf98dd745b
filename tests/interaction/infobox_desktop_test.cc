// The text dialog where there is no osascript: the toolkit's message dialog on the private
// desktop, with xdotool as the user. Run by desktop-session.sh; the event loop runs on the
// main thread (desktop_main.cc) and these tests on a driver thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "interaction/infobox.h"
#include "platform/toolkit/toolkit.h"
#include "support/desktop/desktop.h"
#include "support/desktop/gtk_probe.h"
#include "support/desktop/user.h"
#include "support/standin.h"

namespace morvi::infobox {
namespace {

namespace desktop = test::desktop;
namespace probe = test::gtk_probe;
using namespace std::chrono_literals;

std::optional<probe::ShownWindow> shown_window(const std::string& title) {
  std::optional<probe::ShownWindow> window;
  desktop::eventually([&] {
    return (window = toolkit::call_on_gui([&] { return probe::window_titled(title); })).has_value();
  });
  return window;
}

bool still_shown(const std::string& title) {
  return toolkit::call_on_gui([&] { return probe::window_titled(title); }).has_value();
}

// A dialog that a failed step leaves open is closed by the tear-down, before the fixture
// waits for the dialog's return.
class TextDialog : public desktop::DesktopTest {
 protected:
  void SetUp() override { standins_.hide("osascript"); }
  test::Standins standins_;
  std::future<void> done;
};

TEST_F(TextDialog, ShowsTitleMessageAndCloseAndReturnsOnlyWhenCloseIsPressed) {
  const std::string message = "Tom & Jerry said \"hi\"\nit's C:\\tea";
  done =
      std::async(std::launch::async, [message] { display_text_dialog("Morvi notice", message); });

  auto shown = shown_window("Morvi notice");
  ASSERT_TRUE(shown) << "the dialog did not show";
  EXPECT_EQ(shown->labels, std::vector<std::string>{message});
  ASSERT_EQ(shown->buttons.size(), 1u);
  EXPECT_EQ(shown->buttons[0].label, "Close");
  EXPECT_EQ(done.wait_for(300ms), std::future_status::timeout) << "returned before Close";

  desktop::click(shown->buttons[0].rect.cx(), shown->buttons[0].rect.cy());
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "Close did not end the dialog";
  done.get();
  EXPECT_FALSE(still_shown("Morvi notice"));
}

TEST_F(TextDialog, ReturnPressesCloseAlsoWhenCalledOnTheGuiThread) {
  // On the GUI thread, as a menu handler would call it: a nested loop. The promise outlives
  // a failed test whose dialog is still open.
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  toolkit::post_to_gui([done] {
    display_text_dialog("Return test", "");
    done->set_value();
  });
  auto shown = shown_window("Return test");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->labels.empty());  // an empty message shows no text
  ASSERT_EQ(shown->buttons.size(), 1u);
  // Without a window manager the keyboard follows the pointer.
  desktop::move_pointer(shown->buttons[0].rect.x - 5, shown->buttons[0].rect.cy());
  desktop::key("Return");
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << "Return did not press Close";
  EXPECT_FALSE(still_shown("Return test"));
}

}  // namespace
}  // namespace morvi::infobox
