#pragma once
// Top-level windows of the test desktop as another X client sees them: found by title,
// their place on the screen, and closed as a user does with the close box. The test
// desktop has no window manager, so a test sends the manager's request (WM_DELETE_WINDOW)
// itself; the application sees what a click on the close box gives it.

#include <optional>
#include <string>

#include "support/desktop/desktop.h"

namespace morvi::test::desktop {

// The X window of the visible top-level window with exactly this title, if one shows.
std::optional<unsigned long> shown_window_titled(const std::string& title);

// Where the X server has the window, on the screen; none when it has no such window.
std::optional<Rect> window_geometry(unsigned long window);

// Asks the window to close; returns once the request has been sent. Throws when the
// display cannot be opened.
void close_like_the_close_box(unsigned long window);

}  // namespace morvi::test::desktop
