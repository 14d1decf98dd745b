#pragma once
// Hands a file or URL to the desktop's default application: `open` on macOS, `xdg-open`
// here, both with the path as their one argument.

#include <string>

namespace morvi::opener {

// The opener command of this platform.
const char* command();

// Runs the opener and waits; process::CannotStart or process::Failed on error.
void open_path(const std::string& path_or_url);

// Runs the opener and waits, its output ours and its exit status not looked at: the opener
// reports a missing file itself. Only process::CannotStart.
void open_path_ignoring_status(const std::string& path);

// Opens a URL in the default browser on a thread of its own and returns at once; a
// failure is logged.
void open_url(const std::string& url);

}  // namespace morvi::opener
