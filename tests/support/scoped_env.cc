#include "support/scoped_env.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "platform/config.h"

namespace morvi::test {
namespace {

void put_env(const std::string& name, const std::optional<std::string>& value) {
  int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) throw std::system_error(errno, std::generic_category(), "setenv " + name);
}

// A bad value is not an error here: the test that set it sees it from config::get().
void reload_settings_for(const std::string& name) noexcept {
  if (name.rfind("MORVI_", 0) != 0) return;
  try {
    config::reload();
  } catch (...) {
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = ::getenv(name_.c_str())) old_ = old;
  put_env(name_, value);
  reload_settings_for(name_);
}

ScopedEnv::~ScopedEnv() {
  try {
    put_env(name_, old_);
  } catch (...) {
  }
  reload_settings_for(name_);
}

}  // namespace morvi::test
