/*
 * Drives the connector's backend calls and file helpers against a local HTTPS server and a
 * temporary home, checking returned values, logged or notified events and files on disk. The setup
 * travels through environment variables: the fixture points MORVI_SERVER_URL and HOME at its own
 * server and folder before a test body runs, and a case may override them for one call.
 * Table-driven tests go through `against`, which registers the reply, arranges a refused or slow
 * peer and then makes the call. Failures the connector handles itself show up as a result plus
 * journal events; those left to the caller show up as exceptions.
 */
#include "connector/nexus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connector/display_text.h"
#include "platform/config.h"
#include "platform/errors.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "support/gzip.h"
#include "support/https_server.h"
#include "support/journal.h"
#include "support/scoped_env.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "utils/crypt.h"
#include "utils/squeeze.h"

namespace morvi::nexus {
namespace {

namespace fs = std::filesystem;
using test::expect_events;
using test::gzip_of;
using test::HttpsServer;
using test::ScopedEnv;

// Takes the task as Json, not as a string, so that a test can pass null or a number. The keys go
// in in a fixed order, which SendsTheRecordUnchangedAsJson later expects to find in the request
// body.
Json request_record(const Json& task) {
  Json record;
  record["ip_address"] = "203.0.113.7";
  record["user_id"] = "u-0a1b2c";
  record["query"] = "Dear Ann, it's done.";
  record["task"] = task;
  record["id"] = "r-1";
  return record;
}

// How the backend behaves for one case: it replies, it is not there, or it is too slow.
enum class Peer { reply, refused, slow };

// One row of a table: what the peer does, then what the call must return and report.
struct RouteCase {
  std::string name;
  Peer peer;
  // Stays 0 in rows with a refused peer, where no HTTP reply arrives.
  int status;
  std::string body;
  // nullopt and "" are different outcomes: on the text route an error reply that was reported
  // gives "", while a failed connection or a missing response gives nullopt.
  std::optional<std::string> result;
  // Entries start with their kind, as in "error: ..." or "info: ..."; a notification reads
  // "notify: title / message". An empty list means that the call must stay silent.
  std::vector<std::string> events;
};

// The order of the members matters. The server comes first because `trusted` and `server_url` are
// initialised from it, and `home` precedes `home_env` for the same reason. Destruction runs in
// reverse, so the environment settings go before the server and the folder they refer to.
class Nexus : public ::testing::Test {
 protected:
  HttpsServer server;
  std::unique_ptr<ScopedEnv> trusted = server.trust();
  ScopedEnv server_url{"MORVI_SERVER_URL", server.url()};
  test::TempDir home;
  ScopedEnv home_env{"HOME", home.path()};

  // Builds the expected path from the temporary home without calling get_resource_folder, so it
  // creates nothing and can serve as the independent value that function is compared with.
  std::string folder() const { return home.path() + "/Library/Morvi"; }

  // Runs `call` against the behaviour of the case; time-outs are made short.
  template <typename Call>
  auto against(const RouteCase& c, const std::string& method, const std::string& path,
               const char* timeout_variable, Call call) {
    // The reply is registered even for a refused peer, where the call goes to another address and
    // never reaches it. A slow peer waits 30 seconds, far beyond the 0.5 second limit set below,
    // so the time-out decides the outcome.
    server.on(method, path,
              {.status = c.status,
               .body = c.body,
               .content_type = "application/json",
               .delay_seconds = c.peer == Peer::slow ? 30.0 : 0.0});
    // Declared outside the `if` blocks so that the overrides last until `call` has returned.
    // Created inside them, they would be gone before the request is made.
    std::optional<ScopedEnv> away;
    std::optional<ScopedEnv> short_timeout;
    if (c.peer == Peer::refused) {
      // Overrides the fixture's own MORVI_SERVER_URL. The closing slash matches the form of
      // server.url(), to which other code appends a bare path such as "file".
      away.emplace("MORVI_SERVER_URL",
                   "https://127.0.0.1:" + std::to_string(test::refused_port()) + "/");
    }
    // The variable differs by route: MORVI_RUN_TIMEOUT for /run_skills and MORVI_SKILLS_TIMEOUT
    // for /get_skills. The caller must name the one its route reads, or the case would not be cut
    // short.
    if (c.peer == Peer::slow) short_timeout.emplace(timeout_variable, "0.5");
    return call();
  }
};

// Shared by every text-route failure in which no usable JSON reply was obtained: refused, too
// slow, too large or not JSON. The log entry beside it tells the causes apart as far as they are
// known.
const char* kNoConnection =
    "notify: Error: unable to connect to server / Send feedback using Morvi menu";

// Status 200 alone counts as success; 201 with a good `response` is still reported as an error. A
// success reply with a missing or null `response` gives nullopt without any event, whereas an
// empty one gives "".
TEST_F(Nexus, TextRouteRepliesAndFailures) {
  // Error replies are shown in Python's notation, not as JSON: single quotes, None for null, True
  // for true, and 1e2 as 100.0. A text containing an apostrophe switches to double quotes, so
  // "it's" keeps them.
  const std::string bad = "{'Backend Error': 'abc'}";
  // The notification title depends on where "Backend Error" occurs: as a key of an object (even
  // with a null value), as a whole element of an array, or anywhere inside a text. ["Backend",
  // "Error", 7] has no such element and so gets "Unknown error". In the last row the filler alone
  // is kMaxReplyBody bytes long, and the 16 bytes of JSON around it push the body past the bound.
  const std::vector<RouteCase> cases = {
      {"result text",
       Peer::reply,
       200,
       R"({"response": "Dear Ann,\nthanks", "x": 1})",
       "Dear Ann,\nthanks",
       {}},
      {"empty result", Peer::reply, 200, R"({"response": ""})", "", {}},
      // the paste, the bubble, the window and the log would each end it at the NUL
      {"result holding NUL",
       Peer::reply,
       200,
       R"({"response": "before\u0000after"})",
       "before\uFFFDafter",
       {}},
      {"no response entry", Peer::reply, 200, R"({"answer": "x"})", std::nullopt, {}},
      {"null response", Peer::reply, 200, R"({"response": null})", std::nullopt, {}},
      {"201 is an error reply",
       Peer::reply,
       201,
       R"({"response": "x"})",
       "",
       {"error: {'response': 'x'}", "notify: Unknown error / {'response': 'x'}"}},
      {"empty error object",
       Peer::reply,
       500,
       "{}",
       "",
       {"error: {}", "notify: Unknown error / {}"}},
      {"backend error entry",
       Peer::reply,
       500,
       R"({"Backend Error": "abc"})",
       "",
       {"error: " + bad, "notify: Unable to complete request / " + bad}},
      {"backend error with other entries",
       Peer::reply,
       422,
       R"({"detail": "it's", "Backend Error": null, "n": [1.0, 1e2, true]})",
       "",
       {R"(error: {'detail': "it's", 'Backend Error': None, 'n': [1.0, 100.0, True]})",
        R"(notify: Unable to complete request / {'detail': "it's", 'Backend Error': None, 'n': [1.0, 100.0, True]})"}},
      {"array naming the backend error",
       Peer::reply,
       400,
       R"(["Backend Error"])",
       "",
       {"error: ['Backend Error']", "notify: Unable to complete request / ['Backend Error']"}},
      {"array of other texts",
       Peer::reply,
       400,
       R"(["Backend", "Error", 7])",
       "",
       {"error: ['Backend', 'Error', 7]", "notify: Unknown error / ['Backend', 'Error', 7]"}},
      {"text naming the backend error",
       Peer::reply,
       503,
       R"("Service down: Backend Error while loading")",
       "",
       {"error: Service down: Backend Error while loading",
        "notify: Unable to complete request / Service down: Backend Error while loading"}},
      {"text without it",
       Peer::reply,
       503,
       R"("Service down")",
       "",
       {"error: Service down", "notify: Unknown error / Service down"}},
      {"text holding NUL",
       Peer::reply,
       503,
       R"("down\u0000now")",
       "",
       {"error: down\uFFFDnow", "notify: Unknown error / down\uFFFDnow"}},
      {"error reply that is not JSON",
       Peer::reply,
       502,
       "<html>Bad Gateway</html>",
       std::nullopt,
       {"error: Error: unable to connect to server: the reply is not JSON...", kNoConnection}},
      {"success reply that is not JSON",
       Peer::reply,
       200,
       "Dear Ann",
       std::nullopt,
       {"error: Error: unable to connect to server: the reply is not JSON...", kNoConnection}},
      {"unreachable backend",
       Peer::refused,
       0,
       "",
       std::nullopt,
       {"error: Error: unable to connect to server: ...", kNoConnection}},
      {"backend too slow",
       Peer::slow,
       200,
       R"({"response": "late"})",
       std::nullopt,
       {"error: Error: unable to connect to server: ...", kNoConnection}},
      {"reply past the bound",
       Peer::reply,
       200,
       R"({"response": ")" + std::string(http::kMaxReplyBody, 'x') + R"("})",
       std::nullopt,
       {"error: Error: unable to connect to server: reply body larger than 32 MiB...",
        kNoConnection}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new journal for each row keeps the events of one case out of the next comparison.
    test::Journal journal;
    auto result = against(c, "POST", "/run_skills", "MORVI_RUN_TIMEOUT",
                          [] { return run_morvi_skills(request_record("email__reply")); });
    EXPECT_EQ(result, c.result);
    expect_events(journal.events(), c.events);
  }
}

// Valid JSON of the wrong type is not treated as a connection failure: it raises TypeError, and
// nothing is logged or notified on the way.
TEST_F(Nexus, TextRouteErrorsThatPropagate) {
  // An error reply may be an object, an array or a text on this route, since "Backend Error" can
  // be looked for in those; numbers, booleans and null are rejected. Among success replies, a
  // `response` of 5 throws although a null one quietly gives nullopt.
  const std::vector<RouteCase> cases = {
      {"error reply that is a number", Peer::reply, 500, "42", {}, {}},
      {"error reply that is a long number", Peer::reply, 500, "123456789012345678901234", {}, {}},
      {"error reply that is a float", Peer::reply, 500, "4.5", {}, {}},
      {"error reply that is true", Peer::reply, 500, "true", {}, {}},
      {"error reply that is null", Peer::reply, 500, "null", {}, {}},
      {"success reply that is not an object", Peer::reply, 200, R"(["response"])", {}, {}},
      {"success reply whose response is not text", Peer::reply, 200, R"({"response": 5})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    EXPECT_THROW(against(c, "POST", "/run_skills", "MORVI_RUN_TIMEOUT",
                         [] { return run_morvi_skills(request_record("email__reply")); }),
                 TypeError);
    expect_events(journal.events(), {});
  }
}

TEST_F(Nexus, SendsTheRecordUnchangedAsJson) {
  server.on("POST", "/run_skills", {.status = 200, .body = R"({"response": "ok"})"});
  Json record = request_record("email__reply");
  // A line break, quotes and a non-ASCII letter must survive escaping. The body is parsed before
  // it is compared, so the test does not fix which escapes are used.
  record["memory"] = "likes tea\n\"quoted\" é";
  EXPECT_EQ(run_morvi_skills(record), "ok");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/run_skills");
  // A header name can occur more than once, so the whole range is examined. The assertion that it
  // is not empty must come before the iterator is dereferenced; the check with std::next then
  // proves there is exactly one entry.
  auto type = requests[0].headers.equal_range("content-type");
  ASSERT_NE(type.first, type.second);
  EXPECT_EQ(type.first->second, "application/json");
  EXPECT_EQ(std::next(type.first), type.second);
  Json sent = Json::parse(requests[0].body);
  EXPECT_EQ(sent, record);
  // Collects the keys as they were sent, to pin down that the order of insertion survives:
  // "memory", added last, must come last.
  std::vector<std::string> keys;
  for (const auto& [key, value] : sent.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ip_address", "user_id", "query", "task", "id", "memory"}));
}

TEST_F(Nexus, OnlyTheExactSlidesIdTakesTheFileRoute) {
  // The routes tell themselves apart by what they show of the same error reply.
  server.on("POST", "/run_skills", {.status = 500, .body = R"({"Backend Error": "abc"})"});
  struct Dispatch {
    Json task;
    bool file_route;
  };
  // Another letter case, or a space at either end, is enough to miss the file route. A null or
  // numeric task is no error either: it simply fails to match and goes to the text route.
  const std::vector<Dispatch> cases = {
      {"consultants__create_slides", true},
      {"Consultants__create_slides", false},
      {" consultants__create_slides", false},
      {"consultants__create_slides ", false},
      {nullptr, false},
      {7, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task.dump());
    test::Journal journal;
    auto result = run_morvi_skills(request_record(c.task));
    // For the same 500 reply the file route returns nullopt and shows just the entry, abc, while
    // the text route returns "" and shows the whole object.
    if (c.file_route) {
      EXPECT_EQ(result, std::nullopt);
      expect_events(journal.events(), {"error: abc", "notify: Unable to complete request / abc"});
    } else {
      EXPECT_EQ(result, "");
      expect_events(journal.events(),
                    {"error: {'Backend Error': 'abc'}",
                     "notify: Unable to complete request / {'Backend Error': 'abc'}"});
    }
  }
}

// A missing task is unlike a null one, which is sent on the text route. Here the call must fail
// before anything leaves the machine, hence the check that the server saw no request. The type of
// the exception is left open.
TEST_F(Nexus, RecordWithoutTaskPropagatesBeforeAnyRequest) {
  test::Journal journal;
  Json record = request_record("email__reply");
  record.erase("task");
  EXPECT_ANY_THROW(run_morvi_skills(record));
  EXPECT_TRUE(server.requests().empty());
  expect_events(journal.events(), {});
}

// This route reads just the "Backend Error" entry and ignores the others. A missing entry and a
// null one are alike: the log says None and the notification "(no message)". When the request
// fails or the error reply is not JSON, the event is logged without a notification, unlike on the
// text route.
TEST_F(Nexus, FileRouteErrorRepliesAndFailures) {
  const char* failed = "error: Error during HTTP request: ...";
  const std::vector<RouteCase> cases = {
      {"backend error text",
       Peer::reply,
       500,
       R"({"Backend Error": "abc", "x": 1})",
       std::nullopt,
       {"error: abc", "notify: Unable to complete request / abc"}},
      {"201 is an error reply",
       Peer::reply,
       201,
       R"({"Backend Error": "abc"})",
       std::nullopt,
       {"error: abc", "notify: Unable to complete request / abc"}},
      {"backend error text holding NUL",
       Peer::reply,
       500,
       R"({"Backend Error": "a\u0000b"})",
       std::nullopt,
       {"error: a\uFFFDb", "notify: Unable to complete request / a\uFFFDb"}},
      {"no entry",
       Peer::reply,
       500,
       R"({"detail": "x"})",
       std::nullopt,
       {"error: None", "notify: Unable to complete request / (no message)"}},
      {"null entry",
       Peer::reply,
       500,
       R"({"Backend Error": null})",
       std::nullopt,
       {"error: None", "notify: Unable to complete request / (no message)"}},
      {"entry that is not text",
       Peer::reply,
       500,
       R"({"Backend Error": {"code": 7, "why": "it's"}})",
       std::nullopt,
       {R"(error: {'code': 7, 'why': "it's"})",
        R"(notify: Unable to complete request / {'code': 7, 'why': "it's"})"}},
      {"error reply that is not JSON",
       Peer::reply,
       500,
       "Internal Server Error",
       std::nullopt,
       {"error: Error during HTTP request: the reply is not JSON..."}},
      {"unreachable backend", Peer::refused, 0, "", std::nullopt, {failed}},
      {"backend too slow", Peer::slow, 200, "", std::nullopt, {failed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    auto result = against(c, "POST", "/run_skills", "MORVI_RUN_TIMEOUT", [] {
      return run_morvi_skills(request_record("consultants__create_slides"));
    });
    EXPECT_EQ(result, c.result);
    expect_events(journal.events(), c.events);
    // Neither the download nor the unpacked deck may appear, because the body of an error reply
    // must not be saved as slides.
    EXPECT_FALSE(fs::exists(folder() + "/morvi_output.pptx.gz"));
    EXPECT_FALSE(fs::exists(folder() + "/morvi_output.pptx"));
  }
}

// Arrays and texts, which the text route accepts as error replies, are rejected here: this route
// needs an object from which to take the entry.
TEST_F(Nexus, FileRouteErrorRepliesThatAreNotObjectsPropagate) {
  for (std::string body : {R"(["Backend Error"])", R"("Backend Error")", "42", "null"}) {
    SCOPED_TRACE(body);
    test::Journal journal;
    server.on("POST", "/run_skills", {.status = 500, .body = body});
    EXPECT_THROW(run_morvi_skills(request_record("consultants__create_slides")), TypeError);
    expect_events(journal.events(), {});
  }
}

TEST_F(Nexus, SlidesAreSavedUnpackedAndOpened) {
  test::Standins standins;
  standins.add(opener::command());
  const std::string presentation = folder() + "/morvi_output.pptx";
  const std::string first(300000, 'P');  // several network reads
  // Deliberately shorter than the first deck, which it replaces at the same path. If the old file
  // were overwritten without being cut, the rest of the 300000 bytes would remain and the
  // comparison would fail.
  const std::string second = std::string("PK\x03\x04", 4) + "second, shorter deck";

  for (const std::string& deck : {first, second}) {
    test::Journal journal;
    server.on("POST", "/run_skills",
              {.status = 200, .body = gzip_of(deck), .content_type = "application/gzip"});
    auto result = run_morvi_skills(request_record("consultants__create_slides"));
    ASSERT_EQ(result, presentation);
    EXPECT_EQ(test::read_file(presentation), deck);
    // The compressed download is an intermediate file: it is logged as saved, then gone once
    // unpacking has succeeded.
    EXPECT_FALSE(fs::exists(folder() + "/morvi_output.pptx.gz"));
    expect_events(journal.events(),
                  {"info: File downloaded and saved as: " + folder() + "/morvi_output.pptx.gz"});
  }
  auto calls = standins.calls(opener::command());
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_EQ(call.argv, (std::vector<std::string>{opener::command(), presentation}));
  }
}

TEST_F(Nexus, DamagedSlidesPropagateAndAreNotOpened) {
  test::Standins standins;
  standins.add(opener::command());
  std::string damaged = gzip_of(std::string(5000, 'x'));
  damaged.resize(damaged.size() / 2);
  // A gzip stream cut in half, data that is not gzip, and an empty body. The explicit length 13
  // covers the whole second literal, including its control bytes.
  for (const std::string& body : {damaged, std::string("PK\x03\x04 not gzip", 13), std::string()}) {
    test::Journal journal;
    server.on("POST", "/run_skills", {.status = 200, .body = body});
    EXPECT_THROW(run_morvi_skills(request_record("consultants__create_slides")), squeeze::Error);
    // The info event shows that saving comes before unpacking: the download succeeded and the
    // error arises from the content.
    expect_events(journal.events(),
                  {"info: File downloaded and saved as: " + folder() + "/morvi_output.pptx.gz"});
  }
  EXPECT_TRUE(standins.calls(opener::command()).empty());
}

// About 1 MiB that unpacks to 1 GiB: gzip members of 16 MiB of zeros, end to end.
TEST_F(Nexus, SlidesThatUnpackPastTheBoundPropagateAndLeaveNoDeck) {
  test::Standins standins;
  standins.add(opener::command());
  // 16 << 20 is 16777216 bytes, so 64 members make 1 GiB. Sixteen of them reach 256 MiB exactly
  // and the seventeenth passes it. No single member is over the bound, so the limit has to count
  // across members, not start again at each.
  const std::string member = gzip_of(std::string(16 << 20, '\0'));
  std::string bomb;
  for (int i = 0; i < 64; ++i) bomb += member;
  server.on("POST", "/run_skills", {.status = 200, .body = bomb});
  // EXPECT_THROW would not be enough: damaged data raises squeeze::Error too, and the message is
  // what proves that the bound stopped the unpacking.
  try {
    run_morvi_skills(request_record("consultants__create_slides"));
    ADD_FAILURE() << "unpacked";
  } catch (const squeeze::Error& e) {
    EXPECT_NE(std::string(e.what()).find("it unpacks to more than 256 MiB"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(standins.calls(opener::command()).empty());
  // As after damaged data: the download stays, and nothing beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Comparing the full listing also catches a partly written deck under a temporary name, which a
  // check for the final name would miss.
  EXPECT_EQ(names, std::vector<std::string>{"morvi_output.pptx.gz"});
}

// Links planted where the slides and the invitation go: each is replaced by the file, and
// what it points at keeps its bytes.
TEST_F(Nexus, LinksInTheResourceFolderAreReplacedNeverWrittenThrough) {
  test::Standins standins;
  standins.add(opener::command());
  test::TempDir elsewhere;
  fs::create_directories(folder());
  const std::string names[] = {"morvi_output.pptx.gz", "morvi_output.pptx", "invite.ics"};
  // The targets lie in a second temporary folder and hold known bytes, so a write that followed a
  // link would show up there.
  for (const std::string& name : names) {
    test::write_file(elsewhere.file(name), "not to be touched");
    fs::create_symlink(elsewhere.file(name), folder() + "/" + name);
  }
  server.on("POST", "/run_skills", {.status = 200, .body = gzip_of("the deck")});
  EXPECT_EQ(run_morvi_skills(request_record("consultants__create_slides")),
            folder() + "/morvi_output.pptx");
  write_string_to_file("BEGIN:VCALENDAR\r\n", folder() + "/invite.ics");

  EXPECT_EQ(test::read_file(folder() + "/morvi_output.pptx"), "the deck");
  EXPECT_EQ(test::read_file(folder() + "/invite.ics"), "BEGIN:VCALENDAR\r\n");
  // symlink_status looks at the entry itself. Plain exists would follow a link, and so report a
  // dangling one as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder() + "/morvi_output.pptx.gz")));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(test::read_file(elsewhere.file(name)), "not to be touched");
  }
  // Reading the content cannot settle this, because reads follow links; the entries themselves
  // must now be ordinary files.
  EXPECT_FALSE(fs::is_symlink(folder() + "/morvi_output.pptx"));
  EXPECT_FALSE(fs::is_symlink(folder() + "/invite.ics"));
}

// A failure to open comes after the deck is in place, so the file stays for the user. An opener
// that runs without success raises process::Failed; one that cannot be found raises
// process::CannotStart.
TEST_F(Nexus, SlidesThatCannotBeOpenedPropagateAndStay) {
  test::Standins standins;
  standins.add(opener::command(), 3);
  server.on("POST", "/run_skills", {.status = 200, .body = gzip_of("deck")});
  EXPECT_THROW(run_morvi_skills(request_record("consultants__create_slides")), process::Failed);
  EXPECT_EQ(test::read_file(folder() + "/morvi_output.pptx"), "deck");

  standins.hide(opener::command());
  EXPECT_THROW(run_morvi_skills(request_record("consultants__create_slides")),
               process::CannotStart);
}

TEST_F(Nexus, SlidesWithoutAResourceFolderPropagate) {
  test::Standins standins;
  standins.add(opener::command());
  fs::create_directories(home.path() + "/Library");
  // A plain file under the folder's own name makes creating the folder impossible. The error must
  // reach the caller, and the opener must not be run.
  test::write_file(folder(), "a plain file in the folder's place");
  server.on("POST", "/run_skills", {.status = 200, .body = gzip_of("deck")});
  EXPECT_THROW(run_morvi_skills(request_record("consultants__create_slides")),
               fs::filesystem_error);
  EXPECT_TRUE(standins.calls(opener::command()).empty());
}

TEST_F(Nexus, DownloadFileSavesOnlyASuccessBody) {
  test::Journal journal;
  const std::string target = home.file("saved.bin");
  // The bytes include a NUL, so the length is given explicitly; without it the string would end
  // after two bytes.
  server.on("GET", "/file", {.status = 200, .body = std::string("\x1f\x8b\x00\xff", 4)});
  server.on("GET", "/missing", {.status = 404, .body = "Not \xff Found"});

  auto saved = download_file(http::get(server.url() + "file", 5), target);
  EXPECT_EQ(test::read_file(target), std::string("\x1f\x8b\x00\xff", 4));
  // The file keeps the raw bytes while the returned text is made valid UTF-8: 0x8b and 0xff each
  // become the three bytes of U+FFFD, and the NUL stays. That makes 1 + 3 + 1 + 3 = 8 bytes.
  EXPECT_EQ(saved, std::string("\x1f\xef\xbf\xbd\x00\xef\xbf\xbd", 8));  // the body as text

  // Removes the first download, so that the later check for absence speaks about the 404 reply
  // alone.
  fs::remove(target);
  auto shown = download_file(http::get(server.url() + "missing", 5), target);
  EXPECT_EQ(shown, "Not \xef\xbf\xbd Found");
  EXPECT_FALSE(fs::exists(target));
  expect_events(
      journal.events(),
      {"info: File downloaded and saved as: " + target, "info: Error: Not \xef\xbf\xbd Found",
       "notify: Error: unable to download file / Not \xef\xbf\xbd Found"});
}

// The skill hierarchy as the backend sends it: enciphered under the build's key and salt.
std::string enciphered(const std::string& plain) {
  return crypt::Crypt().encrypt(plain, config::get().hierarchy_key);
}

TEST_F(Nexus, HierarchyKeepsTheRepliesOrder) {
  // The raw string needs its own delimiter `j`, because the text contains a closing parenthesis
  // followed by a quote, which would end a plain one. "Writing" occurs twice on purpose, to fix
  // how repeated keys are handled.
  const std::string plain = R"j({
    "Writing": [{"name": "Reply", "sid": "email__reply", "hotkey": "<ctrl>+<shift>+<cmd>+r"},
                {"name": "Old", "sid": "old"}],
    "Memory": [{"name": "Remember", "sid": "memorize__remember", "hotkey": "", "extra": [1, 2]}],
    "Apps": [],
    "Writing": [{"name": "Proofread", "sid": "review_text__proofread_(show_markup)"}]
  })j";
  server.on("GET", "/get_skills", {.status = 200, .body = enciphered(plain)});
  test::Journal journal;
  auto hierarchy = get_morvi_skills();
  ASSERT_TRUE(hierarchy);
  std::vector<std::string> categories;
  for (const auto& [name, skills] : hierarchy->items()) categories.push_back(name);
  // A repeated category keeps the place of its first occurrence but takes the value of its last:
  // "Writing" still leads, yet holds just Proofread. The empty "Apps" is kept.
  EXPECT_EQ(categories, (std::vector<std::string>{"Writing", "Memory", "Apps"}));
  EXPECT_EQ(
      (*hierarchy)["Writing"],
      Json::parse(R"j([{"name": "Proofread", "sid": "review_text__proofread_(show_markup)"}])j"));
  EXPECT_EQ((*hierarchy)["Memory"][0]["extra"], Json::parse("[1, 2]"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : (*hierarchy)["Memory"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "sid", "hotkey", "extra"}));
  expect_events(journal.events(), {});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/get_skills");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].headers.count("content-type"), 0u);

  // An empty object is a valid hierarchy and must not be confused with nullopt, the result of a
  // failure.
  server.on("GET", "/get_skills", {.status = 200, .body = enciphered("{}")});
  EXPECT_EQ(get_morvi_skills(), Json::object());
}

TEST_F(Nexus, HierarchyErrorStatusesAndFailures) {
  const char* no_connection =
      "notify: cannot connect to Morvi server / Please check your network connection";
  // The body is shown in the notation of Python bytes: b'...' with non-ASCII bytes escaped, or
  // b"..." if it holds an apostrophe. The 301 expectations are raw strings, so \xc3\xa9\n there
  // means visible backslashes. The 201 row enciphers "{}" separately for the reply and for the
  // expectations, which relies on encrypt giving the same output for the same text and key.
  const std::vector<RouteCase> cases = {
      {"404",
       Peer::reply,
       404,
       "Not Found",
       std::nullopt,
       {"error: Morvi backend server error: b'Not Found'",
        "notify: Morvi backend server error / b'Not Found'"}},
      {"empty 500",
       Peer::reply,
       500,
       "",
       std::nullopt,
       {"error: Morvi backend server error: b''", "notify: Morvi backend server error / b''"}},
      {"201",
       Peer::reply,
       201,
       enciphered("{}"),
       std::nullopt,
       {"error: Morvi backend server error: b'" + enciphered("{}") + "'",
        "notify: Morvi backend server error / b'" + enciphered("{}") + "'"}},
      {"301",
       Peer::reply,
       301,
       "it's \xc3\xa9\n",
       std::nullopt,
       {R"(error: Morvi backend server error: b"it's \xc3\xa9\n")",
        R"(notify: Morvi backend server error / b"it's \xc3\xa9\n")"}},
      {"unreachable backend",
       Peer::refused,
       0,
       "",
       std::nullopt,
       {"error: Morvi backend server error: ...", no_connection}},
      {"backend too slow",
       Peer::slow,
       200,
       enciphered("{}"),
       std::nullopt,
       {"error: Morvi backend server error: ...", no_connection}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Journal journal;
    auto hierarchy =
        against(c, "GET", "/get_skills", "MORVI_SKILLS_TIMEOUT", [] { return get_morvi_skills(); });
    EXPECT_EQ(hierarchy, std::nullopt);
    expect_events(journal.events(), c.events);
  }
}

// With status 200, a body that cannot be deciphered and one that deciphers to invalid JSON both
// end in ValueError. Unlike the error statuses, they leave no log entry and no notification.
TEST_F(Nexus, HierarchyCipherAndJsonErrorsPropagateUntold) {
  const std::vector<std::string> bodies = {
      "not cipher text",                                          // incomplete Base64
      "\xff\xfe",                                                 // not even text
      crypt::Crypt().encrypt("{\"a\": []}", "another key 16ch"),  // deciphers to noise
      enciphered("not JSON"),
      enciphered(""),
      enciphered("{\"a\": [}"),
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    test::Journal journal;
    server.on("GET", "/get_skills", {.status = 200, .body = body});
    EXPECT_THROW(get_morvi_skills(), ValueError);
    expect_events(journal.events(), {});
  }
}

TEST_F(Nexus, ResourceFolderIsMadeKeptAndRefusedWhenAFileIsInTheWay) {
  EXPECT_EQ(get_resource_folder(), folder());
  EXPECT_TRUE(fs::is_directory(folder()));
  // The second call finds a folder already in use and must leave its content alone.
  test::write_file(folder() + "/invite.ics", "kept");
  EXPECT_EQ(get_resource_folder(), folder());
  EXPECT_EQ(test::read_file(folder() + "/invite.ics"), "kept");

  {
    // A HOME that ends in a slash must give the same path, without a doubled slash.
    ScopedEnv slash("HOME", home.path() + "/");
    EXPECT_EQ(get_resource_folder(), folder());
  }
  // A new home is needed because the first one already has its folder. The obstacle is tried at
  // both levels: first in place of Library, then in place of Morvi inside it.
  test::TempDir other;
  ScopedEnv other_home("HOME", other.path());
  test::write_file(other.file("Library"), "a plain file");
  EXPECT_THROW(get_resource_folder(), fs::filesystem_error);
  fs::remove(other.file("Library"));
  fs::create_directories(other.file("Library"));
  test::write_file(other.file("Library/Morvi"), "a plain file");
  EXPECT_THROW(get_resource_folder(), fs::filesystem_error);
}

// What writes of the slides and the invitation killed midway leave; the memory's own are
// its store's, which may be saving now.
TEST_F(Nexus, ResourceFolderLosesTheTemporaryFilesOfKilledWritesButTheMemorys) {
  fs::create_directories(folder());
  // Each name is that of a file the connector writes, followed by a dot and six letters or digits.
  const std::vector<std::string> stale = {"morvi_output.pptx.gz.a1B2c3", "morvi_output.pptx.Zz9900",
                                          "invite.ics.QwErTy"};
  // Each of these misses part of that pattern: invite.ics is a finished file, morvi.log has no
  // such suffix, and notes.txt has the suffix but is not a name the connector writes. The list
  // must stay sorted for the comparison at the end.
  const std::vector<std::string> kept = {"invite.ics", "memory.txt.Ab12Cd", "morvi.log",
                                         "notes.txt.Ab12Cd"};
  for (const auto& list : {stale, kept}) {
    for (const std::string& name : list) test::write_file(folder() + "/" + name, "x");
  }
  EXPECT_EQ(get_resource_folder(), folder());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
}

TEST_F(Nexus, WriteStringToFileReplacesTheContent) {
  const std::string path = home.file("invite.ics");
  write_string_to_file("BEGIN:VCALENDAR\r\na much longer earlier content\n", path);
  // Shorter than the text before it, so leftovers would be noticed. The carriage return must pass
  // through untranslated and the accented letters as UTF-8, which the expectation spells out byte
  // by byte.
  write_string_to_file("Café\r\nß\n", path);
  EXPECT_EQ(test::read_file(path), "Caf\xc3\xa9\r\n\xc3\x9f\n");
  write_string_to_file("", path);
  EXPECT_EQ(test::read_file(path), "");
  // Missing parent folders are not created; the failure reaches the caller.
  EXPECT_THROW(write_string_to_file("x", home.file("no/such/folder/invite.ics")),
               std::system_error);
}

TEST_F(Nexus, OpenFileRunsTheOpener) {
  test::Standins standins;
  standins.add(opener::command());
  // The space and the semicolon must arrive inside one single argument, which shows that the path
  // is not split or interpreted by a shell.
  open_file("/tmp/a folder/invite; rm x.ics");
  auto calls = standins.calls(opener::command());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv,
            (std::vector<std::string>{opener::command(), "/tmp/a folder/invite; rm x.ics"}));

  standins.add(opener::command(), 4);
  EXPECT_THROW(open_file(home.file("missing.ics")), process::Failed);
  standins.hide(opener::command());
  EXPECT_THROW(open_file(home.file("missing.ics")), process::CannotStart);
}

}  // namespace
}  // namespace morvi::nexus
