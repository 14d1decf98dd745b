// Opening a URL in the default browser.

#include <exception>
#include <thread>

#include "platform/log.h"
#include "platform/opener.h"
#include "platform/toolkit.h"

namespace morvi::toolkit {

void open_url(const std::string& url) {
  // The opener may wait for the browser; nobody waits for the opener.
  std::thread([url] {
    try {
      opener::open_path(url);
    } catch (const std::exception& e) {
      log::error("Cannot open %s: %s", url.c_str(), e.what());
    }
  }).detach();
}

}  // namespace morvi::toolkit
