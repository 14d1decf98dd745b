#pragma once
// What the connector tells: its log records and its notifications in one sequence, so a
// test sees both what was said and in which order. While a Journal lives, notifications
// go to the log as a marked record instead of to the desktop.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction/notify.h"
#include "platform/log.h"

namespace morvi::test {

class Journal {
 public:
  Journal() {
    notify::set_backend([](const notify::Notification& n) {
      log::info_text(std::string(kMark) + n.title + " / " +
                     (n.message ? *n.message : std::string("(no message)")));
    });
  }
  ~Journal() { notify::set_backend({}); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // "error: ...", "info: ...", "notify: <title> / <message>" in the order they happened.
  std::vector<std::string> events() const {
    std::vector<std::string> events;
    for (const auto& record : capture_.records()) {
      if (record.message.rfind(kMark, 0) == 0) {
        events.push_back("notify: " + record.message.substr(std::string(kMark).size()));
      } else {
        events.push_back((record.level == log::Level::error ? "error: " : "info: ") +
                         record.message);
      }
    }
    return events;
  }

 private:
  static constexpr const char* kMark = "\x1f[notify]\x1f";
  log::Capture capture_;
};

// An expected event that ends in "..." matches any event that begins with the rest.
inline void expect_events(const std::vector<std::string>& actual,
                          const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& want = expected[i];
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0) {
      std::string prefix = want.substr(0, want.size() - 3);
      EXPECT_EQ(actual[i].substr(0, prefix.size()), prefix) << actual[i];
    } else {
      EXPECT_EQ(actual[i], want);
    }
  }
}

}  // namespace morvi::test
