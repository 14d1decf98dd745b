// The demo backend as the application meets it: the program started as a process, its
// settings read from what it prints, and every route spoken to by the connector's own
// functions.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "connector/nexus.h"
#include "data/devinfo.h"
#include "platform/config.h"
#include "platform/http.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "support/e2e/demo_backend.h"
#include "support/e2e/ics_check.h"
#include "support/eventually.h"
#include "support/https_server.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "support/x11/peers.h"
#include "version/update.h"

namespace morvi::demo {
namespace {

using nexus::Json;
using test::ScopedEnv;
using test::TempDir;

// One demo backend process, ended when this goes, and what it printed.
class RunningBackend : public test::DemoBackend {
 public:
  // The flags go to the backend's command line, so a test picks a behaviour such as a delay or a
  // failing route when it constructs the object.
  explicit RunningBackend(const std::vector<std::string>& flags = {})
      : DemoBackend(MORVI_DEMO_BACKEND, flags) {}
};

// The connector pointed at a backend, with a home folder of its own for the result files.
class Connected {
 public:
  // The settings that point_here() returns last as long as this object, so a test keeps it alive
  // for as long as it calls the connector.
  explicit Connected(const RunningBackend& backend) : settings_(backend.point_here()) {}
  std::string resource_folder() const { return home_.path() + "/Library/Morvi"; }

 private:
  TempDir home_;
  // Members are initialised in the order they are declared, so the folder must stand above this
  // line, which reads its path. On destruction the order turns round: HOME is given up before the
  // folder goes.
  ScopedEnv home_env_{"HOME", home_.path()};
  std::vector<std::unique_ptr<ScopedEnv>> settings_;
};

// Fixed device data in place of what the machine would report, so the requests do not depend on
// where the tests run.
devinfo::Record static_record() {
  return devinfo::Record::parse(R"({"ip_address": "127.0.0.1", "user_id": "0a1b2c3d4e5f",
      "device_type": "dev", "run_path": "/work/morvi",
      "device_info": {"system": "Linux", "node": "demo-host"}, "app_version": "0.1.0"})");
}

// A request record as the request road builds it, with the keys the skill adds.
Json request_for(const std::string& sid, const std::string& query, const Json& added = {}) {
  Json record = devinfo::collect_user_request_data(query, sid, static_record());
  // The default for `added` is no object, and then the record stays as the connector built it. A
  // key that the record already has is overwritten by the added value.
  if (added.is_object()) {
    for (const auto& item : added.items()) record[item.key()] = item.value();
  }
  return record;
}

// Every test gets a backend process and a home folder of its own, so request logs and result files
// do not carry over from one test to the next.
class DemoBackend : public ::testing::Test {
 protected:
  RunningBackend backend;
  // Stands below `backend` because its initialiser reads the settings which that process printed.
  Connected connected{backend};
};

TEST_F(DemoBackend, PrintsWhereItListensAndTheCertificateToTrust) {
  // The port is left open because the backend may choose it. The slash at the end matters: other
  // tests append "run_skills" or "version" straight to this address.
  const std::regex url(R"(https://127\.0\.0\.1:\d+/)");
  const std::string base = backend.setting("MORVI_SERVER_URL");
  EXPECT_TRUE(std::regex_match(base, url)) << base;
  EXPECT_EQ(backend.setting("MORVI_CA_BUNDLE"), backend.folder() + "/cert.pem");
  // rfind() with position 0 can match only at the very start, which makes it a test for a prefix.
  // The certificate file must begin with the PEM header, with nothing in front of it.
  EXPECT_EQ(test::read_file(backend.setting("MORVI_CA_BUNDLE")).rfind("-----BEGIN CERTIFICATE", 0),
            0u);
  EXPECT_EQ(backend.setting("MORVI_IP_ECHO_URL"), base);
  EXPECT_EQ(backend.setting("MORVI_UPDATE_URL"), base + "version");
  // Every one is a setting the application takes as it stands.
  EXPECT_NO_THROW(config::get());
}

// get_morvi_skills() fetches the hierarchy and deciphers it, so a readable object here shows that
// backend and connector agree on key and salt.
TEST_F(DemoBackend, HierarchyIsEncipheredWithTheSettingsAndCoversEverySkill) {
  std::optional<Json> hierarchy = nexus::get_morvi_skills();
  ASSERT_TRUE(hierarchy);
  ASSERT_TRUE(hierarchy->is_object());
  EXPECT_TRUE(hierarchy->contains("Memorize"));

  // One or more modifiers, each in angle brackets and followed by a plus, then a single lower-case
  // letter or digit. "<ctrl>+<alt>+k" matches, while a bare "k" or "<ctrl>+K" does not.
  const std::regex notation(R"((<(ctrl|shift|alt|cmd)>\+)+[a-z0-9])");
  std::set<std::string> sids;
  // A multiset keeps repeated hotkeys, which the comparison at the end of the test needs.
  std::multiset<std::string> hotkeys;
  int empty_hotkeys = 0;
  for (const auto& [category, skills] : hierarchy->items()) {
    // A fatal check, since the loop below indexes into the skills as objects and would have
    // nothing sensible to read from another shape.
    ASSERT_TRUE(skills.is_array()) << category;
    for (const Json& skill : skills) {
      ASSERT_TRUE(skill["name"].is_string() && skill["sid"].is_string() &&
                  skill["hotkey"].is_string())
          << skill;
      sids.insert(skill["sid"].get<std::string>());
      const std::string hotkey = skill["hotkey"];
      // A skill without a hotkey is counted and skipped, because the empty string would not match
      // the notation.
      if (hotkey.empty()) {
        ++empty_hotkeys;
        continue;
      }
      EXPECT_TRUE(std::regex_match(hotkey, notation)) << hotkey;
      hotkeys.insert(hotkey);
    }
  }
  for (const char* sid :
       {"memorize__remember", "memorize__recall", "schedule__send_event_to_me",
        "schedule__create_an_event", "consultants__create_slides", "emoji__turn_into_emoji",
        "email__reply", "review_text__proofread_(show_markup)", "writing__summarize"}) {
    EXPECT_TRUE(sids.count(sid)) << sid;
  }
  EXPECT_GE(sids.size(), 11u);  // the ones above and plain ones beside them
  EXPECT_EQ(empty_hotkeys, 1);
  // The set drops repeats and the multiset does not. With hotkeys a, a and b the sizes are 2 and
  // 3, so "less than" holds exactly when some hotkey occurs more than once.
  EXPECT_LT(std::set<std::string>(hotkeys.begin(), hotkeys.end()).size(), hotkeys.size())
      << "one hotkey is given twice";
}

TEST(DemoBackendSettings, KeyAndSaltAreTheApplicationsSettings) {
  // Left empty at first so that the process can be started inside the block below and still be
  // running after the block has ended.
  std::optional<RunningBackend> backend;
  {
    // The backend is started while these two are set and inherits them. They end with the block,
    // and the test process is then back on its own key and salt.
    ScopedEnv key("MORVI_HIERARCHY_KEY", "another-key-16ch");
    ScopedEnv salt("MORVI_CIPHER_SALT", "another-salt-16c");
    backend.emplace();
  }
  Connected connected(*backend);
  {
    // The connector reads the settings in this process, so they have to be set a second time
    // around the call.
    ScopedEnv key("MORVI_HIERARCHY_KEY", "another-key-16ch");
    ScopedEnv salt("MORVI_CIPHER_SALT", "another-salt-16c");
    std::optional<Json> hierarchy = nexus::get_morvi_skills();
    ASSERT_TRUE(hierarchy);
    EXPECT_TRUE(hierarchy->contains("Memorize"));
  }
  // Under the build's key and salt the same reply does not decipher.
  EXPECT_ANY_THROW(nexus::get_morvi_skills());
}

// A skill's request and what the connector makes of the reply.
struct SkillCase {
  std::string sid;
  std::string query;
  Json added;
  // What run_morvi_skills() returns. The rows with an error reply expect an empty string, not an
  // absent value.
  std::optional<std::string> result;
  std::vector<std::string> events;  // besides nothing
};

TEST_F(DemoBackend, TextSkillsAnswerWithDeterministicTransformations) {
  const Json event_keys = {
      {"timezone", "Asia/Tokyo"}, {"email", "ann@example.com"}, {"local_time", "20240131T142501"}};
  // Worked rows: with "max_num_words" 8 the memory keeps "Ann likes tea" once (3 words) and the
  // new text with its blanks collapsed (5 words), and the 5 words about Bob no longer fit. With 4,
  // a text of six words keeps its last four. The event at 14:25:01 local time is put at 15:00, the
  // next full hour. The reply greets Bob, who signed the message, and quotes the first eight words
  // of its request.
  const std::vector<SkillCase> cases = {
      {"writing__upper_case", "Grüße, straße", {}, "GRÜSSE, STRASSE", {}},
      {"writing__fix_sentence_case",
       "hELLO THERE. i'M here! pi is 3.14 ok?\nnew line",
       {},
       "Hello there. I'm here! Pi is 3.14 ok?\nNew line",
       {}},
      {"email__reply",
       "Hi Ann,\nCan we move the meeting to Friday afternoon please?\nThanks,\nBob",
       {},
       "Hi Bob,\n\nThank you for your message (\"Can we move the meeting to Friday afternoon "
       "...\"). I have read it and will come back to you soon.\n\nBest regards",
       {}},
      {"emoji__turn_into_emoji", "I love Pizza, yes!", {}, "I ❤️ 🍕, 👍!", {}},
      {"memorize__recall", "what do I like?", {{"memory", "Ann likes tea"}}, "Ann likes tea", {}},
      {"memorize__remember",
       "She  lives in\nRome",
       {{"memory", "Ann likes tea\nBob likes coffee a lot\nAnn likes tea"}, {"max_num_words", 8}},
       "Ann likes tea\nShe lives in Rome",
       {}},
      {"memorize__remember",
       "one two three four five six",
       {{"memory", ""}, {"max_num_words", 4}},
       "three four five six",
       {}},
      {"schedule__send_event_to_me",
       "Lunch with Ann\nat the usual place",
       event_keys,
       "Event \"Lunch with Ann\" on 2024-01-31 at 15:00 (Asia/Tokyo) sent to ann@example.com",
       {}},
      {"writing__summarize",
       "Some long text",
       {},
       "",
       {"error: {'Backend Error': 'Summaries are not available in the demo'}",
        "notify: Unable to complete request / {'Backend Error': 'Summaries are not available "
        "in the demo'}"}},
      {"schedule__create_an_event",
       "Lunch",
       {{"timezone", "Mars/Olympus"}, {"email", ""}, {"local_time", "20240131T142501"}},
       "",
       {"error: {'Backend Error': 'Unknown time zone: Mars/Olympus'}", "notify: ..."}},
      {"memorize__remember",
       "x",
       {{"memory", ""}},
       "",
       {"error: {'Backend Error': 'The request has no positive whole \"max_num_words\"'}",
        "notify: ..."}},
      {"no__such_skill",
       "x",
       {},
       "",
       {"error: {'Backend Error': 'Unknown skill: no__such_skill'}", "notify: ..."}},
  };
  for (const SkillCase& c : cases) {
    SCOPED_TRACE(c.sid + ": " + c.query);
    // A new journal for each row, so that the events compared below come from this row's request
    // alone.
    test::Journal journal;
    EXPECT_EQ(nexus::run_morvi_skills(request_for(c.sid, c.query, c.added)), c.result);
    test::expect_events(journal.events(), c.events);
  }
}

// The connector hands the RTF back as text, so the test can compare the markup itself and then
// check that its groups are balanced.
TEST_F(DemoBackend, ProofreadingIsAnRtfDocumentThatMarksEachChange) {
  auto result = nexus::run_morvi_skills(request_for("review_text__proofread_(show_markup)",
                                                    "i think teh the plan is fine {really}\nCafé"));
  ASSERT_TRUE(result);
  const std::string rtf = *result;
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
  // The text starts behind the font size and its blank, which are six characters long; what comes
  // before is the document's header.
  const std::string body = rtf.substr(rtf.find("\\fs24 ") + 6);
  // Removed words are struck through in colour 2, and their replacements are underlined in colour
  // 3. "teh" becomes "the", which makes the following "the" a repeat, so that one is struck
  // without a replacement. Braces from the text are escaped, and é is written as its code point
  // 233 with "?" for readers that cannot show it.
  EXPECT_EQ(body,
            "{\\cf2\\strike i}{\\cf3\\ul I} think {\\cf2\\strike teh}{\\cf3\\ul the} "
            "{\\cf2\\strike the} plan is fine \\{really\\}\\par\nCaf\\u233?}");
  // Walks the group braces. A backslash skips the character behind it, so an escaped brace from
  // the text does not change the depth. The depth may return to zero only at the last character,
  // since a reader would take an earlier close as the end of the document.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}' && --depth == 0) {
      EXPECT_EQ(i, rtf.size() - 1) << "ends early";
    }
  }
  EXPECT_EQ(depth, 0);

  auto untouched = nexus::run_morvi_skills(
      request_for("review_text__proofread_(show_markup)", "Nothing to mend here."));
  ASSERT_TRUE(untouched);
  // Without a change there is no markup at all: the text is followed directly by the brace that
  // closes the document.
  EXPECT_EQ(untouched->substr(untouched->find("\\fs24 ") + 6), "Nothing to mend here.}");
}

TEST_F(DemoBackend, EventsAreValidICalendarInTheRequestsZone) {
  struct Case {
    std::string zone, local_time, utc, email, text;
    std::string start, end, summary;
  };
  // The event starts at the next full hour of the local time and lasts one hour. 14:25:01 in
  // Berlin gives 15:00 to 16:00; 23:30:01 on 31 December gives midnight, so day, month and year
  // all roll over. The summary is the first line of the text with comma and semicolon escaped. The
  // long one is cut to 60 characters: 11 of "Year's end ", 46 of x and 3 dots.
  const std::vector<Case> cases = {
      {"Europe/Berlin", "20240131T142501", "2024-01-31T13:25:01.250000", "ann@example.com",
       "Lunch with Ann, Bob; and Cy\nat the café", "20240131T150000", "20240131T160000",
       "Lunch with Ann\\, Bob\\; and Cy"},
      {"America/New_York", "20241231T233001", "2025-01-01T04:30:01", "bob+cal@example.org",
       "Year's end " + std::string(200, 'x'), "20250101T000000", "20250101T010000",
       "Year's end " + std::string(46, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    Json record =
        request_for("schedule__create_an_event", c.text,
                    {{"timezone", c.zone}, {"email", c.email}, {"local_time", c.local_time}});
    // Replaces the time that the record was built with, so that DTSTAMP below has a known value.
    record["datetime_user_request_utc"] = c.utc;
    auto ics = nexus::run_morvi_skills(record);
    ASSERT_TRUE(ics);
    std::vector<std::string> problems;
    auto lines = test::read_ics(*ics, problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems) << "\n" << *ics;
    auto event = [&](const char* name) { return test::ics_property(lines, "VEVENT", name); };
    // The parameters keep their leading semicolon, so the joined text reads
    // ";TZID=Europe/Berlin:20240131T150000".
    EXPECT_EQ(event("DTSTART").params + ":" + event("DTSTART").value,
              ";TZID=" + c.zone + ":" + c.start);
    EXPECT_EQ(event("DTEND").params + ":" + event("DTEND").value, ";TZID=" + c.zone + ":" + c.end);
    // The first 19 characters leave out the fraction of a second. "2024-01-31T13:25:01.250000"
    // loses its dashes and colons as well and is compared as "20240131T132501Z".
    std::string stamp = c.utc.substr(0, 19);
    stamp.erase(
        std::remove_if(stamp.begin(), stamp.end(), [](char ch) { return ch == '-' || ch == ':'; }),
        stamp.end());
    EXPECT_EQ(event("DTSTAMP").value, stamp + "Z");
    EXPECT_EQ(test::ics_property(lines, "VTIMEZONE", "TZID").value, c.zone);
    EXPECT_EQ(event("SUMMARY").value, c.summary);
    EXPECT_EQ(event("ORGANIZER").value, "mailto:" + c.email);
    EXPECT_EQ(event("ATTENDEE").value, "mailto:" + c.email);
    EXPECT_NE(event("UID").value.find('@'), std::string::npos);
  }
}

TEST_F(DemoBackend, SlidesArriveAsAGzippedPresentationThatUnpacks) {
  test::Standins standins;
  standins.add(opener::command());
  auto path = nexus::run_morvi_skills(request_for("consultants__create_slides", "Plan"));
  const std::string deck = connected.resource_folder() + "/morvi_output.pptx";
  ASSERT_EQ(path, deck);
  ASSERT_EQ(standins.calls(opener::command()).size(), 1u);

  // The same bytes as an independent gzip reads them.
  http::Reply reply = nexus::send_request(request_for("consultants__create_slides", "Plan"),
                                          backend.setting("MORVI_SERVER_URL") + "run_skills");
  // This is a second request, compared with the file that the first one left. It holds only if the
  // backend builds the same presentation both times.
  EXPECT_EQ(process::check_run({"gzip", "-dc"}, {.input = reply.body}).out, test::read_file(deck));

  EXPECT_EQ(process::run({"unzip", "-tq", deck}).exit_status, 0);
  std::istringstream names(process::check_run({"unzip", "-Z1", deck}).out);
  std::vector<std::string> parts;
  for (std::string name; std::getline(names, name);) parts.push_back(name);
  // The order counts as well as the names, with the content types as the archive's first entry.
  EXPECT_EQ(parts,
            (std::vector<std::string>{
                "[Content_Types].xml", "_rels/.rels", "ppt/presentation.xml",
                "ppt/_rels/presentation.xml.rels", "ppt/slides/slide1.xml",
                "ppt/slides/_rels/slide1.xml.rels", "ppt/slideLayouts/slideLayout1.xml",
                "ppt/slideLayouts/_rels/slideLayout1.xml.rels", "ppt/slideMasters/slideMaster1.xml",
                "ppt/slideMasters/_rels/slideMaster1.xml.rels", "ppt/theme/theme1.xml"}));
  for (const std::string& part : parts) {
    // unzip -p reads names as patterns: "[" would open a character class.
    const std::string pattern = std::regex_replace(part, std::regex(R"(\[)"), "[[]");
    const std::string xml = process::check_run({"unzip", "-p", deck, pattern}).out;
    EXPECT_FALSE(xml.empty()) << part;
    // With --noout nothing is printed; the exit status alone tells whether the part is well-formed
    // XML.
    EXPECT_EQ(process::run({"xmllint", "--noout", "-"}, {.input = xml}).exit_status, 0) << part;
  }
}

TEST_F(DemoBackend, IpEchoAndVersionHaveRoutesOfTheirOwn) {
  EXPECT_EQ(devinfo::get_ip_address(), "127.0.0.1");
  Json version = http::get(backend.setting("MORVI_UPDATE_URL"), 10).json();
  EXPECT_TRUE(
      std::regex_match(version["version"].get<std::string>(), std::regex(R"(\d+\.\d+\.\d+)")));
  EXPECT_EQ(version["download_url"].get<std::string>().rfind("https://", 0), 0u);

  // By default a run from the build (which shows 0.0.0) is up to date; --version offers more.
  EXPECT_EQ(update::update_menu_copy(false),
            std::make_pair(false, std::string("Morvi is up to date")));

  RunningBackend newer({"--version", "99.1.0"});
  // The second backend has a certificate file in a folder of its own, so trust has to move to it.
  // Requests to the first backend therefore come before this point.
  ScopedEnv trust_newer("MORVI_CA_BUNDLE", newer.setting("MORVI_CA_BUNDLE"));
  EXPECT_EQ(http::get(newer.setting("MORVI_UPDATE_URL"), 10).json(),
            (Json{{"version", "99.1.0"}, {"download_url", version["download_url"]}}));
}

TEST_F(DemoBackend, EveryRequestIsOneLineOfTheLog) {
  // Takes up the events of the calls below, which this test does not compare.
  test::Journal quiet;
  // Quotes and a line end in the text show that the log escapes them: the request must still take
  // up one line.
  const Json record = request_for("writing__upper_case", "x \"y\"\n");
  ASSERT_TRUE(nexus::get_morvi_skills());
  ASSERT_EQ(nexus::run_morvi_skills(record), "X \"Y\"\n");
  ASSERT_EQ(devinfo::get_ip_address(), "127.0.0.1");
  EXPECT_EQ(http::get(backend.setting("MORVI_SERVER_URL") + "nothing/here", 10).status, 404);
  EXPECT_EQ(http::post(backend.setting("MORVI_SERVER_URL") + "run_skills", "not json",
                       {{"Content-Type", "application/json"}}, 10)
                .status,
            400);

  // Requests are logged in the order they were made, including the unknown route answered with 404
  // and the body refused with 400.
  std::vector<Json> lines = backend.requests();
  ASSERT_EQ(lines.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> routes = {{"GET", "/get_skills"},
                                                                   {"POST", "/run_skills"},
                                                                   {"GET", "/"},
                                                                   {"GET", "/nothing/here"},
                                                                   {"POST", "/run_skills"}};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["method"], routes[i].first);
    EXPECT_EQ(lines[i]["route"], routes[i].second);
  }
  EXPECT_EQ(lines[0]["body"], "");
  // The body as sent: the record, keys in the record's order.
  EXPECT_EQ(Json::parse(lines[1]["body"].get<std::string>()).dump(), record.dump());
  EXPECT_EQ(lines[4]["body"], "not json");
}

TEST(DemoBackendFlags, ADelayedReplyIsLoggedBeforeItComes) {
  RunningBackend backend({"--delay", "2"});
  Connected connected(backend);
  // launch::async forces a thread of its own; a deferred call would not start until get(). The
  // future is declared last, so if a check ends the test early, its destructor waits for the
  // request while the backend is still running.
  auto reply = std::async(std::launch::async, [] {
    return nexus::run_morvi_skills(request_for("writing__upper_case", "slow"));
  });
  ASSERT_TRUE(test::eventually([&] { return backend.requests().size() == 1; }));
  // A wait of zero seconds only asks whether the reply is there. The log entry has to be seen
  // within the two seconds of delay for this to hold.
  EXPECT_EQ(reply.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(reply.get(), "SLOW");
}

// The flag affects the two skill routes only. The connector reports the same failure in two ways:
// an absent hierarchy for the fetch, and an empty result for a skill run.
TEST(DemoBackendFlags, FailedSkillRoutesLeaveTheEchoAndTheVersionAnswering) {
  RunningBackend backend({"--fail-skills"});
  Connected connected(backend);
  {
    test::Journal journal;
    EXPECT_EQ(nexus::get_morvi_skills(), std::nullopt);
    test::expect_events(journal.events(),
                        {"error: Morvi backend server error: b'The skill service is down'",
                         "notify: Morvi backend server error / b'The skill service is down'"});
  }
  {
    test::Journal journal;
    EXPECT_EQ(nexus::run_morvi_skills(request_for("writing__upper_case", "x")), "");
    test::expect_events(
        journal.events(),
        {"error: {'Backend Error': 'The skill service is down'}",
         "notify: Unable to complete request / {'Backend Error': 'The skill service is down'}"});
  }
  EXPECT_EQ(devinfo::get_ip_address(), "127.0.0.1");
  EXPECT_EQ(http::get(backend.setting("MORVI_UPDATE_URL"), 10).status, 200);
  // Each failed request is still logged.
  std::vector<std::string> routes;
  for (const Json& line : backend.requests()) routes.push_back(line["route"]);
  EXPECT_EQ(routes, (std::vector<std::string>{"/get_skills", "/run_skills", "/", "/version"}));
}

TEST(DemoBackendFlags, ListensOnTheGivenPort) {
  const int port = test::refused_port();
  RunningBackend backend({"--port", std::to_string(port)});
  EXPECT_EQ(backend.setting("MORVI_SERVER_URL"), "https://127.0.0.1:" + std::to_string(port) + "/");

  TempDir other;
  // The first backend still holds the port, so the second must give up with status 1. Wrong flags
  // end with status 2 instead, as the next test shows.
  process::Result taken = process::run(
      {MORVI_DEMO_BACKEND, "--cert-dir", other.path(), "--port", std::to_string(port)});
  EXPECT_EQ(taken.exit_status, 1);
  EXPECT_NE(taken.err.find("cannot bind"), std::string::npos) << taken.err;
}

TEST(DemoBackendFlags, WrongFlagsAreRefusedWithTheUsage) {
  TempDir dir;
  // The first two rows lack the certificate folder. The others name it, so that the one remaining
  // fault decides: text or "nan" as a port, 70000 above the highest port 65535, a negative delay,
  // an unknown flag, and a flag without its value.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"--port", "1"},
      {"--cert-dir", dir.path(), "--port", "http"},
      {"--cert-dir", dir.path(), "--port", "70000"},
      {"--cert-dir", dir.path(), "--port", "nan"},
      {"--cert-dir", dir.path(), "--delay", "-1"},
      {"--cert-dir", dir.path(), "--colour", "blue"},
      {"--cert-dir"},
  };
  for (const auto& flags : wrong) {
    std::vector<std::string> argv = {MORVI_DEMO_BACKEND};
    argv.insert(argv.end(), flags.begin(), flags.end());
    process::Result result = process::run(argv);
    SCOPED_TRACE(::testing::PrintToString(flags));
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err.find("usage: morvi-demo-backend"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace morvi::demo
