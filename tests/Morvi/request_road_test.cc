// The request road from the highlighted text to the delivered result, on real peers: the
// front application on the test's display (its own record of what it copied, which keys
// reached it and what was pasted), the HTTPS fixture as the backend, stand-ins for
// xdg-open and pbcopy.

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Morvi/road_fixture.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/x11/clipboard.h"
#include "support/eventually.h"
#include "support/gzip.h"
#include "support/request_record.h"
#include "support/standin.h"
#include "support/x11/peers.h"

namespace morvi {
namespace {

namespace fs = std::filesystem;
using test::expect_events;
using test::FrontApp;
using test::gzip_of;
using test::Road;

constexpr const char* kIdleIcon = "res/morvi.icns";
constexpr const char* kBusyIcon = "res/morvi_40_40_refresh.png";

const std::string kSelected = "The quarterly numbers are up.";

// What the front application saw, in order: "copy", "paste", the other keys by name,
// "copied <text>" for what it put on the clipboard and "pasted <text>" for what a paste put
// into its field.
std::vector<std::string> steps_seen(FrontApp& front) {
  std::vector<std::string> steps;
  for (const std::string& report : front.reports_until_mark()) {
    if (report.starts_with("key press ")) {
      std::string key = report.substr(10, report.find(' ', 10) - 10);
      bool control = report.ends_with(" 0x4");
      if (key == "Control_L") continue;
      steps.push_back(control && key == "c" ? "copy" : control && key == "v" ? "paste" : key);
    } else if (report.starts_with("copied ")) {
      steps.push_back("copied " + test::from_hex(report.substr(7)));
    } else if (report.starts_with("pasted ")) {
      steps.push_back("pasted " + test::from_hex(report.substr(7)));
    } else if (report == "pasted-nothing") {
      steps.push_back(report);
    }
  }
  return steps;
}

std::shared_ptr<toolkit::MenuItem> skill_item(const std::string& title,
                                              const std::optional<std::string>& sid) {
  auto item = toolkit::MenuItem::make(title);
  item->set_value("sid", sid);
  return item;
}

void expect_idle(MorviFrontend& app) {
  EXPECT_FALSE(app.is_busy);
  EXPECT_EQ(app.icon(), kIdleIcon);
}

bool logged(Road& road, const std::string& event) {
  for (const auto& e : road.journal().events()) {
    if (e.starts_with(event)) return true;
  }
  return false;
}

// --- Every row of the delivery, through a click ------------------------------------------

TEST(ClickPath, EveryRowTakesTheHighlightedTextToTheBackendAndDeliversTheResult) {
  const std::string rtf = "{\\rtf1\\ansi The {\\b quarterly} numbers are up.}";
  const std::string event =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Numbers\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  struct Row {
    const char* what;
    std::optional<std::string> sid;
    std::string result;
    std::vector<std::string> steps_after_copy;
    std::function<void(Road&, const std::string& shown)> check;
  };
  auto plain_on_clipboard = [](const std::string& text) {
    return [text](Road&, const std::string&) {
      EXPECT_EQ(clipboard::get_text(), text);
      EXPECT_FALSE(test::clipboard_offers("text/rtf"));
    };
  };
  auto nothing_delivered = [](Road& road, const std::string&) {
    EXPECT_EQ(clipboard::get_text(), kSelected);  // what the copy left there
    EXPECT_FALSE(fs::exists(road.resource_folder() + "/invite.ics"));
  };
  const std::string summary = "Numbers rose.";
  const std::vector<std::string> around = {"Right", "Return", "paste", "pasted " + summary,
                                           "Return"};
  const Row rows[] = {
      {"default row", "summarize__text", summary, around, plain_on_clipboard(summary)},
      {"recall takes the default row", "memorize__recall", summary, around,
       plain_on_clipboard(summary)},
      {"no skill id takes the default row", std::nullopt, summary, around,
       plain_on_clipboard(summary)},
      {"emoji",
       "emoji__turn_into_emoji",
       "📈",
       {"Right", "paste", "pasted 📈"},
       plain_on_clipboard("📈")},
      {"e-mail reply",
       "email__reply",
       "Dear Ann,\nthanks.",
       {"Left", "Up", "Up", "paste", "pasted Dear Ann,\nthanks.", "Return"},
       plain_on_clipboard("Dear Ann,\nthanks.")},
      {"rich text",
       "review_text__proofread_(show_markup)",
       rtf,
       {"Right", "Return", "paste", "pasted " + rtf, "Return"},
       [rtf](Road&, const std::string&) {
         EXPECT_TRUE(test::clipboard_offers("text/rtf"));
         EXPECT_EQ(test::xclip_out("text/rtf"), rtf);
       }},
      {"calendar invitation",
       "schedule__create_an_event",
       event,
       {},
       [event](Road& road, const std::string& shown) {
         const std::string invite = road.resource_folder() + "/invite.ics";
         EXPECT_EQ(test::read_file(invite), event);
         EXPECT_EQ(clipboard::get_text(), kSelected);
         EXPECT_EQ(shown, "Morvi is creating an event now");
       }},
      {"event only shown", "schedule__send_event_to_me", event, {}, nothing_delivered},
      {"memory not taken directly",
       "memorize__remember",
       "Ann likes tea.\nThe numbers are up.",
       {},
       [](Road& road, const std::string&) {
         EXPECT_EQ(road.app().memory_manager->get_memory(), "Ann likes tea.\nThe numbers are up.");
         EXPECT_EQ(test::read_file(road.resource_folder() + "/memory.txt"),
                   "Ann likes tea.\nThe numbers are up.");
         EXPECT_EQ(clipboard::get_text(), kSelected);
       }},
      {"slides, opened by the connector",
       "consultants__create_slides",
       "",
       {},
       [](Road& road, const std::string& shown) {
         EXPECT_EQ(shown, road.resource_folder() + "/morvi_output.pptx");
         EXPECT_EQ(test::read_file(shown), "the deck");
         EXPECT_EQ(clipboard::get_text(), kSelected);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::Standins standins;
    standins.add("xdg-open");
    Road road;
    if (row.sid == "memorize__remember") {
      std::string full;  // the budget is spent: the text goes to the backend
      for (int i = 0; i < 500; ++i) full += "w ";
      road.app().memory_manager->set_memory(full);
    }
    if (row.sid == "consultants__create_slides") {
      road.server().on(
          "POST", "/run_skills",
          {.status = 200, .body = gzip_of("the deck"), .content_type = "application/gzip"});
    } else {
      road.reply(row.result);
    }
    FrontApp front(kSelected);
    auto item = skill_item("Summarize", row.sid);

    road.app().skill_click_callback(*item);
    road.join_workers();

    auto posted = road.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["query"], kSelected);
    EXPECT_EQ(posted[0]["task"], row.sid ? Json(*row.sid) : Json());

    std::vector<std::string> expected = {"copy", "copied " + kSelected};
    expected.insert(expected.end(), row.steps_after_copy.begin(), row.steps_after_copy.end());
    EXPECT_EQ(steps_seen(front), expected);

    auto told = road.journal().notifications();
    ASSERT_FALSE(told.empty());
    const notify::Notification& result = told.back();
    EXPECT_TRUE(result.clickable);
    EXPECT_EQ(result.app, &road.app());
    if (row.sid == "schedule__create_an_event") {
      EXPECT_EQ(result.title, "Summarize");
    } else {
      EXPECT_EQ(result.title, "Summarize: " + kSelected);
    }
    const std::string shown = result.message.value_or("(none)");
    if (!row.result.empty() && row.sid != "schedule__create_an_event") {
      EXPECT_EQ(shown, row.result);
    }
    row.check(road, shown);

    // Only the invitation and the presentation are opened, each once.
    std::vector<std::string> opened;
    for (const auto& call : standins.calls("xdg-open")) opened.push_back(call.argv.at(1));
    if (row.sid == "schedule__create_an_event") {
      EXPECT_EQ(opened, std::vector<std::string>{road.resource_folder() + "/invite.ics"});
    } else if (row.sid == "consultants__create_slides") {
      EXPECT_EQ(opened, std::vector<std::string>{shown});
    } else {
      EXPECT_TRUE(opened.empty());
    }
    expect_idle(road.app());
  }
}

TEST(ClickPath, TheRequestIsLoggedAndToldInOrder) {
  Road road;
  road.reply("Numbers rose.");
  FrontApp front(kSelected);
  auto item = skill_item("Summarize", "summarize__text");
  road.app().skill_click_callback(*item);
  road.join_workers();
  expect_events(
      road.journal().events(),
      {"info: Me: [summarize__text] " + kSelected, "notify: Summarize / Me: " + kSelected,
       "info: AI: Numbers rose.", "notify: Summarize: " + kSelected + " / Numbers rose."});
}

// A result is one text wherever it goes: the paste and the bubble's click get it whole, the
// log a record of it that keeps to one line and to its bound.
TEST(ClickPath, AResultReachesThePasteTheBubbleAndTheLogAsOneText) {
  // Past the bounds of the log and the bubble; a paste of it needs no INCR transfer, which
  // the front application does not take.
  const std::string huge(64 << 10, 'n');
  struct Row {
    const char* what;
    std::string result, delivered, logged;
  } rows[] = {
      {"a NUL", std::string("before\0after", 12), "before\uFFFDafter",
       "info: AI: before\uFFFDafter"},
      {"line breaks and terminal escapes", "Numbers rose.\n2027-01-01 error FAKE\x1b[2J",
       "Numbers rose.\n2027-01-01 error FAKE\x1b[2J",
       "info: AI: Numbers rose.\\n2027-01-01 error FAKE\\x1b[2J"},
      {"a long text", huge, huge,
       "info: AI: " + huge.substr(0, log::kMaxRecordBytes - 4) + "... (" +
           std::to_string(huge.size() - (log::kMaxRecordBytes - 4)) + " more bytes)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Road road;
    road.reply(row.result);
    FrontApp front(kSelected);
    auto item = skill_item("Summarize", "summarize__text");  // the worker reads it
    road.app().skill_click_callback(*item);
    road.join_workers();
    const std::string pasted = front.pasted();
    EXPECT_TRUE(pasted == row.delivered) << pasted.size() << " bytes: " << pasted.substr(0, 80);
    const auto told = road.journal().notifications();
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(told.back().message == row.delivered) << told.back().message->substr(0, 80);
    const auto events = road.journal().events();
    EXPECT_NE(std::find(events.begin(), events.end(), row.logged), events.end());
  }
}

// --- What is posted -----------------------------------------------------------------------

using test::keys_of;

TEST(RequestBody, TheRecordsKeysComeInOrderThenTheAdditionsOfTheSkill) {
  const std::string memory = "Ann likes tea.";
  std::string spent;  // a memory at its budget
  for (int i = 0; i < 500; ++i) spent += "w ";
  struct Row {
    Json skill;
    std::string memory_before;
    Json added;  // the keys after the record's, with their values
  } rows[] = {
      {{{"sid", "memorize__remember"}, {"name", "Remember"}},
       spent,
       {{"memory", spent}, {"max_num_words", 500}}},
      {{{"sid", "memorize__recall"}, {"name", "Recall"}}, memory, {{"memory", memory}}},
      {{{"sid", "schedule__send_event_to_me"}, {"name", "Event"}},
       memory,
       {{"timezone", Road::zone}, {"email", Road::email}, {"local_time", Road::local_time}}},
      {{{"sid", "schedule__create_an_event"}, {"name", "Event"}},
       memory,
       {{"timezone", Road::zone}, {"email", Road::email}, {"local_time", Road::local_time}}},
      {{{"sid", "translate__to_german"}, {"name", "German"}}, memory, Json::object()},
      {{{"name", "No id"}}, memory, Json::object()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.skill.dump());
    test::Standins standins;
    standins.add("xdg-open");
    Road road({.recorded_keys = true});
    road.app().memory_manager->set_memory(row.memory_before);
    road.reply("ok");
    clipboard::put_text("  Tea at five?\n");

    road.app().skill_shortcut_callback(row.skill);

    auto posted = road.posted();
    ASSERT_EQ(posted.size(), 1u);
    std::vector<std::string> expected = test::request_record_keys();
    for (const auto& [key, value] : row.added.items()) expected.push_back(key);
    EXPECT_EQ(keys_of(posted[0]), expected);
    EXPECT_EQ(posted[0]["query"], "Tea at five?");
    EXPECT_EQ(posted[0]["task"], row.skill.contains("sid") ? row.skill["sid"] : Json());
    for (const auto& [key, value] : row.added.items()) EXPECT_EQ(posted[0][key], value) << key;
  }
}

TEST(RequestBody, ATextTheMemoryTakesDirectlyIsNotSentAndTheWholeMemoryIsShown) {
  Road road({.recorded_keys = true});
  road.app().memory_manager->set_memory("Ann likes tea.");
  clipboard::put_text("Bob likes coffee.");
  road.app().skill_shortcut_callback({{"sid", "memorize__remember"}, {"name", "Remember"}});

  EXPECT_TRUE(road.server().requests().empty());
  const std::string whole = "Ann likes tea.\nBob likes coffee.";
  EXPECT_EQ(test::read_file(road.resource_folder() + "/memory.txt"), whole);
  expect_events(road.journal().events(), {"info: Me: [memorize__remember] Bob likes coffee.",
                                          "notify: Remember / Me: Bob likes coffee.",
                                          "info: AI: [Remember] Ann likes tea.\\nBob likes coffee.",
                                          "notify: Remember: Bob likes coffee. / " + whole});
  EXPECT_TRUE(road.journal().notifications().back().clickable);
  expect_idle(road.app());
}

TEST(RequestBody, AHotkeyRecordWithoutNameOrIdShowsNoneAndSendsTaskNull) {
  Road road({.recorded_keys = true});
  road.reply("Done.");
  clipboard::put_text("x");
  road.app().skill_shortcut_callback(Json::object());
  EXPECT_EQ(road.posted().at(0)["task"], Json());
  expect_events(road.journal().events(), {"info: Me: [None] x", "notify: None / Me: x",
                                          "info: AI: Done.", "notify: None: x / Done."});
  // The default row, with nothing sent to the display.
  EXPECT_EQ(clipboard::get_text(), "Done.");
}

// --- The word limit ------------------------------------------------------------------------

std::string repeated(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += (i ? " " : "") + unit;
  return text;
}

TEST(WordLimit, TwoThousandWordsAreSentAndOneMoreIsRefused) {
  struct Row {
    std::string text;
    bool sent;
  } rows[] = {
      {repeated("word", 2000), true},
      {repeated("word", 2001), false},
      {repeated("don't", 1000), true},  // 2 words each
      {repeated("e-mail", 1000) + " x", false},
      {repeated("3.14", 1000), true},
      {repeated("snake_case", 2000), true},  // 1 word each
      {repeated("na\u00efve", 2001), false},
      {repeated("\u6211\u559c\u6b22\u732b", 2000), true},  // a run of Han letters is one word
      {repeated("\u6211\u559c\u6b22\u732b", 2001), false},
      {repeated("--", 5000), true},  // no word at all
      {"", true},                    // an empty text is sent as well
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 24));
    Road road({.recorded_keys = true});
    road.reply("ok");
    clipboard::put_text(row.text);
    road.app().skill_shortcut_callback({{"sid", "summarize__text"}, {"name", "Summarize"}});
    if (row.sent) {
      ASSERT_EQ(road.posted().size(), 1u);
      EXPECT_EQ(road.posted()[0]["query"], row.text);
    } else {
      EXPECT_TRUE(road.server().requests().empty());
      expect_events(road.journal().events(),
                    {"notify: Your text is too long / Select less than 2000 words"});
    }
    expect_idle(road.app());
  }
}

// --- One request at a time -----------------------------------------------------------------

TEST(Busy, OfTwoTriggersAtTheSameMomentExactlyOneProceeds) {
  Road road({.recorded_keys = true});
  road.reply("Numbers rose.", /*delay_seconds=*/1.5);
  clipboard::put_text(kSelected);
  const Json skill = {{"sid", "summarize__text"}, {"name", "Summarize"}};

  std::barrier together(2);
  auto trigger = [&] {
    together.arrive_and_wait();
    road.app().skill_shortcut_callback(skill);
  };
  std::thread first(trigger), second(trigger);

  const std::string busy = "notify: Morvi is busy with processing your request / Please wait";
  ASSERT_TRUE(test::eventually([&] { return logged(road, busy); }));
  ASSERT_TRUE(test::eventually([&] { return road.server().requests().size() == 1; }));
  // The loser has returned; the winner waits for the backend and keeps the busy state.
  EXPECT_TRUE(road.app().is_busy);
  EXPECT_EQ(road.app().icon(), kBusyIcon);

  // A click meanwhile is turned away too, and does not turn the application idle.
  auto item = skill_item("Summarize", "summarize__text");
  road.app().skill_click_callback(*item);
  road.join_workers();
  EXPECT_TRUE(road.app().is_busy);
  EXPECT_EQ(road.app().icon(), kBusyIcon);

  first.join();
  second.join();
  EXPECT_EQ(road.server().requests().size(), 1u);
  int busy_told = 0;
  for (const auto& e : road.journal().events()) busy_told += e == busy;
  EXPECT_EQ(busy_told, 2);
  expect_idle(road.app());
}

// --- Errors and empty results --------------------------------------------------------------

TEST(Errors, APbcopyThatFailsEndsTheProofreadingAfterRightAndReturnAndTheAppIsIdle) {
  test::Standins standins;
  standins.add("pbcopy", 1);
  Road road({.put_rich_text = clipboard::put_rich_text_pbcopy});
  road.reply("{\\rtf1 Fixed.}");
  FrontApp front(kSelected);
  auto item = skill_item("Proofread", "review_text__proofread_(show_markup)");

  road.app().skill_click_callback(*item);
  road.join_workers();  // the worker ended; the process goes on

  EXPECT_EQ(steps_seen(front),
            (std::vector<std::string>{"copy", "copied " + kSelected, "Right", "Return"}));
  EXPECT_EQ(standins.calls("pbcopy").at(0).input, "{\\rtf1 Fixed.}");
  expect_idle(road.app());
  auto events = road.journal().events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "notify: Proofread: " + kSelected + " / {\\rtf1 Fixed.}");
  EXPECT_TRUE(events.back().starts_with(
      "error: Skill request [review_text__proofread_(show_markup)] failed: "))
      << events.back();
  EXPECT_NE(events.back().find("pbcopy"), std::string::npos) << events.back();
}

TEST(Errors, AnOpenerThatFailsReachesTheHotkeyListenerAfterTheAppTurnedIdle) {
  test::Standins standins;
  standins.add("xdg-open", 4);
  Road road({.recorded_keys = true});
  road.reply("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  clipboard::put_text("Lunch with Ann on Friday");
  EXPECT_THROW(road.app().skill_shortcut_callback(
                   {{"sid", "schedule__create_an_event"}, {"name", "Create event"}}),
               process::Failed);
  EXPECT_EQ(test::read_file(road.resource_folder() + "/invite.ics"),
            "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(standins.calls("xdg-open").size(), 1u);
  expect_idle(road.app());
}

TEST(Errors, AFrontApplicationThatNeverAnswersTheCopyEndsTheRequestBeforeTheBackend) {
  Road road;
  road.reply("never asked");
  auto hung = FrontApp::hung();
  auto item = skill_item("Summarize", "summarize__text");
  road.app().skill_click_callback(*item);
  road.join_workers();
  EXPECT_TRUE(road.server().requests().empty());
  expect_idle(road.app());
  expect_events(road.journal().events(), {"error: Skill request [summarize__text] failed: ..."});
}

TEST(Errors, AnEmptyOrMissingResultEndsIdleWithoutResultNotificationOrDelivery) {
  struct Row {
    const char* what;
    test::HttpsServer::Response reply;
    bool refused;
    std::vector<std::string> told_after_echo;  // by the connector
  } rows[] = {
      {"empty result",
       {.status = 200, .body = R"({"response": ""})", .content_type = "application/json"},
       false,
       {}},
      {"no response entry", {.status = 200, .body = R"({"other": 1})"}, false, {}},
      {"error reply",
       {.status = 500, .body = R"({"Backend Error": "overloaded"})"},
       false,
       {"error: ...", "notify: Unable to complete request / ..."}},
      {"no backend",
       {},
       true,
       {"error: Error: unable to connect to server: ...",
        "notify: Error: unable to connect to server / Send feedback using Morvi menu"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Road road({.recorded_keys = true});
    std::optional<test::ScopedEnv> refused;
    if (row.refused) {
      refused.emplace("MORVI_SERVER_URL",
                      "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
    } else {
      road.server().on("POST", "/run_skills", row.reply);
    }
    clipboard::put_text("Some text");
    road.app().skill_shortcut_callback({{"sid", "summarize__text"}, {"name", "Summarize"}});

    std::vector<std::string> expected = {"info: Me: [summarize__text] Some text",
                                         "notify: Summarize / Me: Some text"};
    expected.insert(expected.end(), row.told_after_echo.begin(), row.told_after_echo.end());
    expect_events(road.journal().events(), expected);
    EXPECT_EQ(clipboard::get_text(), "Some text");  // nothing pasted
    std::vector<std::string> keys = road.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "press Right"), 0);
    expect_idle(road.app());
  }
}

}  // namespace
}  // namespace morvi
