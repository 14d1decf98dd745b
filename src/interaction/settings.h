#pragma once
// Permission settings (outside module, least honest form): the Accessibility permission
// counts as granted when the X display offers XTest; X11 has no settings panes to open.

namespace morvi::settings {

// True when keystrokes can be synthesised. Answers at once, from any thread.
bool check_accessibility();

// Log that there is nothing to open here, and return.
void display_accessibility_window();
void display_notification_window();

}  // namespace morvi::settings
