// The permission set-up windows on a real X server. As in start-up, each window runs its
// own loop on the main thread, where these tests run; a "user" thread meanwhile reads the
// window through the probe, clicks with xdotool and closes it as its close box does.
// Run by desktop-session.sh (the Size group by on-screen.sh, on screens of several heights).

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "interaction/primer.h"
#include "interaction/primer_probe.h"
#include "platform/log.h"
#include "platform/toolkit/toolkit.h"
#include "support/desktop/desktop.h"
#include "support/desktop/gtk_probe.h"
#include "support/desktop/windows.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

namespace desktop = test::desktop;
namespace probe = test::primer_probe;
using desktop::eventually;
using primer::PrimerAccessibility;
using primer::PrimerNotification;
using namespace std::chrono_literals;

// --- Helpers ----------------------------------------------------------------------------

// Runs the GUI thread's events here until `done` holds: after a window's loop has ended,
// the user thread may still hand work over.
void serve_gui_until(const std::function<bool()>& done) {
  if (done()) return;
  wxGUIEventLoop loop;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (done()) loop.Exit();
  });
  timer.Start(20);
  loop.Run();
}

// Shows a window through its entry point here, on the GUI thread, while `user` runs on a
// thread of its own. When the user is done the window is closed if it is still open, so a
// failed step ends the test instead of hanging it.
void with_user(const std::function<void()>& show, const std::function<void()>& user) {
  std::atomic<bool> done{false};
  std::thread acting([&] {
    user();
    probe::close_all_now();
    done = true;
  });
  std::exception_ptr error;
  try {
    show();
  } catch (...) {
    error = std::current_exception();
  }
  serve_gui_until([&] { return done.load(); });
  acting.join();
  if (error) std::rethrow_exception(error);
}

// The one set-up window of this kind, once it shows.
std::optional<probe::Shown> wait_for_window(const std::string& kind) {
  std::optional<probe::Shown> found;
  eventually([&] {
    for (const auto& window : probe::shown_now()) {
      if (window.kind == kind && window.buttons.front().rect.width > 0) found = window;
    }
    return found.has_value();
  });
  EXPECT_TRUE(found) << "the " << kind << " window did not show";
  return found;
}

bool any_window_shows() {
  return !probe::shown_now().empty() || desktop::shown_window_titled("Morvi settings");
}

// Lets the GUI thread handle what is queued for it now and what comes in the next moment.
void let_the_gui_settle() {
  if (toolkit::on_gui_thread()) {
    const auto until = std::chrono::steady_clock::now() + 200ms;
    serve_gui_until([&] { return std::chrono::steady_clock::now() >= until; });
  } else {
    std::this_thread::sleep_for(200ms);
    toolkit::run_on_gui([] {});
  }
}

void click(const desktop::Rect& rect) { desktop::click(rect.cx(), rect.cy()); }

// What the window's settings calls did, counted from any thread. Shared: a poll that is
// never granted outlives its test.
struct Calls {
  std::atomic<int> checks{0};
  std::atomic<int> accessibility_panes{0};
  std::atomic<int> notification_panes{0};
  std::atomic<bool> granted{false};
};

// Settings that count their calls; the permission is granted once calls->granted is set.
primer::Settings counting(const std::shared_ptr<Calls>& calls) {
  return {.check_accessibility =
              [calls] {
                ++calls->checks;
                return calls->granted.load();
              },
          .display_accessibility_window = [calls] { ++calls->accessibility_panes; },
          .display_notification_window = [calls] { ++calls->notification_panes; }};
}

std::shared_ptr<Calls> counted() { return std::make_shared<Calls>(); }

class PrimerTest : public ::testing::Test {
 protected:
  ~PrimerTest() override { primer::use_settings({}); }
};

// --- Window size, on screens of several heights -----------------------------------------

bool inside(const test::desktop::Rect& inner, const test::desktop::Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// From a display 768 pixels high up, every picture shows whole: the guide within its
// control (which shows it at its own size, centred), each button within the panel, at the
// size of its picture, and the panel within the frame.
void expect_every_picture_inside_its_area(const probe::Shown& window) {
  EXPECT_TRUE(inside(window.panel, window.frame));
  EXPECT_TRUE(inside(window.image, window.panel));
  EXPECT_LE(window.picture.width, window.image.width) << "the guide is cut at its sides";
  EXPECT_LE(window.picture.height, window.image.height) << "the guide is cut at its top and foot";
  for (const auto& button : window.buttons) {
    EXPECT_TRUE(inside(button.rect, window.panel))
        << "a button at " << button.rect.x << "," << button.rect.y << " is cut";
    EXPECT_EQ(button.rect.width, button.picture.width);
    EXPECT_EQ(button.rect.height, button.picture.height);
  }
}

TEST(Size, TheWindowIsASquareOfSevenTenthsOfTheScreenCappedAt800) {
  struct Row {
    int screen_height, side, side_with_default_cap;
    bool shows_whole;  // every picture inside its area: the displays we draw the pictures for
  };
  const Row rows[] = {{1080, 756, 500, true}, {1440, 800, 500, true}, {900, 630, 500, true},
                      {768, 537, 500, true},  {720, 503, 500, false}, {600, 420, 420, false}};
  const int height = toolkit::call_on_gui([] { return wxGetDisplaySize().GetHeight(); });
  const Row* row = nullptr;
  for (const Row& r : rows) {
    if (r.screen_height == height) row = &r;
  }
  ASSERT_TRUE(row) << "no row for a screen " << height << " pixels high";

  EXPECT_EQ(primer::PrimerWindow::estimate_height(800), std::make_pair(row->side, row->side));
  EXPECT_EQ(primer::PrimerWindow::estimate_height(),
            std::make_pair(row->side_with_default_cap, row->side_with_default_cap));

  primer::use_settings(counting(counted()));
  const std::pair<void (*)(), const char*> windows[] = {
      {PrimerAccessibility::show_until_closed, "accessibility"},
      {PrimerNotification::show_until_closed, "notification"}};
  for (const auto& [show, kind] : windows) {
    SCOPED_TRACE(kind);
    with_user(show, [&] {
      const auto window = wait_for_window(kind);
      if (!window) return;
      // As the X server has it, centred on the screen.
      const auto geometry = desktop::window_geometry(window->xid);
      ASSERT_TRUE(geometry);
      EXPECT_EQ(geometry->width, row->side);
      EXPECT_EQ(geometry->height, row->side);
      const int width = toolkit::call_on_gui([] { return wxGetDisplaySize().GetWidth(); });
      EXPECT_NEAR(geometry->x, (width - row->side) / 2, 1);
      EXPECT_NEAR(geometry->y, (height - row->side) / 2, 1);
      if (row->shows_whole) expect_every_picture_inside_its_area(*window);
      desktop::close_like_the_close_box(window->xid);
    });
  }
  primer::use_settings({});
}

// --- Layout -----------------------------------------------------------------------------

using Layout = PrimerTest;

// Both windows: a white panel fills the frame; the guide, at its own size, takes the
// width and all the height that the buttons and the 40-pixel spacer at the bottom leave.
void expect_guide_above_buttons(const probe::Shown& window) {
  EXPECT_EQ(window.title, "Morvi settings");
  EXPECT_TRUE(window.white_panel);
  EXPECT_EQ(window.panel.width, window.frame.width);
  EXPECT_EQ(window.panel.height, window.frame.height);
  EXPECT_EQ(window.picture, (probe::Size{500, 400}));  // the guide's own size, not scaled
  EXPECT_EQ(window.image.x, window.panel.x);
  EXPECT_EQ(window.image.y, window.panel.y);
  EXPECT_EQ(window.image.width, window.panel.width);
  for (const auto& button : window.buttons) {
    EXPECT_EQ(button.rect.width, button.picture.width);
    EXPECT_EQ(button.rect.height, button.picture.height);
    EXPECT_EQ(button.picture.height, 44);
    EXPECT_TRUE(button.without_relief);
    EXPECT_EQ(button.rect.y, window.image.y + window.image.height);
    EXPECT_EQ(window.panel.y + window.panel.height - (button.rect.y + button.rect.height), 40);
  }
  // What shows there is the real picture: the status icon's blue in the button, and
  // the guide's logo at its top left.
  for (const auto& button : window.buttons) {
    const auto colour =
        toolkit::call_on_gui([&] { return test::gtk_probe::coloured_mean(button.rect); });
    ASSERT_TRUE(colour);
    EXPECT_NEAR(colour->r, 42, 30);
    EXPECT_NEAR(colour->g, 111, 30);
    EXPECT_NEAR(colour->b, 219, 30);
  }
}

TEST_F(Layout, AccessibilityWindowCentresItsButtonUnderTheGuide) {
  auto calls = counted();
  primer::use_settings(counting(calls));
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (!window) return;
    ASSERT_EQ(window->buttons.size(), 1u);
    expect_guide_above_buttons(*window);
    const auto& button = window->buttons[0].rect;
    EXPECT_NEAR(button.x - window->panel.x, (window->panel.width - button.width) / 2, 1);
    desktop::close_like_the_close_box(window->xid);
  });
}

TEST_F(Layout, NotificationWindowCentresItsRowOfTwoButtonsSixtyPixelsApart) {
  auto calls = counted();
  primer::use_settings(counting(calls));
  with_user(PrimerNotification::show_until_closed, [&] {
    const auto window = wait_for_window("notification");
    if (!window) return;
    ASSERT_EQ(window->buttons.size(), 2u);
    expect_guide_above_buttons(*window);
    const auto& notify = window->buttons[0].rect;
    const auto& launch = window->buttons[1].rect;
    EXPECT_EQ(launch.x - (notify.x + notify.width), 60);
    const int left = notify.x - window->panel.x;
    const int right = window->panel.x + window->panel.width - (launch.x + launch.width);
    EXPECT_NEAR(left, right, 1);
    desktop::close_like_the_close_box(window->xid);
  });
}

// --- The accessibility window's poll ----------------------------------------------------

using Poll = PrimerTest;

TEST_F(Poll, APermissionGrantedAtOnceClosesTheWindowAfterOneCheck) {
  auto calls = counted();
  calls->granted = true;
  primer::use_settings(counting(calls));
  PrimerAccessibility::show_until_closed();  // returns by itself
  EXPECT_EQ(calls->checks, 1);
  EXPECT_FALSE(any_window_shows());
}

TEST_F(Poll, ThisDisplaysXTestIsTheGrantedPermission) {
  PrimerAccessibility::show_until_closed();  // interaction.settings' own check
  EXPECT_FALSE(any_window_shows());
}

TEST_F(Poll, ClosedByHandItReturnsAtOnceAndALaterGrantClosesNothing) {
  auto first = counted();
  primer::use_settings(counting(first));
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (window) desktop::close_like_the_close_box(window->xid);
  });
  EXPECT_FALSE(any_window_shows());

  // The first window's poll goes on; its grant now finds its own window gone and leaves
  // the window that shows alone.
  primer::use_settings(counting(counted()));
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (!window) return;
    const int before = first->checks;
    first->granted = true;
    EXPECT_TRUE(eventually([&] { return first->checks > before; }, 5s));
    let_the_gui_settle();
    EXPECT_EQ(probe::shown_now().size(), 1u) << "the first poll closed the second window";
    desktop::close_like_the_close_box(window->xid);
  });
}

TEST_F(Poll, ACheckThatFailsEndsThePollAndTheWindowStays) {
  std::atomic<int> checks{0};
  primer::use_settings({.check_accessibility = [&]() -> bool {
    ++checks;
    throw std::runtime_error("no answer");
  }});
  log::Capture capture;
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (!window) return;
    EXPECT_TRUE(eventually([&] {
      for (const auto& record : capture.records()) {
        if (record.level == log::Level::error &&
            record.message.find("no answer") != std::string::npos) {
          return true;
        }
      }
      return false;
    }));
    std::this_thread::sleep_for(1500ms);  // a poll that went on would have asked again
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(probe::shown_now().size(), 1u);
    desktop::close_like_the_close_box(window->xid);
  });
}

// --- The buttons ------------------------------------------------------------------------

using Buttons = PrimerTest;

TEST_F(Buttons, EachClickOpensTheAccessibilitySettingsAndTheWindowStays) {
  auto calls = counted();
  primer::use_settings(counting(calls));
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (!window) return;
    for (int click_count = 1; click_count <= 2; ++click_count) {
      click(window->buttons[0].rect);
      EXPECT_TRUE(eventually([&] { return calls->accessibility_panes == click_count; }));
    }
    let_the_gui_settle();
    EXPECT_EQ(probe::shown_now().size(), 1u);
    EXPECT_EQ(calls->notification_panes, 0);
    desktop::close_like_the_close_box(window->xid);
  });
}

TEST_F(Buttons, AClickWhoseSettingsFailEndsThatClickOnly) {
  std::atomic<int> opened{0};
  primer::use_settings({.check_accessibility = [] { return false; },
                        .display_accessibility_window =
                            [&] {
                              ++opened;
                              throw std::runtime_error("pane refused");
                            }});
  log::Capture capture;
  with_user(PrimerAccessibility::show_until_closed, [&] {
    const auto window = wait_for_window("accessibility");
    if (!window) return;
    click(window->buttons[0].rect);
    EXPECT_TRUE(eventually([&] { return opened == 1; }));
    click(window->buttons[0].rect);
    EXPECT_TRUE(eventually([&] { return opened == 2; }));
    let_the_gui_settle();
    EXPECT_EQ(probe::shown_now().size(), 1u);
    desktop::close_like_the_close_box(window->xid);
  });
  int logged = 0;
  for (const auto& record : capture.records()) {
    logged += record.message.find("pane refused") != std::string::npos;
  }
  EXPECT_EQ(logged, 2);
}

TEST_F(Buttons, NotificationSettingsOpenOnceBeforeTheWindowShowsAndOnEachClick) {
  auto calls = counted();
  std::atomic<bool> shown_at_first_open{true};
  auto settings = counting(calls);
  settings.display_notification_window = [&] {
    if (++calls->notification_panes == 1) shown_at_first_open = !probe::shown().empty();
  };
  primer::use_settings(settings);
  with_user(PrimerNotification::show_until_closed, [&] {
    const auto window = wait_for_window("notification");
    if (!window) return;
    EXPECT_EQ(calls->notification_panes, 1);
    for (int click_count = 1; click_count <= 2; ++click_count) {
      click(window->buttons[0].rect);
      EXPECT_TRUE(eventually([&] { return calls->notification_panes == 1 + click_count; }));
    }
    let_the_gui_settle();
    EXPECT_EQ(probe::shown_now().size(), 1u);
    EXPECT_EQ(calls->accessibility_panes, 0);
    desktop::close_like_the_close_box(window->xid);
  });
  EXPECT_FALSE(shown_at_first_open);
}

TEST_F(Buttons, SettingsThatFailWhileTheWindowIsBuiltLeaveTheEntryPoint) {
  primer::use_settings(
      {.display_notification_window = [] { throw std::runtime_error("no settings"); }});
  EXPECT_THROW(PrimerNotification::show_until_closed(), std::runtime_error);
  let_the_gui_settle();
  EXPECT_FALSE(any_window_shows());
}

TEST_F(Buttons, APictureThatCannotBeLoadedLeavesTheEntryPointAndNothingShows) {
  auto calls = counted();
  primer::use_settings(counting(calls));
  test::TempDir empty;  // a working directory without res/
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(empty.path());
  for (const auto& show :
       {PrimerAccessibility::show_until_closed, PrimerNotification::show_until_closed}) {
    try {
      show();
      ADD_FAILURE() << "no error";
    } catch (const primer::Error& e) {
      EXPECT_NE(std::string(e.what()).find("res/morvi_"), std::string::npos) << e.what();
    }
  }
  std::filesystem::current_path(here);
  let_the_gui_settle();
  EXPECT_FALSE(any_window_shows());
  EXPECT_EQ(calls->checks, 0);  // no poll started for a window that never showed
}

// --- The guide for the system's version -------------------------------------------------

TEST(Guides, TheVersionChoosesThePictureOfEachWindow) {
  struct Case {
    std::optional<std::string> sw_vers;  // none: no sw_vers
    std::string variant;
  };
  const Case cases[] = {{"ProductVersion: 12.7\n", "monterey"},
                        {"ProductVersion: 13.0\n", "ventura"},
                        {"ProductVersion: 14.1\n", "ventura"},
                        {std::nullopt, "ventura"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sw_vers.value_or("no sw_vers"));
    test::Standins standins;
    if (c.sw_vers) {
      standins.add("sw_vers", 0, *c.sw_vers);
    } else {
      standins.hide("sw_vers");
    }
    EXPECT_EQ(PrimerAccessibility::auto_select_installation_guide(),
              "res/morvi_installation_guide_" + c.variant + ".png");
    EXPECT_EQ(PrimerNotification::auto_select_installation_guide(),
              "res/morvi_notification_guide_" + c.variant + ".png");
    EXPECT_TRUE(
        std::filesystem::is_regular_file(PrimerNotification::auto_select_installation_guide()));
  }
}

// --- Restart ----------------------------------------------------------------------------

// The program of primer_app.cc: it shows the notification window and says what happens.
class PrimerApp {
 public:
  explicit PrimerApp(const std::string& program, const std::vector<std::string>& args = {})
      : program_(program), child_(argv_of(program, args), true) {}

  std::vector<std::string> next_fields(const std::string& kind) {
    for (;;) {
      std::vector<std::string> fields = split(child_.next_line());
      if (fields.front() == kind) return fields;
      if (fields.front() != "log" && fields.front() != "argv") {
        ADD_FAILURE() << "unexpected line: " << fields.front();
      }
    }
  }

  // The centre of the window's buttons once it shows: notify, launch.
  std::pair<desktop::Rect, desktop::Rect> buttons() {
    auto f = next_fields("shown");
    EXPECT_EQ(f.size(), 6u);
    auto at = [&](size_t i) { return desktop::Rect{std::stoi(f[i]), std::stoi(f[i + 1]), 0, 0}; };
    return {at(2), at(4)};
  }

  // The rest of its lines, until it ends.
  std::vector<std::vector<std::string>> to_the_end(double seconds = 10) {
    std::vector<std::vector<std::string>> lines;
    try {
      for (;;) lines.push_back(split(child_.next_line(seconds)));
    } catch (const std::exception&) {
    }
    return lines;
  }

  test::Child& child() { return child_; }

 private:
  static std::vector<std::string> argv_of(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
  }

  std::string program_;
  test::Child child_;
};

std::string primer_app() { return std::filesystem::canonical(MORVI_PRIMER_APP).string(); }

std::vector<std::vector<std::string>> of_kind(const std::vector<std::vector<std::string>>& lines,
                                              const std::string& kind) {
  std::vector<std::vector<std::string>> found;
  for (const auto& line : lines) {
    if (line.front() == kind) found.push_back(line);
  }
  return found;
}

TEST(Restart, TheProgramIsReplacedByItselfWithItsPathBeforeTheWholeOldVector) {
  const std::string p = primer_app();
  const std::vector<std::vector<std::string>> old_args = {{}, {"A", "B"}, {"with space", ""}};
  for (const auto& args : old_args) {
    PrimerApp app(p, args);
    const auto [notify, launch] = app.buttons();
    desktop::click(launch.x, launch.y);
    const auto argvs = of_kind(app.to_the_end(), "argv");
    ASSERT_EQ(argvs.size(), 1u) << "one new run";
    std::vector<std::string> expected{"argv", p, p};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(argvs[0], expected);
  }
}

TEST(Restart, TwoClicksWithinTheDelayReplaceTheProcessOnce) {
  const std::string p = primer_app();
  PrimerApp app(p, {"A", "B"});
  const auto [notify, launch] = app.buttons();
  desktop::tool({"xdotool", "mousemove", std::to_string(launch.x), std::to_string(launch.y),
                 "click", "--repeat", "2", "--delay", "30", "1"});
  const auto lines = app.to_the_end();
  const auto argvs = of_kind(lines, "argv");
  ASSERT_EQ(argvs.size(), 1u);
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"argv", p, p, "A", "B"}));
  EXPECT_TRUE(of_kind(lines, "closed").empty());
}

TEST(Restart, AReplacementThatFailsIsLoggedAndTheWindowStays) {
  test::TempDir folder;
  const std::string copy = folder.file("primer_app");
  std::filesystem::copy_file(primer_app(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  PrimerApp app(copy, {"A"});
  const auto [notify, launch] = app.buttons();
  std::filesystem::remove(copy);  // the executable vanishes under the running program

  desktop::click(launch.x, launch.y);
  auto failure = app.next_fields("log");
  while (failure[1].find("Restart failed") == std::string::npos) failure = app.next_fields("log");
  EXPECT_EQ(failure[1].rfind("error: Restart failed: ", 0), 0u) << failure[1];
  EXPECT_NE(failure[1].find(copy), std::string::npos) << "the error names the path";

  std::this_thread::sleep_for(300ms);
  const auto window = desktop::shown_window_titled("Morvi settings");
  ASSERT_TRUE(window) << "the window stays open";
  desktop::close_like_the_close_box(*window);
  const auto lines = app.to_the_end();
  EXPECT_EQ(of_kind(lines, "closed").size(), 1u);
  EXPECT_TRUE(of_kind(lines, "argv").empty());
}

// --- Start-up's order: both windows, then the status-bar application --------------------

TEST(Sequence, BothWindowsThenTheStatusBarApplicationOnTheSameThread) {
  auto calls = counted();
  primer::use_settings(counting(calls));
  with_user(PrimerAccessibility::show_until_closed, [&] {
    if (wait_for_window("accessibility")) calls->granted = true;  // the poll closes it
    EXPECT_TRUE(eventually([] { return probe::shown_now().empty(); }));
  });
  with_user(PrimerNotification::show_until_closed, [&] {
    if (const auto window = wait_for_window("notification")) {
      desktop::close_like_the_close_box(window->xid);
    }
  });
  primer::use_settings({});

  toolkit::App app;
  app.setup("Morvi test", "res/morvi.icns", {});
  std::thread user([&] {
    EXPECT_TRUE(eventually([] { return desktop::tray_icon(desktop::own_wm_class()).has_value(); }))
        << "the status icon did not show after the windows";
    // A window shown from inside the application's loop, as a menu handler would.
    std::atomic<bool> returned{false};
    toolkit::post_to_gui([&] {
      PrimerNotification::show_until_closed();
      returned = true;
    });
    if (const auto window = wait_for_window("notification")) {
      desktop::close_like_the_close_box(window->xid);
    }
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    app.quit();
  });
  app.run();
  user.join();
}

}  // namespace
}  // namespace morvi

int main(int argc, char** argv) {
  using namespace morvi;
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  log::add_sink(log::stderr_sink());
  toolkit::start(argc, argv);
  return RUN_ALL_TESTS();
}
