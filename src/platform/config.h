#pragma once
// Settings of the build: each has a CMake cache default and an environment override of the
// same name, read once. (Namespace `config`, since `morvi::settings` is the permission
// settings module.)

#include <optional>
#include <string>

#include <string_view>
#include "platform/errors.h"

namespace morvi::config {

struct Settings {
  std::string server_url;     // MORVI_SERVER_URL, https, ends in "/"
  std::string ip_echo_url;    // MORVI_IP_ECHO_URL, https, the service's root
  std::string howto_url;      // MORVI_HOWTO_URL, https
  std::string hierarchy_key;  // MORVI_HIERARCHY_KEY, 16 ASCII characters
  std::string cipher_salt;    // MORVI_CIPHER_SALT, 16 ASCII characters
  double skills_timeout;      // MORVI_SKILLS_TIMEOUT, seconds > 0
  double run_timeout;         // MORVI_RUN_TIMEOUT, seconds > 0
  double ip_timeout;          // MORVI_IP_TIMEOUT, seconds > 0
  double update_interval;     // MORVI_UPDATE_INTERVAL, seconds > 0
  std::string ca_bundle;      // MORVI_CA_BUNDLE, empty: the system's
  std::string email;          // MORVI_EMAIL, UTF-8
  std::string about_notice;   // MORVI_ABOUT_NOTICE
  std::string maker;          // MORVI_MAKER
  std::string update_url;     // MORVI_UPDATE_URL, empty or https
  std::string feedback_url;   // MORVI_FEEDBACK_URL
};

// A setting with a bad value; the message names the variable.
class Error : public ValueError {
 public:
  using ValueError::ValueError;
};

// What keeps text from being the https URL that a URL setting must be (a host after
// "https://", no blanks or control characters); none when it is one.
std::optional<std::string> https_url_fault(std::string_view text);

// The settings, read from the environment on first use. Throws Error.
const Settings& get();

// Reads the environment again; for tests that change a variable.
void reload();

}  // namespace morvi::config
