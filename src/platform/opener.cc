#include "platform/opener.h"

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

}  // namespace morvi::opener
