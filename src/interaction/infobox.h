#pragma once
// Fixed information shown to the user outside the application's own windows: the
// installation guide picture that fits this macOS, the new-user onboarding picture, and a
// text dialog with one "Close" button.
//
// The pictures open in the desktop's viewer through the platform opener, whose failures
// once it has started are its own to report; only "cannot start" reaches the caller. The
// dialog is `osascript` where it is on PATH, else the toolkit's message dialog.
//
// Threads: no state, no locks; any thread. Each call waits for what it started, so
// display_text_dialog blocks its caller until "Close" is pressed.

#include <string>

namespace morvi::infobox {

// The "ventura" picture above macOS 12 and where the version is unknown, else "monterey".
// Errors of the version lookup pass on, and no picture opens.
void show_installation_guide();

void show_new_user_guide();

// Title and message show as they stand. process::CannotStart when osascript cannot start,
// process::Failed (naming it and its exit status) when it ends with another status than 0.
// The toolkit's dialog needs the toolkit started (std::logic_error before).
void display_text_dialog(const std::string& title, const std::string& message);

}  // namespace morvi::infobox
