#include "interaction/communication.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/standin.h"

namespace morvi::communication {
namespace {

using test::ScopedEnv;

// The id is taken as a Record, not a string, so that a test can also pass a number or null.
devinfo::Record user_record(const devinfo::Record& user_id) {
  devinfo::Record record;
  record["ip_address"] = "203.0.113.7";
  record["user_id"] = user_id;
  record["device_type"] = "dev";
  record["app_version"] = "0.0.0";
  return record;
}

// The address that the opener was handed for one feedback.
std::string opened_address(const devinfo::Record& user_data) {
  test::Standins standins;
  standins.add("xdg-open");
  send_feedback(user_data);
  // The opener runs on a thread of its own: wait until its call is recorded whole.
  EXPECT_TRUE(test::eventually([&] {
    auto calls = standins.calls("xdg-open");
    return !calls.empty() && calls[0].argv.size() >= 2;
  })) << "nothing was opened";
  auto calls = standins.calls("xdg-open");
  // EXPECT_TRUE does not end the function, so after a timeout this return keeps calls[0] from
  // reading an empty list.
  if (calls.empty()) return "";
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv.size(), 2u);
  return calls[0].argv.back();
}

TEST(SendFeedback, OpensTheFeedbackPageWithTheUserIdEncodedAsItsQueryParameter) {
  struct Case {
    const char* name;
    std::string feedback_url;
    std::string user_id;
    std::string opened;
  };
  // The id goes before any fragment, joined by "?" without a query, "&" after one, and nothing
  // after a bare "?": form#top with abc gives form?user_id=abc#top. Encoding works byte by byte,
  // so é becomes %C3%A9.
  const Case cases[] = {
      {"a hardware address", "https://morvi.invalid/feedback", "0a1b2c3d4e5f",
       "https://morvi.invalid/feedback?user_id=0a1b2c3d4e5f"},
      {"a query ending in =", "https://feedback.example/form?id=", "0a1b2c3d4e5f",
       "https://feedback.example/form?id=&user_id=0a1b2c3d4e5f"},
      {"a query", "https://feedback.example/form?lang=en", "abc",
       "https://feedback.example/form?lang=en&user_id=abc"},
      {"an empty query", "https://feedback.example/form?", "abc",
       "https://feedback.example/form?user_id=abc"},
      {"a fragment", "https://feedback.example/form#top", "abc",
       "https://feedback.example/form?user_id=abc#top"},
      {"characters of a query", "https://feedback.example/form", "a b&c=d/e?f#g+h%i",
       "https://feedback.example/form?user_id=a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh%25i"},
      {"unreserved characters", "https://feedback.example/form", "AZ-az_09.~",
       "https://feedback.example/form?user_id=AZ-az_09.~"},
      {"UTF-8 and control bytes", "https://feedback.example/form", "caf\u00e9\n\x7f",
       "https://feedback.example/form?user_id=caf%C3%A9%0A%7F"},
      {"an empty id", "https://feedback.example/form", "",
       "https://feedback.example/form?user_id="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv feedback("MORVI_FEEDBACK_URL", c.feedback_url);
    EXPECT_EQ(opened_address(user_record(c.user_id)), c.opened);
  }
}

TEST(SendFeedback, ARecordWithoutUserIdOpensTheAddressAsItStands) {
  for (const std::string url :
       {"https://morvi.invalid/feedback", "https://feedback.example/form?id=#top"}) {
    ScopedEnv feedback("MORVI_FEEDBACK_URL", url);
    devinfo::Record record = user_record("0a1b2c3d4e5f");
    record.erase("user_id");
    EXPECT_EQ(opened_address(record), url);
    EXPECT_EQ(opened_address(devinfo::Record::object()), url);
  }
}

TEST(SendFeedback, AUserIdThatIsNotTextIsAnError) {
  // EXPECT_THROW sees only what is thrown on the calling thread, so the type has to be checked
  // before work passes to the opener's thread.
  for (const devinfo::Record& user_id : {devinfo::Record(42), devinfo::Record(nullptr)}) {
    EXPECT_THROW(send_feedback(user_record(user_id)), TypeError) << user_id.dump();
  }
}

}  // namespace
}  // namespace morvi::communication
