#include "interaction/communication.h"

#include <string>

#include "platform/config.h"
#include "platform/errors.h"
#include "platform/opener.h"

namespace morvi::communication {
namespace {

// Every byte but the unreserved characters of RFC 3986 as %XX.
std::string percent_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xf];
    }
  }
  return encoded;
}

// The address with one more query parameter, before any "#fragment".
std::string with_parameter(const std::string& url, const std::string& parameter) {
  const size_t fragment = url.find('#');
  std::string address = url.substr(0, fragment);
  const size_t query = address.find('?');
  if (query == std::string::npos) {
    address += '?';
  } else if (address.back() != '?' && address.back() != '&') {
    address += '&';
  }
  address += parameter;
  if (fragment != std::string::npos) address += url.substr(fragment);
  return address;
}

}  // namespace

void send_feedback(const devinfo::Record& user_data) {
  std::string url = config::get().feedback_url;
  if (user_data.contains("user_id")) {
    const devinfo::Record& user_id = user_data.at("user_id");
    if (!user_id.is_string()) throw TypeError("user_id is not text: " + user_id.dump());
    url = with_parameter(url, "user_id=" + percent_encoded(user_id.get<std::string>()));
  }
  opener::open_url(url);
}

}  // namespace morvi::communication
