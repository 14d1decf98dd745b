#pragma once
// What a module tells: its log records and its notifications in one sequence, so a test
// sees both what was said and in which order. While a Journal lives, notifications come
// here instead of going to the toolkit's poster before it, which it puts back when it goes.

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::test {

class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // "error: ...", "info: ...", "notify: <title> / <message>" in the order they happened.
  std::vector<std::string> events() const;
  // The notifications with every field, in the order they came.
  std::vector<toolkit::Notification> notifications() const;

 private:
  struct Told;
  log::Capture capture_;
  std::shared_ptr<Told> told_;
  toolkit::NotificationPoster previous_;
};

// An expected event that ends in "..." matches any event that begins with the rest.
void expect_events(const std::vector<std::string>& actual,
                   const std::vector<std::string>& expected);

}  // namespace morvi::test
