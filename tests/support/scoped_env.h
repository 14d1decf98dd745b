#pragma once
// A variable of the process environment set or unset while a test runs. Setting a MORVI_
// variable through ScopedEnv reloads the settings, and so does its undoing.

#include <optional>
#include <string>

namespace morvi::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);  // none: unset
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace morvi::test
