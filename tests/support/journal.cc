#include "support/journal.h"

#include <gtest/gtest.h>

#include <mutex>
#include <utility>

namespace morvi::test {
namespace {

// A notification takes its place in the log as a marked record with its number; the
// record shows the mark's controls as escapes.
constexpr std::string_view kMark = "\x1f[notify]\x1f";
const std::string& shown_mark() {
  static const std::string shown = log::shown_text(kMark);
  return shown;
}

}  // namespace

// Shared with the backend, so a notification still in flight when the journal goes away
// writes into memory that is still there.
struct Journal::Told {
  std::mutex mutex;
  std::vector<toolkit::Notification> notifications;
};

Journal::Journal() : told_(std::make_shared<Told>()) {
  previous_ = toolkit::set_notification_poster([told = told_](const toolkit::Notification& n) {
    size_t number;
    {
      std::lock_guard lock(told->mutex);
      number = told->notifications.size();
      told->notifications.push_back(n);
    }
    log::info_text(std::string(kMark) + std::to_string(number));
  });
}

Journal::~Journal() { toolkit::set_notification_poster(std::move(previous_)); }

std::vector<std::string> Journal::events() const {
  const std::vector<toolkit::Notification> told = notifications();
  std::vector<std::string> events;
  for (const auto& record : capture_.records()) {
    if (record.message.starts_with(shown_mark())) {
      const toolkit::Notification& n =
          told.at(std::stoul(record.message.substr(shown_mark().size())));
      events.push_back("notify: " + n.title + " / " + n.message.value_or("(no message)"));
    } else {
      events.push_back((record.level == log::Level::error ? "error: " : "info: ") + record.message);
    }
  }
  return events;
}

std::vector<toolkit::Notification> Journal::notifications() const {
  std::lock_guard lock(told_->mutex);
  return told_->notifications;
}

void expect_events(const std::vector<std::string>& actual,
                   const std::vector<std::string>& expected) {
  ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string& want = expected[i];
    if (want.ends_with("...")) {
      std::string prefix = want.substr(0, want.size() - 3);
      EXPECT_EQ(actual[i].substr(0, prefix.size()), prefix) << actual[i];
    } else {
      EXPECT_EQ(actual[i], want);
    }
  }
}

}  // namespace morvi::test
