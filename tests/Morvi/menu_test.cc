// The status-bar menu read back through the toolkit's model, and the fixed entries'
// handlers clicked there. No display: the memory window has its own test on the desktop.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Morvi/frontend.h"
#include "Morvi/menu.h"
#include "support/eventually.h"
#include "support/journal.h"
#include "support/menu_entries.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"

namespace morvi {
namespace {

using test::find_entry;
using test::Journal;
using test::TempDir;
using toolkit::ItemPtr;
using toolkit::Menu;
using toolkit::MenuItem;
using toolkit::Separator;

// --- Fixture ----------------------------------------------------------------------------

// The application object as start-up leaves it, on services that record what it asks of
// them. Threads it starts are kept, not run.
struct Frontend {
  // Each Frontend has a folder of its own, so a memory text stored by one test is not there for
  // the next.
  TempDir memory_folder;
  std::mutex mutex;
  std::vector<std::function<void()>> spawned;
  int update_questions = 0;
  std::vector<bool> enable_cdn_seen;
  // Update pipeline runs, as a line of text, and URLs handed to `open_url` share this list, so one
  // comparison shows both what was opened and that nothing else was.
  std::vector<std::string> opened;
  std::vector<devinfo::Record> feedback;
  int guides = 0;
  int year = 2031;
  // First whether an update is needed, then the title of the update item. The default pair has to
  // agree with the dimmed "Morvi is up to date" in `fixed_end`.
  std::pair<bool, std::string> update_answer{false, "Morvi is up to date"};

  // The functions capture `this`, so the Frontend has to outlive every application object built on
  // them. A test may change its copy of the result; the functions it leaves alone still record
  // here.
  Services services() {
    Services s;
    // An empty pointer: these tests run without a key manager.
    s.make_key_manager = [] { return std::unique_ptr<keyboard::KeyManager>(); };
    s.make_memory = [this](int size) {
      return std::make_unique<memory::MorviMemory>(size, memory_folder.path());
    };
    s.spawn = [this](std::function<void()> body) {
      std::lock_guard lock(mutex);
      spawned.push_back(std::move(body));
    };
    // The argument is recorded as well as the count, so a test can tell a wrong `enable_cdn` from
    // a question asked twice.
    s.update_menu_copy = [this](bool enable_cdn) {
      std::lock_guard lock(mutex);
      ++update_questions;
      enable_cdn_seen.push_back(enable_cdn);
      return update_answer;
    };
    s.run_update_pipeline = [this](bool enable_cdn) {
      std::lock_guard lock(mutex);
      opened.push_back(std::string("update pipeline, enable_cdn ") + (enable_cdn ? "on" : "off"));
    };
    s.send_feedback = [this](const devinfo::Record& user_data) { feedback.push_back(user_data); };
    s.show_installation_guide = [this] { ++guides; };
    s.open_url = [this](const std::string& url) { opened.push_back(url); };
    // `year` is read at each call, not when the services are made, so a test can move the clock
    // between two clicks.
    s.now_local = [this] { return clock::DateTime{.year = year, .month = 1, .day = 1}; };
    return s;
  }

  // An empty `hierarchy` stands for a fetch that failed, which is different from `Json::object()`,
  // a fetched hierarchy without categories.
  std::unique_ptr<MorviFrontend> make(std::optional<Json> hierarchy,
                                      devinfo::Record user_data = {{"app_version", "1.2.3"}}) {
    return std::make_unique<MorviFrontend>(services(), std::move(user_data), std::move(hierarchy));
  }
};

// One line per entry: "-" for a separator, "Title(entry, entry)" for a submenu, and for an
// item its title with " ✓" when checked, " (dimmed)" without a handler, "[ctrl+shift+cmd
// k]" for a modifier mask other than Command alone or a key equivalent, "{sid}" for a sid.
std::string outline(const Menu& menu);

// Calls `outline` for a submenu, which calls back here for its items, so any depth is written out.
// A submenu returns early: its own check mark, handler, keys and sid do not appear in the text.
std::string outline_item(const MenuItem& item) {
  if (item.has_submenu()) return item.title() + "(" + outline(item.entries()) + ")";
  std::string out = item.title();
  if (item.state()) out += " ✓";
  if (!item.has_handler()) out += " (dimmed)";
  const auto mask = item.modifier_mask();
  const auto key = item.key_equivalent();
  // An item with Command alone and no key gets no brackets, which is how the fixed entries read. A
  // skill without a hotkey still has the wider mask and reads "[ctrl+shift+cmd]".
  if (mask != toolkit::command_key_mask || !key.empty()) {
    std::string keys;
    auto add = [&](const char* name) { keys += (keys.empty() ? "" : "+") + std::string(name); };
    if (mask & toolkit::control_key_mask) add("ctrl");
    if (mask & toolkit::shift_key_mask) add("shift");
    if (mask & toolkit::command_key_mask) add("cmd");
    // The space belongs to the key, so a mask without a key leaves no trailing blank:
    // "[ctrl+shift+cmd]" against "[ctrl+shift+cmd k]".
    out += " [" + keys + (key.empty() ? "" : " " + key) + "]";
  }
  if (auto sid = item.value("sid")) out += " {" + *sid + "}";
  return out;
}

// An empty menu gives an empty text, so a category without skills reads "Email()".
std::string outline(const Menu& menu) {
  std::string out;
  for (const auto& entry : menu) {
    if (!out.empty()) out += ", ";
    // The separator is tested first because `std::get<ItemPtr>` throws on an entry that holds one.
    out += std::holds_alternative<Separator>(entry) ? "-" : outline_item(*std::get<ItemPtr>(entry));
  }
  return out;
}

// Ends with a separator, and `fixed_end` starts with one. With no categories between them the text
// has "-, -", the two separators standing together.
const std::string engines = "Switch AI engine(OpenAI ✓), -";
// The version comes from the default `user_data` of `Frontend::make`, and the check mark on the
// sound item from `sound_on` being true in a new application object.
const std::string fixed_end =
    "-, Morvi is up to date (dimmed), -, How to use, Send Feedback, "
    "Preferences(Configure Hotkeys, Notification sound ✓), About Morvi v1.2.3, -";

// --- Building the menu ------------------------------------------------------------------

TEST(GetMenu, BuildsTheHierarchyAndTheFixedEntriesInOrder) {
  // The modifiers are the same for every skill, whatever its hotkey says: "<alt>+r" is expected as
  // "[ctrl+shift+cmd r]". Just the last character of the hotkey is taken over.
  const std::string k = "[ctrl+shift+cmd k]";
  const std::string no_key = "[ctrl+shift+cmd]";
  struct Case {
    const char* what;
    const char* hierarchy;
    // Unless empty, it has to end with ", ", because `fixed_end` is appended directly.
    std::string categories;  // the entries between the engine submenu and the fixed end
  } cases[] = {
      {"two memorize categories: only the first gets the memory items",
       R"({"Email": [{"name": "Reply", "sid": "email__reply", "hotkey": "<ctrl>+<shift>+<cmd>+k"}],
           "memorize": [{"name": "Remember", "sid": "memorize__remember"}],
           "Memorize": [{"name": "Recall", "sid": "memorize__recall", "hotkey": "<alt>+r"}]})",
       "Email(Reply " + k + " {email__reply}), memorize(Remember " + no_key +
           " {memorize__remember}, -, View/edit, Reset memory), Memorize(Recall [ctrl+shift+cmd "
           "r] {memorize__recall}), "},
      {"letter case is ignored, in the first matching category",
       R"({"Memorize it": [], "MEMORIZE": [{"name": "Remember", "sid": "m"}], "memorize": []})",
       "Memorize it(), MEMORIZE(Remember " + no_key +
           " {m}, -, View/edit, Reset memory), "
           "memorize(), "},
      {"an empty memorize category holds the memory items alone", R"({"memorize": []})",
       "memorize(-, View/edit, Reset memory), "},
      {"no category named memorize in any letter case: no memory items",
       R"({"Memorize it": [], " memorize": [], "memorise": [], "Email": []})",
       "Memorize it(),  memorize(), memorise(), Email(), "},
      {"an empty hierarchy: the two separators stand together", "{}", ""},
      {"hotkey empty, missing or null: no key equivalent, the mask still set",
       R"({"Email": [{"name": "A", "sid": "a", "hotkey": ""}, {"name": "B", "sid": "b"},
                     {"name": "C", "sid": "c", "hotkey": null}]})",
       "Email(A " + no_key + " {a}, B " + no_key + " {b}, C " + no_key + " {c}), "},
      {"the last character, not the last byte, of the hotkey",
       R"({"Email": [{"name": "A", "sid": "a", "hotkey": "<ctrl>+é"}, {"name": "B", "hotkey": "x"}]})",
       "Email(A [ctrl+shift+cmd é] {a}, B [ctrl+shift+cmd x]), "},
      {"sid missing or null: no value on the item; other keys change nothing",
       R"({"Email": [{"name": "A"}, {"name": "B", "sid": null, "colour": "red"}]})",
       "Email(A " + no_key + ", B " + no_key + "), "},
      {"name missing or null: the item reads None, as the request's title does",
       R"({"Email": [{"sid": "a"}, {"name": null, "sid": "b"}]})",
       "Email(None " + no_key + " {a}, None " + no_key + " {b}), "},
      {"names and categories as they come: repeated titles, reply order",
       R"({"Zeta": [{"name": "Same"}, {"name": "Same"}], "Alpha": []})",
       "Zeta(Same " + no_key + ", Same " + no_key + "), Alpha(), "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Frontend for each case starts the counters at zero, so the exact counts below belong
    // to one `get_menu` call.
    Frontend f;
    auto app = f.make(Json::parse(c.hierarchy));
    const Menu menu = app->get_menu();
    EXPECT_EQ(outline(menu), engines + ", " + c.categories + fixed_end);
    EXPECT_EQ(f.update_questions, 1);
    EXPECT_EQ(f.enable_cdn_seen, std::vector<bool>{false});
    EXPECT_EQ(f.spawned.size(), 1u) << "the hourly thread starts once";
  }
}

TEST(GetMenu, TheUpdaterAnswerTitlesTheUpdateItemAndGivesItsHandler) {
  for (bool needs_update : {true, false}) {
    SCOPED_TRACE(needs_update);
    Frontend f;
    // The two titles differ, so finding the item by the answer's text shows that the updater's
    // words are used unchanged.
    f.update_answer = {needs_update, needs_update ? "Update to Morvi v9.0.0" : "Up to date"};
    auto app = f.make(Json::object());
    const Menu menu = app->get_menu();
    auto item = find_entry(menu, f.update_answer.second);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->has_handler(), needs_update);
    // Clicked in both cases: without a handler the click has to do nothing, which leaves `opened`
    // empty.
    item->click();
    EXPECT_EQ(f.opened, needs_update ? std::vector<std::string>{"update pipeline, enable_cdn off"}
                                     : std::vector<std::string>{});
  }
}

// A version that is null and one that is missing from the record both read "None", and building
// the menu does not fail on either.
TEST(GetMenu, TheAboutTitleCarriesTheVersionText) {
  struct Case {
    devinfo::Record user_data;
    const char* title;
  } cases[] = {
      {{{"app_version", "0.0.0"}}, "About Morvi v0.0.0"},
      {{{"app_version", nullptr}}, "About Morvi vNone"},
      {{{"user_id", "a"}}, "About Morvi vNone"},
  };
  for (const auto& c : cases) {
    Frontend f;
    auto app = f.make(Json::object(), c.user_data);
    EXPECT_TRUE(find_entry(app->get_menu(), c.title)) << c.title;
  }
}

TEST(GetMenu, SoundOffAtBuildShowsNoCheckMark) {
  Frontend f;
  auto app = f.make(Json::object());
  // Set before `get_menu`, since the check mark is taken from the flag while the menu is built.
  app->sound_on = false;
  EXPECT_FALSE(find_entry(app->get_menu(), "Notification sound")->state());
}

TEST(GetMenu, AHierarchyThatCannotBecomeTheMenuFailsAndStartsNoThread) {
  struct Case {
    const char* what;
    std::optional<Json> hierarchy;
    // For a bad category this is its name in quotes. In the list of texts "Email" is valid and
    // comes first, so the message has to name "Writing", the one at fault.
    std::string message;  // a part of the error's message
    int update_questions = 0;
  } cases[] = {
      {"no hierarchy: its fetch failed", std::nullopt, "no skill hierarchy"},
      {"not an object", Json::array(), "not an object"},
      {"a category that is not a list", Json::parse(R"({"Email": {"name": "A"}})"), "\"Email\""},
      {"a list of texts", Json::parse(R"({"Email": [], "Writing": ["Proofread"]})"), "\"Writing\""},
      {"a name that is not a text", Json::parse(R"({"Email": [{"name": 7}]})"), "\"Email\""},
      {"a sid that is not a text", Json::parse(R"({"Email": [{"name": "A", "sid": 7}]})"),
       "\"Email\""},
      {"a hotkey that is not a text", Json::parse(R"({"Email": [{"name": "A", "hotkey": ["k"]}]})"),
       "\"Email\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Frontend f;
    auto app = f.make(c.hierarchy);
    // Caught by hand because the message is examined too. An exception of another type is not
    // caught here and fails the test.
    try {
      app->get_menu();
      ADD_FAILURE() << "no error";
    } catch (const menu::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(f.update_questions, 0) << "the updater is asked after the categories";
    EXPECT_TRUE(f.spawned.empty());
  }
}

TEST(GetMenu, AnUpdaterErrorLeavesGetMenuAndStartsNoThread) {
  Frontend f;
  Services s = f.services();
  // Replaces one function in the copy; `spawn` still records into `f`, which is how the check for
  // no thread works. The updater's exception has to come out with its own type, not as
  // `menu::Error`.
  s.update_menu_copy = [](bool) -> std::pair<bool, std::string> {
    throw std::runtime_error("updater broke");
  };
  MorviFrontend app(s, {{"app_version", "1.2.3"}}, Json::object());
  EXPECT_THROW(app.get_menu(), std::runtime_error);
  EXPECT_TRUE(f.spawned.empty());
}

// --- The fixed entries, clicked in the model ---------------------------------------------

struct Entries : ::testing::Test {
  // Declared before `app`, so it is built first and destroyed last: the application's services
  // write into it.
  Frontend f;
  // One empty "memorize" category is enough to get the "Reset memory" entry that a test below
  // clicks.
  std::unique_ptr<MorviFrontend> app =
      f.make(Json::parse(R"({"memorize": []})"), {{"app_version", "1.2.3"}, {"user_id", "a1b2"}});
  Menu menu = app->get_menu();
  // Declared after `menu`, so it does not exist yet while the menu is built, and the tests compare
  // what comes from the clicks.
  Journal journal;

  ItemPtr item(const std::string& title) {
    auto found = find_entry(menu, title);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. For an unknown
    // title the failure is recorded and the empty pointer still goes back to the caller.
    EXPECT_TRUE(found) << title;
    return found;
  }
};

TEST_F(Entries, NotificationSoundFlipsTheCheckMarkAndTheFlagTogether) {
  auto sound = item("Notification sound");
  // The sound starts switched on, so the first click turns it off. Four clicks show that both
  // directions work more than once.
  for (bool expected : {false, true, false, true}) {
    sound->click();
    EXPECT_EQ(sound->state(), expected);
    EXPECT_EQ(app->sound_on, expected);
  }
  MenuItem loose("Notification sound");
  // Addresses are compared, so a copy of the item with the same title would not pass.
  EXPECT_EQ(&app->mute_callback(loose), &loose);  // hands the item back
  EXPECT_TRUE(journal.events().empty());
}

TEST_F(Entries, OpenAIHandsTheItemBackAndChangesNothing) {
  auto openai = item("OpenAI");
  openai->click();
  EXPECT_TRUE(openai->state());
  EXPECT_EQ(&app->llm_callback(*openai), openai.get());
  EXPECT_TRUE(journal.events().empty());
  EXPECT_TRUE(app->sound_on);
}

TEST_F(Entries, ConfigureHotkeysOnlyNotifies) {
  item("Configure Hotkeys")->click();
  test::expect_events(journal.events(), {"notify: Placeholder for settings menu / Coming soon"});
  EXPECT_EQ(journal.notifications().at(0).app, app.get());
  EXPECT_FALSE(journal.notifications().at(0).clickable);
}

TEST_F(Entries, AboutTakesTheYearAtEachClick) {
  // Set after the fixture has built the menu, so the notice and the maker have to be read at the
  // click.
  test::ScopedEnv notice("MORVI_ABOUT_NOTICE", "Morvi, made with care.");
  test::ScopedEnv maker("MORVI_MAKER", "Morvi & Co");
  auto about = item("About Morvi v1.2.3");
  about->click();
  // The menu is not built again: the same item has to show 2032 at its second click.
  f.year = 2032;
  about->click();
  test::expect_events(journal.events(),
                      {"notify: Morvi v1.2.3 / © 2031 Morvi, made with care.\nMorvi & Co",
                       "notify: Morvi v1.2.3 / © 2032 Morvi, made with care.\nMorvi & Co"});
  EXPECT_EQ(journal.notifications().at(0).app, app.get());
}

TEST_F(Entries, ResetMemoryEmptiesTheStoreOnDiskAndTells) {
  app->memory_manager->set_memory("I like tea.");
  // Checks that the text really reached the disk; otherwise an empty file after the reset would
  // prove nothing.
  ASSERT_EQ(test::read_file(f.memory_folder.file("memory.txt")), "I like tea.");
  item("Reset memory")->click();
  EXPECT_EQ(app->memory_manager->get_memory(), "");
  EXPECT_EQ(test::read_file(f.memory_folder.file("memory.txt")), "");
  // The body is empty, so the line ends right after the "/ " that separates it from the title.
  test::expect_events(journal.events(), {"notify: Memory has been reset / "});
}

TEST_F(Entries, FeedbackHandsTheWholeUserRecordOn) {
  item("Send Feedback")->click();
  ASSERT_EQ(f.feedback.size(), 1u);
  EXPECT_EQ(f.feedback[0], app->user_data);
}

TEST_F(Entries, TheInstallationGuideHandlerIsOfferedWithoutAnEntry) {
  EXPECT_FALSE(find_entry(menu, "Installation guide"));
  MenuItem sender("anything");
  // Called directly, since no menu entry leads to it.
  app->installation_guide_callback(sender);
  EXPECT_EQ(f.guides, 1);
}

TEST_F(Entries, AnErrorInAHandlerLeavesIt) {
  Services s = f.services();
  s.run_update_pipeline = [](bool) { throw std::runtime_error("download page unreachable"); };
  s.send_feedback = [](const devinfo::Record&) { throw std::runtime_error("no browser"); };
  // No menu is built for this object; the handlers are called directly with an unrelated item, so
  // the exceptions can come from the replaced services alone.
  MorviFrontend failing(s, {{"app_version", "1.2.3"}}, Json::object());
  MenuItem sender("x");
  EXPECT_THROW(failing.update_app_callback(sender), std::runtime_error);
  EXPECT_THROW(failing.feedback_callback(sender), std::runtime_error);
}

// --- The browser, through the platform's opener -----------------------------------------

TEST(Browser, HowToUseOpensTheHowToPageWithTheOpener) {
  test::Standins standins;
  standins.add("xdg-open");
  test::ScopedEnv howto("MORVI_HOWTO_URL", "https://help.morvi.test/how-to-use-macos?lang=en");
  Frontend f;
  Services s = f.services();
  s.open_url = nullptr;  // the real opener
  MorviFrontend app(s, {{"app_version", "1.2.3"}}, Json::object());
  find_entry(app.get_menu(), "How to use")->click();
  // The opener is a separate program and its call may be recorded after `click` returns, so the
  // test waits. The ASSERT also keeps the index below from reaching into an empty list.
  ASSERT_TRUE(test::eventually([&] { return !standins.calls("xdg-open").empty(); }));
  EXPECT_EQ(
      standins.calls("xdg-open")[0].argv,
      (std::vector<std::string>{"xdg-open", "https://help.morvi.test/how-to-use-macos?lang=en"}));
}

// The user id is added with "?" or, when the address already has a query, with "&". It is
// percent-encoded: "a1 b2&c=d" becomes "a1%20b2%26c%3Dd", so its "&" and "=" cannot split the
// query. Without a user id the address stays as it is.
TEST(Browser, SendFeedbackOpensTheFeedbackPageForThisUser) {
  struct Case {
    const char* feedback_url;
    devinfo::Record user_data;
    const char* opened;
  } cases[] = {
      {"https://feedback.morvi.test/form",
       {{"user_id", "a1b2c3d4e5f6"}},
       "https://feedback.morvi.test/form?user_id=a1b2c3d4e5f6"},
      {"https://feedback.morvi.test/form?lang=en",
       {{"user_id", "a1 b2&c=d"}},
       "https://feedback.morvi.test/form?lang=en&user_id=a1%20b2%26c%3Dd"},
      {"https://feedback.morvi.test/form",
       {{"app_version", "1.2.3"}},
       "https://feedback.morvi.test/form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    test::Standins standins;
    standins.add("xdg-open");
    test::ScopedEnv feedback("MORVI_FEEDBACK_URL", c.feedback_url);
    Frontend f;
    Services s = f.services();
    s.open_url = nullptr;
    // A default-made `Services` holds the real function, which takes the place of the recording
    // one from the fixture.
    s.send_feedback = Services().send_feedback;  // the real feedback module
    MorviFrontend app(s, c.user_data, Json::object());
    find_entry(app.get_menu(), "Send Feedback")->click();
    ASSERT_TRUE(test::eventually([&] { return !standins.calls("xdg-open").empty(); }));
    EXPECT_EQ(standins.calls("xdg-open")[0].argv, (std::vector<std::string>{"xdg-open", c.opened}));
  }
}

TEST(Browser, AFailingOpenerIsNotLookedAt) {
  test::Standins standins;
  standins.add("xdg-open", 3);
  Frontend f;
  Services s = f.services();
  s.open_url = nullptr;
  MorviFrontend app(s, {{"app_version", "1.2.3"}}, Json::object());
  Journal journal;
  EXPECT_NO_THROW(find_entry(app.get_menu(), "How to use")->click());
  // Waits until the opener has been called; looking for notifications before that would pass
  // without testing anything.
  ASSERT_TRUE(test::eventually([&] { return !standins.calls("xdg-open").empty(); }));
  // Reports each title it finds, so a failure shows what the user was told.
  for (const auto& n : journal.notifications()) ADD_FAILURE() << "told the user: " << n.title;
}

}  // namespace
}  // namespace morvi
