// The whole program as its users meet it: the launcher `morvi` as a process against the
// demo backend, in the private desktop of desktop-session.sh, with mousepad as the front
// application. Text is highlighted in the editor, a hotkey pressed or a skill chosen from
// the tray menu, and what lands in the document is read back from its saved file; the
// backend's request log shows what the application sent, the session bus what it told
// the user. Each test starts a program of its own, with a HOME of its own and a recording
// opener on PATH.

#include <gtest/gtest.h>
#include <signal.h>

#include <time.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "demo-backend/skills.h"
#include "demo-backend/transforms.h"
#include "platform/process.h"
#include "support/child.h"
#include "support/e2e/demo_backend.h"
#include "support/e2e/editor.h"
#include "support/e2e/ics_check.h"
#include "support/e2e/person.h"
#include "support/request_record.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "support/x11/peers.h"

namespace morvi::test::e2e {
namespace {

using std::chrono::seconds;

const Json& hierarchy() {
  // Built on the first call and kept, so the references handed out stay valid. It comes from the
  // demo backend's own code, which lets the tests look up names and hotkeys without repeating
  // them.
  static const Json h = demo::skill_hierarchy();
  return h;
}
Json skill(const std::string& sid) { return skill_with_sid(hierarchy(), sid); }
std::string name_of(const std::string& sid) { return skill(sid)["name"]; }

const std::vector<std::string>& kRecordKeys = request_record_keys();

// The added keys go behind the common ones, in the order in which the tests expect to find them in
// the logged request.
std::vector<std::string> record_keys_and(const std::vector<std::string>& added) {
  std::vector<std::string> keys = kRecordKeys;
  keys.insert(keys.end(), added.begin(), added.end());
  return keys;
}

// Each line gets its own line end, including the last: {"a", "", "b"} gives "a\n\nb\n", and an
// empty string stands for a blank line.
std::string lines(const std::vector<std::string>& each) {
  std::string text;
  for (const auto& line : each) text += line + "\n";
  return text;
}

class EndToEnd : public ::testing::Test {
 protected:
  // Members are destroyed from the bottom up. The process therefore goes before the backend it
  // talks to, and the two folders go last, after everything that uses them.
  TempDir home, work;
  ScopedEnv home_env{"HOME", home.path()};
  // Set in the test's own environment, which the launched program inherits; the event test finds
  // this address in the request and in the invitation.
  ScopedEnv email{"MORVI_EMAIL", "ann@example.com"};
  Standins standins;  // the opener, recording
  std::unique_ptr<DemoBackend> backend;
  std::vector<std::unique_ptr<ScopedEnv>> pointed_at_backend;
  std::unique_ptr<Notifications> since_start;
  std::unique_ptr<Child> morvi;
  std::unique_ptr<StatusIcon> icon;
  // The tray picture taken when the program had become ready. expect_idle() compares with it to
  // tell that a request is over.
  std::string idle_icon;

  void SetUp() override { standins.add("xdg-open"); }

  // Each test that leaves the program running also checks that it ends with status 0 within 30
  // seconds of SIGTERM. A test that has seen the end itself resets `morvi`, and nothing is
  // signalled here.
  void TearDown() override {
    if (!morvi) return;
    morvi->signal(SIGTERM);
    EXPECT_EQ(morvi->wait(30), 0) << output();
    if (HasFailure()) std::cerr << "--- morvi's output:\n" << output();
  }

  std::string output() const {
    // The file may not exist yet when a check fails early, and the message should then still be
    // printed.
    return std::filesystem::exists(work.file("morvi.out")) ? read_file(work.file("morvi.out")) : "";
  }
  std::string resource_folder() const { return home.file("Library/Morvi"); }
  std::string memory_file() const { return resource_folder() + "/memory.txt"; }

  // The backend with these flags, and morvi started against it.
  void launch(const std::vector<std::string>& flags = {}) {
    // The order matters. The backend has to run before its settings can be read, and the settings
    // must be in the environment before the program starts. The notifications are watched before
    // the start too, so that the earliest one is not missed.
    backend = std::make_unique<DemoBackend>(MORVI_DEMO_BACKEND, flags);
    pointed_at_backend = backend->point_here();
    since_start = std::make_unique<Notifications>();
    morvi = std::make_unique<Child>(std::vector<std::string>{MORVI_LAUNCHER}, work.path(),
                                    work.file("morvi.out"));
  }

  // launch(), then the ready notification and the idle icon drawn in the tray.
  void start_ready(const std::vector<std::string>& flags = {}) {
    launch(flags);
    // A failed ASSERT leaves only the function it stands in. Callers wrap this helper in
    // ASSERT_NO_FATAL_FAILURE so that the test stops too, rather than going on without an icon.
    ASSERT_TRUE(since_start->wait_for("Morvi is ready to use", seconds(60))) << output();
    icon = std::make_unique<StatusIcon>("morvi");
    idle_icon = icon->settled_picture();
  }

  std::unique_ptr<Editor> editor(const std::string& name, const std::string& text) {
    // A folder for each name keeps the files of several documents in one test apart.
    const std::string folder = work.file(name);
    std::filesystem::create_directories(folder);
    return std::make_unique<Editor>(folder, text);
  }

  // Highlights the lines and presses the skill's hotkey; returns the notifications from
  // the press on.
  Notifications hotkey_on(const Editor& document, const std::string& sid, int first,
                          int count = 1) {
    // The lines count from 0. Watching starts after the highlighting and before the press, so the
    // first notification returned belongs to this request.
    document.select_lines(first, count);
    Notifications since;
    press_hotkey(skill(sid)["hotkey"]);
    return since;
  }

  // The request is over once the icon is idle again.
  void expect_idle() {
    EXPECT_TRUE(icon->comes_to_show(idle_icon)) << "the status icon did not turn idle";
  }

  // The result notification of this skill for this text, once it is posted.
  void expect_result(const Notifications& since, const std::string& sid, const std::string& text,
                     const std::string& result) {
    // The result's title is the skill's name, a colon and the highlighted text, which tells it
    // from the first notification, titled with the name alone.
    auto shown = since.wait_for(name_of(sid) + ": " + text);
    ASSERT_TRUE(shown) << ::testing::PrintToString(since.titles()) << output();
    EXPECT_EQ(shown->body, result);
  }
};

// --- Triggers ---------------------------------------------------------------------------

TEST_F(EndToEnd, HotkeyPutsTheResultInTheDocumentAtTheRowsPlace) {
  struct Row {
    std::string sid;
    std::vector<std::string> document;
    int first, count;  // the highlighted lines
    // The function the demo backend is built from, so the expected result is computed here instead
    // of being written out a second time.
    std::string (*transform)(const std::string&);
    // The document after the delivery, given the result.
    std::function<std::vector<std::string>(const std::string& result)> after;
  };
  const std::vector<Row> rows = {
      {"writing__fix_sentence_case",
       {"a line before", "hELLO THERE. i am here", "a line after"},
       1,
       1,
       demo::sentence_case,
       [](const std::string& r) {
         // Right, Return, the paste, Return.
         return std::vector<std::string>{"a line before", "hELLO THERE. i am here", r, "",
                                         "a line after"};
       }},
      {"email__reply",
       {"To: Ann", "Subject: Friday", "Hi Ann,", "Can we move the meeting to Friday afternoon?",
        "Thanks,", "Bob"},
       2,
       4,
       demo::email_reply,
       [](const std::string& r) {
         // Left, Up, Up, the paste, Return: the reply goes above the two lines before.
         return std::vector<std::string>{r,
                                         "To: Ann",
                                         "Subject: Friday",
                                         "Hi Ann,",
                                         "Can we move the meeting to Friday afternoon?",
                                         "Thanks,",
                                         "Bob"};
       }},
      {"emoji__turn_into_emoji",
       {"I love pizza", "next"},
       0,
       1,
       demo::emoji_for_words,
       [](const std::string& r) {
         // Right, the paste.
         return std::vector<std::string>{"I love pizza" + r, "next"};
       }},
  };
  ASSERT_NO_FATAL_FAILURE(start_ready());
  // All rows share one running program, so each one also shows that the request before it left the
  // program ready for the next.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sid);
    auto document = editor(row.sid, lines(row.document));
    std::string text;
    for (int i = row.first; i < row.first + row.count; ++i) {
      // Joins the highlighted lines with a line end between them and none behind the last. The
      // email row starts at 2 and takes 4, which gives the text from "Hi Ann," to "Bob".
      text += (text.empty() ? "" : "\n") + row.document[static_cast<size_t>(i)];
    }
    const std::string result = row.transform(text);
    const Notifications since = hotkey_on(*document, row.sid, row.first, row.count);

    ASSERT_NO_FATAL_FAILURE(expect_result(since, row.sid, text, result));
    // The document is read after the icon has turned idle, because the paste belongs to the
    // request; saving earlier could miss it.
    expect_idle();
    EXPECT_EQ(document->save_and_read(), lines(row.after(result)));
    // Exactly two notifications: the echo of the request, then the result.
    EXPECT_EQ(since.titles(),
              (std::vector<std::string>{name_of(row.sid), name_of(row.sid) + ": " + text}));
    EXPECT_EQ(since.posted().front().body, "Me: " + text);

    auto runs = backend->skill_runs();
    ASSERT_FALSE(runs.empty());
    // The record carries the common keys and nothing more, since these skills add none.
    EXPECT_EQ(keys_of(runs.back()), kRecordKeys);
    EXPECT_EQ(runs.back()["task"], row.sid);
    EXPECT_EQ(runs.back()["query"], text);
  }
  // One request for each row, so no press was sent twice.
  EXPECT_EQ(backend->skill_runs().size(), rows.size());
}

TEST_F(EndToEnd, SkillChosenFromTheTrayMenuAfterARealClickOnTheIcon) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  auto document = editor("menu", lines({"one two three", "four"}));
  // With no count given, one line is highlighted.
  document->select_lines(0);
  const Notifications since;
  icon->choose(menu_keys(hierarchy(), "Writing", "Upper case"));

  ASSERT_NO_FATAL_FAILURE(
      expect_result(since, "writing__upper_case", "one two three", "ONE TWO THREE"));
  expect_idle();
  // The upper-case skill is delivered like the sentence-case one: on a line of its own below the
  // original, followed by a blank line.
  EXPECT_EQ(document->save_and_read(), lines({"one two three", "ONE TWO THREE", "", "four"}));
  auto runs = backend->skill_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(keys_of(runs[0]), kRecordKeys);
  EXPECT_EQ(runs[0]["task"], "writing__upper_case");
  EXPECT_EQ(runs[0]["query"], "one two three");
}

TEST_F(EndToEnd, ProofreadingOffersRtfAndTheEditorPastesWhatItTakes) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::string text = "i think teh plan is fine";
  auto document = editor("proofread", lines({text, "end"}));
  const Notifications since = hotkey_on(*document, "review_text__proofread_(show_markup)", 0);

  // Computed with the backend's own function, so the notification, the clipboard and the document
  // are all held against the same text.
  const std::string rtf = demo::proofread_rtf(text);
  ASSERT_NO_FATAL_FAILURE(expect_result(since, "review_text__proofread_(show_markup)", text, rtf));
  expect_idle();
  // The clipboard must offer the result as RTF in addition to plain text, for editors that can
  // show the markup.
  EXPECT_TRUE(clipboard_offers("text/rtf")) << xclip_out("TARGETS");
  EXPECT_EQ(xclip_out("text/rtf"), rtf);
  // A plain-text editor takes the text form, which is the document's source.
  const std::string pasted = xclip_out("UTF8_STRING");
  EXPECT_EQ(pasted, rtf);
  EXPECT_EQ(document->save_and_read(), lines({text, pasted, "", "end"}));
}

// --- Only what the user highlighted is sent --------------------------------------------------

// A text copied earlier (a password, say) lies on the clipboard. With nothing highlighted
// the copy copies nothing and the request goes out empty: the earlier text shows in no
// bubble, no log record and no request. What the editor copies is sent, also when it is
// the text it copied already.
TEST_F(EndToEnd, OnlyWhatTheEditorCopiesIsSentNeverTheClipboardsEarlierText) {
  const std::string secret = "pa55word-copied-a-minute-ago";
  ASSERT_NO_FATAL_FAILURE(start_ready());
  // Two ways to start a request, by click and by key, because each must keep to what the editor
  // copied.
  const auto from_menu = [&] { icon->choose(menu_keys(hierarchy(), "Writing", "Upper case")); };
  const auto by_hotkey = [&] { press_hotkey(skill("writing__fix_sentence_case")["hotkey"]); };
  struct Round {
    const char* name;
    // Prepares the document before the trigger. It may hold a fatal check, so the loop runs it
    // under ASSERT_NO_FATAL_FAILURE.
    std::function<void(const Editor&)> arrange;
    std::function<void()> trigger;
    std::string sid, query;
  };
  const std::vector<Round> rounds = {
      {"nothing highlighted, from the menu", [](const Editor& e) { e.focus(); }, from_menu,
       "writing__upper_case", ""},
      {"nothing highlighted, by hotkey", [](const Editor& e) { e.focus(); }, by_hotkey,
       "writing__fix_sentence_case", ""},
      {"a line highlighted", [](const Editor& e) { e.select_lines(1); }, by_hotkey,
       "writing__fix_sentence_case", "the second line"},
      {"a line copied by hand, then copied again",
       [](const Editor& e) {
         e.select_lines(0);
         e.press({"ctrl+c"});
         // Waits until the copy made by hand has arrived. The request then copies a text that the
         // clipboard holds already, and it must still be sent.
         ASSERT_TRUE(eventually([] { return xclip_out("UTF8_STRING") == "the first line"; }));
       },
       by_hotkey, "writing__fix_sentence_case", "the first line"},
  };
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& round = rounds[i];
    SCOPED_TRACE(round.name);
    // Puts the earlier text on the clipboard anew in each round, since the round before may have
    // replaced it.
    XclipOwner earlier("UTF8_STRING", secret);
    auto document =
        editor("round" + std::to_string(i), lines({"the first line", "the second line"}));
    ASSERT_NO_FATAL_FAILURE(round.arrange(*document));
    const Notifications since;
    round.trigger();
    // The backend keeps the requests of all rounds, so round i has been received when there are i
    // + 1 of them.
    ASSERT_TRUE(eventually([&] { return backend->skill_runs().size() == i + 1; }))
        << ::testing::PrintToString(since.titles()) << output();
    expect_idle();
    const Json run = backend->skill_runs().back();
    EXPECT_EQ(run["task"], round.sid);
    EXPECT_EQ(run["query"], round.query);
    // front() below needs at least one entry, so an empty list has to end the test here.
    ASSERT_FALSE(since.posted().empty());
    EXPECT_EQ(since.posted().front().summary, name_of(round.sid));
    EXPECT_EQ(since.posted().front().body, "Me: " + round.query);
  }
  // This watcher has been running since before the program started, so it covers the notifications
  // of all four rounds.
  for (const NotifyCall& call : since_start->posted()) {
    EXPECT_EQ((call.summary + "\n" + call.body).find(secret), std::string::npos) << call.body;
  }
  // Three more places where the text could show up: the program's own log, what it printed, and
  // the backend's record of the requests.
  EXPECT_EQ(read_file(resource_folder() + "/morvi.log").find(secret), std::string::npos);
  EXPECT_EQ(output().find(secret), std::string::npos);
  EXPECT_EQ(read_file(backend->log_file()).find(secret), std::string::npos);
}

// --- One request at a time, and requests that end early ----------------------------------

// A hotkey's request runs on the hotkey listener's thread, which drops presses until it
// ends; a click's runs on a worker thread. So the second trigger of each round comes the
// other way.
TEST_F(EndToEnd, SecondTriggerDuringASlowReplyIsTurnedAwayAsBusy) {
  // Four seconds leave time to see the busy icon and to set off the second trigger while the first
  // request is still open.
  ASSERT_NO_FATAL_FAILURE(start_ready({"--delay", "4"}));
  auto document = editor("busy", lines({"slow one", "slow two"}));
  const std::string busy = "Morvi is busy with processing your request";
  struct Round {
    const char* name;
    int line;
    std::function<void()> first, second;
    std::string sid, result;
  };
  const auto from_menu = [&] { icon->choose(menu_keys(hierarchy(), "Writing", "Upper case")); };
  const auto by_hotkey = [&] { press_hotkey(skill("writing__fix_sentence_case")["hotkey"]); };
  const std::vector<Round> rounds = {
      {"a click, then a hotkey", 0, from_menu, by_hotkey, "writing__upper_case", "SLOW ONE"},
      {"a hotkey, then a click", 3, by_hotkey, from_menu, "writing__fix_sentence_case", "Slow two"},
  };
  for (size_t i = 0; i < rounds.size(); ++i) {
    const Round& round = rounds[i];
    SCOPED_TRACE(round.name);
    document->select_lines(round.line);
    const Notifications since;
    round.first();
    // The second trigger must come while the first request is under way, so the test waits until
    // the backend has logged it.
    ASSERT_TRUE(eventually([&] { return backend->skill_runs().size() == i + 1; }));
    // Three seconds is less than the delay, so the changed icon has to show before the reply can
    // arrive.
    EXPECT_TRUE(eventually([&] { return icon->picture() != idle_icon; }, seconds(3)))
        << "no busy icon while the backend thinks";

    round.second();
    auto turned_away = since.wait_for(busy);
    ASSERT_TRUE(turned_away) << ::testing::PrintToString(since.titles());
    EXPECT_EQ(turned_away->body, "Please wait");
    const std::string text = round.line == 0 ? "slow one" : "slow two";
    ASSERT_NO_FATAL_FAILURE(expect_result(since, round.sid, text, round.result));
    expect_idle();
    // The refusal comes between the echo and the result of the first request, and the second
    // trigger leaves no echo of its own.
    EXPECT_EQ(since.titles(), (std::vector<std::string>{name_of(round.sid), busy,
                                                        name_of(round.sid) + ": " + text}));
    // The count has not moved, so the trigger that was turned away sent nothing to the backend.
    EXPECT_EQ(backend->skill_runs().size(), i + 1);
  }
  EXPECT_EQ(document->save_and_read(),
            lines({"slow one", "SLOW ONE", "", "slow two", "Slow two", ""}));
}

TEST_F(EndToEnd, TooLongATextIsRefusedWithoutARequest) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  std::string words;
  // Builds "w1 w2 ... w2001", a single line of 2001 words, which is above the limit of 2000 that
  // the message names.
  for (int i = 1; i <= 2001; ++i) words += (i > 1 ? " w" : "w") + std::to_string(i);
  const std::string original = lines({words, "end"});
  auto document = editor("long", original);
  const Notifications since = hotkey_on(*document, "writing__upper_case", 0);

  auto refused = since.wait_for("Your text is too long");
  ASSERT_TRUE(refused) << ::testing::PrintToString(since.titles());
  EXPECT_EQ(refused->body, "Select less than 2000 words");
  expect_idle();
  EXPECT_EQ(document->save_and_read(), original);
  // The refusal is the only notification. The check comes before the echo, so no title with the
  // skill's name appears.
  EXPECT_EQ(since.titles(), std::vector<std::string>{"Your text is too long"});
  EXPECT_TRUE(backend->skill_runs().empty());
}

TEST_F(EndToEnd, ErrorReplyTellsTheUserAndLeavesTheDocumentAlone) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::string original = lines({"Some long text to sum up", "end"});
  auto document = editor("error", original);
  const Notifications since = hotkey_on(*document, "writing__summarize", 0);

  auto error = since.wait_for("Unable to complete request");
  ASSERT_TRUE(error) << ::testing::PrintToString(since.titles());
  EXPECT_EQ(error->body, "{'Backend Error': 'Summaries are not available in the demo'}");
  expect_idle();
  EXPECT_EQ(document->save_and_read(), original);
  // Here the echo has been shown already, because the failure is known only once the backend has
  // answered.
  EXPECT_EQ(since.titles(), (std::vector<std::string>{"Summarize", "Unable to complete request"}));
  // The error is reported after a single request; the program does not try again.
  EXPECT_EQ(backend->skill_runs().size(), 1u);
}

// --- What the user sees afterwards ---------------------------------------------------------

TEST_F(EndToEnd, ClickOnTheResultBubbleOpensTheResultWindow) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  auto document = editor("window", lines({"open me in a window"}));
  const Notifications since = hotkey_on(*document, "writing__fix_sentence_case", 0);
  ASSERT_NO_FATAL_FAILURE(expect_result(since, "writing__fix_sentence_case", "open me in a window",
                                        "Open me in a window"));
  expect_idle();

  // The result has just been awaited, so its bubble is the newest one.
  click_newest_bubble();
  auto window = wait_for_window("Morvi");
  ASSERT_TRUE(window) << "no \"Morvi\" window after the click";
  EXPECT_EQ(text_in(*window), "Open me in a window");
  keys_in(*window, {"Escape"});  // Discard
  // Waits for the window to close, which leaves nothing modal open when the test ends the program.
  EXPECT_TRUE(window_goes(*window));
}

TEST_F(EndToEnd, MemoryRememberedRecalledEditedAndReset) {
  // Almost full: a short text still fits, a longer one goes to the backend.
  std::string old_notes;
  // The limit is 500 words. With 496 stored, "Tea please." brings the memory to 498 and fits,
  // while the six words of the next line would make 504 and need the backend to condense them.
  for (int i = 1; i <= 496; ++i) old_notes += (i > 1 ? " n" : "n") + std::to_string(i);
  std::filesystem::create_directories(resource_folder());
  // Written before the start, so the program finds the notes as if left from an earlier run. The
  // folder has to be created first, since HOME is empty.
  write_file(memory_file(), old_notes);
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::vector<std::string> doc = {"Tea please.", "I like green tea very much.",
                                        "What do I like?", "end"};
  auto document = editor("memory", lines(doc));

  {
    SCOPED_TRACE("remembered directly");
    const Notifications since = hotkey_on(*document, "memorize__remember", 0);
    // A text that fits is put on a line of its own below the old notes.
    const std::string memory = old_notes + "\nTea please.";
    ASSERT_NO_FATAL_FAILURE(expect_result(since, "memorize__remember", doc[0], memory));
    expect_idle();
    EXPECT_EQ(read_file(memory_file()), memory);
    // The text was stored without asking the backend, so the log holds no skill run yet.
    EXPECT_TRUE(backend->skill_runs().empty());
  }
  // The expected text comes from the backend's own function, given the memory as it stands after
  // the first step.
  const std::string condensed = demo::condensed_memory(old_notes + "\nTea please.", doc[1], 500);
  {
    SCOPED_TRACE("remembered through the backend");
    const Notifications since = hotkey_on(*document, "memorize__remember", 1);
    ASSERT_NO_FATAL_FAILURE(expect_result(since, "memorize__remember", doc[1], condensed));
    expect_idle();
    EXPECT_EQ(read_file(memory_file()), condensed);
    auto runs = backend->skill_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(keys_of(runs[0]), record_keys_and({"memory", "max_num_words"}));
    // The request carries the memory as it was before the new text; the new text itself travels as
    // the query.
    EXPECT_EQ(runs[0]["memory"], old_notes + "\nTea please.");
    EXPECT_EQ(runs[0]["max_num_words"], 500);
    EXPECT_EQ(document->save_and_read(), lines(doc)) << "a remembered text is not pasted";
  }
  {
    SCOPED_TRACE("recalled");
    const Notifications since = hotkey_on(*document, "memorize__recall", 2);
    ASSERT_NO_FATAL_FAILURE(expect_result(since, "memorize__recall", doc[2], condensed));
    expect_idle();
    // Recalling does paste, unlike remembering: the memory goes below the question, followed by a
    // blank line.
    EXPECT_EQ(document->save_and_read(), lines({doc[0], doc[1], doc[2], condensed, "", doc[3]}));
    auto runs = backend->skill_runs();
    ASSERT_EQ(runs.size(), 2u);
    // No word limit is sent, since recalling does not shorten the memory.
    EXPECT_EQ(keys_of(runs[1]), record_keys_and({"memory"}));
  }
  {
    SCOPED_TRACE("View/edit, Save");
    const Notifications since;
    icon->choose(menu_keys(hierarchy(), "Memorize", "View/edit"));
    auto window = wait_for_window("Morvi memory");
    ASSERT_TRUE(window) << "no memory window";
    EXPECT_EQ(text_in(*window), condensed);
    // Removes the old text first; otherwise the typed words would be added to it.
    keys_in(*window, {"ctrl+a", "BackSpace"});
    type_in(*window, "Edited by hand");
    keys_in(*window, {"Tab", "Tab", "Return"});  // past "Close" to "Save", and press it
    ASSERT_TRUE(since.wait_for("Memory has been updated"))
        << ::testing::PrintToString(since.titles());
    EXPECT_TRUE(window_goes(*window));
    // Read after the notification has been seen, which is the sign that the save is done.
    EXPECT_EQ(read_file(memory_file()), "Edited by hand");
  }
  {
    SCOPED_TRACE("Reset memory");
    const Notifications since;
    icon->choose(menu_keys(hierarchy(), "Memorize", "Reset memory"));
    ASSERT_TRUE(since.wait_for("Memory has been reset"))
        << ::testing::PrintToString(since.titles());
    EXPECT_EQ(read_file(memory_file()), "");
  }
}

// --- Quitting ----------------------------------------------------------------------------

// The menu and a modal window each run a loop of their own on the GUI thread, inside the
// event loop.
TEST_F(EndToEnd, TerminationSignalEndsItWhateverIsOpen) {
  struct Case {
    const char* name;
    // Brings up the menu or the window that must not hold up the signal.
    std::function<void()> open;
    int signal_number;
    const char* line;
  };
  const Case cases[] = {
      {"the status menu, SIGTERM", [&] { icon->open_menu(); }, SIGTERM, "Morvi ends on SIGTERM"},
      {"the memory window, SIGINT",
       [&] {
         icon->choose(menu_keys(hierarchy(), "Memorize", "View/edit"));
         ASSERT_TRUE(wait_for_window("Morvi memory")) << "no memory window";
       },
       SIGINT, "Morvi ends on SIGINT"},
  };
  // Each case runs a backend and a program of its own, so everything the fixture holds from the
  // first must be taken down before the second start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_ready());
    ASSERT_NO_FATAL_FAILURE(c.open());
    morvi->signal(c.signal_number);
    const auto status = morvi->wait(30);
    // An absent status means that the program was still running after 30 seconds, which differs
    // from ending with another number. The absent one leads to the SIGKILL below.
    EXPECT_EQ(status, 0) << output();
    if (!status) morvi->signal(SIGKILL);  // or its end would wait for ever
    const std::string log = read_file(resource_folder() + "/morvi.log");
    EXPECT_NE(log.find(std::string(" info ") + c.line + "\n"), std::string::npos) << log;
    EXPECT_NE(output().find(std::string(" info ") + c.line + "\n"), std::string::npos) << output();
    // The end has been checked here, so TearDown() is left with no process to signal.
    morvi.reset();
    // The next start looks for a tray icon of the same name, so the old one has to be gone before
    // that.
    EXPECT_TRUE(eventually([] { return !desktop::tray_icon("morvi"); })) << "the icon stays";
    pointed_at_backend.clear();  // before the next launch sets them again
    backend.reset();
  }
}

// --- Results that are files -------------------------------------------------------------

// Seconds since the epoch of "20240131T142501" or "2024-01-31T14:25:01.250000", read as UTC.
long long epoch_of(const std::string& stamp) {
  std::smatch m;
  // Dashes and colons are optional, which lets one pattern read both forms. It searches instead of
  // matching the whole, so a fraction of a second behind the stamp is ignored.
  if (!std::regex_search(stamp, m,
                         std::regex(R"((\d{4})-?(\d\d)-?(\d\d)T(\d\d):?(\d\d):?(\d\d))"))) {
    ADD_FAILURE() << "no time stamp: " << stamp;
    return 0;
  }
  tm parts{};
  // tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
  parts.tm_year = std::stoi(m[1]) - 1900;
  parts.tm_mon = std::stoi(m[2]) - 1;
  parts.tm_mday = std::stoi(m[3]);
  parts.tm_hour = std::stoi(m[4]);
  parts.tm_min = std::stoi(m[5]);
  parts.tm_sec = std::stoi(m[6]);
  // timegm() reads the fields as UTC whatever TZ says. mktime() would apply the zone, which the
  // test below changes.
  return ::timegm(&parts);
}

TEST_F(EndToEnd, EventIsWrittenToInviteIcsAndHandedToTheOpener) {
  // A zone given as a POSIX rule: the invitation's zone must be the one of its local time.
  ScopedEnv zone("TZ", "<+03>-3");
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::string original = lines({"Lunch with Ann", "end"});
  auto document = editor("schedule", original);
  const Notifications since = hotkey_on(*document, "schedule__create_an_event", 0);

  // The echo and the announcement share the skill's title.
  ASSERT_TRUE(eventually([&] { return since.posted().size() >= 2; }, seconds(30)));
  EXPECT_EQ(since.posted().at(1).summary, name_of("schedule__create_an_event"));
  EXPECT_EQ(since.posted().at(1).body, "Morvi is creating an event now");
  expect_idle();

  const std::string invite = resource_folder() + "/invite.ics";
  ASSERT_TRUE(eventually([&] { return !standins.calls("xdg-open").empty(); }));
  EXPECT_EQ(standins.calls("xdg-open").at(0).argv, (std::vector<std::string>{"xdg-open", invite}));
  std::vector<std::string> problems;
  auto ics = read_ics(read_file(invite), problems);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  EXPECT_EQ(ics_property(ics, "VEVENT", "SUMMARY").value, "Lunch with Ann");
  EXPECT_EQ(ics_property(ics, "VEVENT", "ORGANIZER").value, "mailto:ann@example.com");

  auto runs = backend->skill_runs();
  ASSERT_EQ(runs.size(), 1u);
  // This skill adds three keys to the common ones, all of which the backend needs to write the
  // invitation.
  EXPECT_EQ(keys_of(runs[0]), record_keys_and({"timezone", "email", "local_time"}));
  EXPECT_EQ(runs[0]["email"], "ann@example.com");
  EXPECT_TRUE(
      std::regex_match(runs[0]["local_time"].get<std::string>(), std::regex(R"(\d{8}T\d{6})")));
  // Ties the invitation to the request: the event's zone must be the very name that was sent.
  EXPECT_EQ(ics_property(ics, "VEVENT", "DTSTART").params,
            ";TZID=" + runs[0]["timezone"].get<std::string>());
  EXPECT_EQ(runs[0]["timezone"], "Etc/GMT-3");
  // Both stamps are read as if they were UTC, so their difference is the zone's offset. 14:25:01
  // local against 11:25:01 UTC gives 10800 seconds.
  const long long ahead = epoch_of(runs[0]["local_time"].get<std::string>()) -
                          epoch_of(runs[0]["datetime_user_request_utc"].get<std::string>());
  // A minute is allowed because the two times need not be taken at the same moment.
  EXPECT_NEAR(ahead, 3 * 3600, 60) << "local time minus UTC, seconds";
  // The result of this skill is a file, so nothing is pasted.
  EXPECT_EQ(document->save_and_read(), original);
}

TEST_F(EndToEnd, SlidesAreUnpackedAndHandedToTheOpener) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::string original = lines({"Plan for the year", "end"});
  auto document = editor("slides", original);
  const Notifications since = hotkey_on(*document, "consultants__create_slides", 0);

  const std::string deck = resource_folder() + "/morvi_output.pptx";
  // The notification's body is the path of the unpacked file, not its content.
  ASSERT_NO_FATAL_FAILURE(
      expect_result(since, "consultants__create_slides", "Plan for the year", deck));
  expect_idle();
  ASSERT_EQ(standins.calls("xdg-open").size(), 1u);
  EXPECT_EQ(standins.calls("xdg-open")[0].argv, (std::vector<std::string>{"xdg-open", deck}));
  // The reply arrives compressed; no compressed copy may remain beside the deck.
  EXPECT_FALSE(std::filesystem::exists(deck + ".gz"));
  EXPECT_EQ(process::run({"unzip", "-tq", deck}).exit_status, 0);
  EXPECT_EQ(document->save_and_read(), original);
}

// --- Start-up ---------------------------------------------------------------------------

TEST_F(EndToEnd, StartUpWithTheSkillRoutesFailingEndsWithTheFetchsNotification) {
  // launch() without start_ready(), because the ready notification does not come in this case.
  launch({"--fail-skills"});
  // Status 1 tells a failed start from the 0 of a normal end.
  ASSERT_EQ(morvi->wait(60), 1) << output();
  EXPECT_NE(output().find("Morvi could not start: "), std::string::npos) << output();
  ASSERT_TRUE(since_start->wait_for("Morvi backend server error"));
  // The user gets one message, the one from the fetch; the failed start adds no second.
  EXPECT_EQ(since_start->titles(), std::vector<std::string>{"Morvi backend server error"});
  EXPECT_EQ(since_start->posted()[0].body, "b'The skill service is down'");
  // The IP echo answered, then the hierarchy failed.
  std::vector<std::string> routes;
  for (const auto& request : backend->requests()) routes.push_back(request["route"]);
  EXPECT_EQ(routes, (std::vector<std::string>{"/", "/get_skills"}));
  EXPECT_FALSE(desktop::tray_icon("morvi"));
  // The program has already ended with status 1. Without the reset, TearDown() would signal it and
  // expect 0.
  morvi.reset();
}

// --- The tour of scripts/run --------------------------------------------------------------

TEST_F(EndToEnd, TheTourOfScriptsRunPasses) {
  ASSERT_NO_FATAL_FAILURE(start_ready());
  const std::string shots = work.file("shots");
  // The tour drives the program started above and is given the backend's log to read the requests
  // from. It runs as a process of its own, so its output is shown if it fails.
  auto tour = process::run({MORVI_TOUR, "--shots", shots, "--requests", backend->log_file()});
  EXPECT_EQ(tour.exit_status, 0) << tour.out << tour.err;
  // One picture for each step of the tour, so a missing file names the step that was not reached.
  for (const char* shot :
       {"1-hotkey", "2-menu", "3-menu-result", "4-result-window", "5-memory-window"}) {
    EXPECT_TRUE(std::filesystem::exists(shots + "/" + shot + ".png")) << shot;
  }
}

}  // namespace
}  // namespace morvi::test::e2e
