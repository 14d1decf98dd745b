#pragma once
// Settings of the build: each has a CMake cache default and an environment override of the
// same name, read once. They are declared in one table, platform/settings.def. (Namespace
// `config`, since `morvi::settings` is the permission settings module.)

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors.h"

namespace morvi::config {

// The check that a setting's value passes, and the type that it is kept in.
enum class Kind {
  server_url,    // https, ends in "/"
  root_url,      // https, the service's root
  howto_url,     // https, the path "/how-to-use-macos"
  url,           // https
  optional_url,  // empty or https
  key16,         // 16 printable ASCII characters
  seconds,       // a number of seconds above 0, at most the entry's bound
  file,          // empty or an existing file, kept as an absolute path
  utf8,          // UTF-8 text
  text,          // any text
};

namespace kind {
using server_url = std::string;
using root_url = std::string;
using howto_url = std::string;
using url = std::string;
using optional_url = std::string;
using key16 = std::string;
using seconds = double;
using file = std::string;
using utf8 = std::string;
using text = std::string;
}  // namespace kind

struct Settings {
#define MORVI_SETTING(variable, field, kind_name, bound, build_default, help) \
  kind::kind_name field;  // variable
#include "platform/settings.def"
#undef MORVI_SETTING
};

// One line of the table, with the build default this program was made with.
struct Entry {
  const char* variable;
  Kind kind;
  double bound;  // seconds; 0 where the kind has none
  const char* build_default;
  const char* help;
};

// Every setting, in the table's order.
std::span<const Entry> table();

// A setting with a bad value; the message names the variable.
class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

// What keeps text from being the https URL that a URL setting must be (a host after
// "https://", no blanks or control characters); none when it is one.
std::optional<std::string> https_url_fault(std::string_view text);

// The settings, read from the environment and checked on first use. Throws Error.
const Settings& get();

// Reads the environment again; for tests that change a variable.
void reload();

}  // namespace morvi::config
