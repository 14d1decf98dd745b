#include <gtest/gtest.h>
#include <time.h>

#include <regex>

#include "data/devinfo.h"
#include "support/scoped_env.h"

namespace morvi::devinfo {
namespace {

Record static_record() {
  Record info;
  info["system"] = "Darwin";
  info["node"] = "studio-mac";
  info["release"] = "14.1";
  info["processor"] = "i386";
  info["architecture"] = "x86_64";
  Record record;
  record["ip_address"] = "203.0.113.7";
  record["user_id"] = "0a1b2c3d4e5f";
  record["device_type"] = "dev";
  record["run_path"] = "/home/user/morvi";
  record["device_info"] = info;
  record["app_version"] = nullptr;
  return record;
}

std::vector<std::string> keys_of(const Record& record) {
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  return keys;
}

// Seconds since the epoch of a stamp read as UTC.
time_t seconds_of(const std::string& stamp) {
  tm parts{};
  EXPECT_TRUE(strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) << stamp;
  return timegm(&parts);
}

TEST(TimeStampTest, FractionOnlyWhenThereAreMicroseconds) {
  struct Case {
    clock::DateTime time;
    const char* text;
  };
  const Case cases[] = {
      {{2024, 3, 5, 14, 7, 9, 12345}, "2024-03-05T14:07:09.012345"},
      {{2024, 3, 5, 14, 7, 9, 0}, "2024-03-05T14:07:09"},
      {{2024, 12, 31, 23, 59, 59, 999999}, "2024-12-31T23:59:59.999999"},
      {{999, 1, 1, 0, 0, 0, 1}, "0999-01-01T00:00:00.000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time_stamp(c.time), c.text);
}

TEST(RequestRecordTest, AddsSevenKeysInOrderAndLeavesTheStaticRecordAlone) {
  const Record user = static_record();
  const Record before = user;

  Record request = collect_user_request_data("Grüße, \"world\"\n", "email__reply", user);

  EXPECT_EQ(keys_of(request),
            (std::vector<std::string>{"ip_address", "user_id", "device_type", "run_path",
                                      "device_info", "app_version", "datetime_user_request_local",
                                      "datetime_user_request_utc", "query", "task", "id",
                                      "device_mac", "device_name"}));
  for (const auto& item : before.items()) EXPECT_EQ(request[item.key()], item.value());
  EXPECT_EQ(request["query"], "Grüße, \"world\"\n");
  EXPECT_EQ(request["task"], "email__reply");
  const std::string utc = request["datetime_user_request_utc"];
  EXPECT_EQ(request["id"], "0a1b2c3d4e5f_" + utc);
  EXPECT_EQ(request["device_mac"], "0a1b2c3d4e5f");
  EXPECT_EQ(request["device_name"], "studio-mac");
  EXPECT_EQ(user, before);
  EXPECT_EQ(user.size(), 6u);

  const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)");
  for (const char* key : {"datetime_user_request_local", "datetime_user_request_utc"}) {
    std::string text = request[key];
    EXPECT_TRUE(std::regex_match(text, stamp)) << key << ": " << text;
    EXPECT_EQ(text.find(".000000"), std::string::npos) << text;
  }
}

TEST(RequestRecordTest, NoSkillIdIsNullInTheBody) {
  Record request = collect_user_request_data("text", std::nullopt, static_record());
  EXPECT_TRUE(request["task"].is_null());
  EXPECT_NE(request.dump().find(R"("task":null)"), std::string::npos);
  EXPECT_NE(request.dump().find(R"("app_version":null)"), std::string::npos);
}

TEST(RequestRecordTest, LocalStampIsInTheMachinesZone) {
  // Kathmandu is 5:45 ahead of UTC all year: the two stamps must show that offset.
  test::ScopedEnv zone("TZ", "Asia/Kathmandu");
  Record request = collect_user_request_data("q", "t", static_record());
  time_t local = seconds_of(request["datetime_user_request_local"]);
  time_t utc = seconds_of(request["datetime_user_request_utc"]);
  EXPECT_LE(std::abs(static_cast<long>(local - utc) - (5 * 3600 + 45 * 60)), 1);
}

TEST(RequestRecordTest, LocalStampKeepsDaylightSavingTime) {
  // A zone 3 hours ahead of UTC whose daylight saving time, one hour more, lasts all year
  // (the POSIX rule for permanent DST), so the test holds whatever the date.
  test::ScopedEnv zone("TZ", "XST-3XDT,0/0,J365/25");
  Record request = collect_user_request_data("q", "t", static_record());
  time_t local = seconds_of(request["datetime_user_request_local"]);
  time_t utc = seconds_of(request["datetime_user_request_utc"]);
  EXPECT_LE(std::abs(static_cast<long>(local - utc) - 4 * 3600), 1);
}

TEST(RequestRecordTest, StaticRecordWithoutUserIdIsAnError) {
  Record user = static_record();
  user.erase("user_id");
  EXPECT_ANY_THROW(collect_user_request_data("q", "t", user));
  Record no_node = static_record();
  no_node["device_info"].erase("node");
  EXPECT_ANY_THROW(collect_user_request_data("q", "t", no_node));
}

}  // namespace
}  // namespace morvi::devinfo
