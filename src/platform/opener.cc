#include "platform/opener.h"

#include <exception>
#include <thread>

#include "platform/log.h"
#include "platform/process.h"

namespace morvi::opener {

const char* command() {
#ifdef __APPLE__
  return "open";
#else
  return "xdg-open";
#endif
}

void open_path(const std::string& path_or_url) {
  // Output is captured so that the opener's chatter never reaches our terminal.
  process::check_run({command(), path_or_url});
}

void open_path_ignoring_status(const std::string& path) {
  process::Options options;
  options.capture = false;
  process::run({command(), path}, options);
}

void open_url(const std::string& url) {
  // The opener may wait for the browser; nobody waits for the opener.
  std::thread([url] {
    try {
      open_path(url);
    } catch (const std::exception& e) {
      log::error("Cannot open %s: %s", url.c_str(), e.what());
    }
  }).detach();
}

}  // namespace morvi::opener
