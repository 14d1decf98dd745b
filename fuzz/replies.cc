// The routes' handling of whatever comes back, without the network. The first byte picks
// the route and the status (or a failed request), the rest is the body. The errors that
// may reach a route's caller are caught here; anything else is a fault.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "connector/nexus.h"
#include "platform/config.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "utils/crypt.h"
#include "utils/squeeze.h"

namespace {

std::string make_folder(const char* pattern) {
  std::string name = pattern;
  if (!::mkdtemp(name.data())) __builtin_trap();
  return name;
}

}  // namespace

// File results land in a scratch home, and an empty PATH keeps the opener from starting.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const std::string home = make_folder("/tmp/morvi-fuzz-home-XXXXXX");
  static const std::string path = make_folder("/tmp/morvi-fuzz-path-XXXXXX");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("PATH", path.c_str(), 1);
  std::atexit([] {
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(path);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvi;
  if (size == 0) return 0;
  static const long statuses[] = {200, 201, 301, 404, 500, 0};  // 0: the request failed
  const int route = data[0] % 4;
  const long status = statuses[(data[0] / 4) % 6];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (route == 3) {  // a hierarchy whose plain text is the body
    try {
      body = crypt::Crypt().encrypt(body, config::get().hierarchy_key);
    } catch (const ValueError&) {
      return 0;  // not UTF-8: nothing the backend could encipher
    }
  }
  nexus::Exchange exchange = [&] {
    if (status == 0) throw http::Timeout(body);
    http::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
  };

  try {
    switch (route) {
      case 0:
        if (auto result = nexus::take_text_reply(exchange)) {
          if (!unicode::is_valid_utf8(*result)) __builtin_trap();
        }
        break;
      case 1:
        nexus::take_file_reply(exchange);
        break;
      default:
        nexus::take_hierarchy_reply(exchange);
        break;
    }
  } catch (const TypeError&) {
  } catch (const ValueError&) {  // squeeze::Error among them
  } catch (const process::CannotStart&) {
  }
  return 0;
}
