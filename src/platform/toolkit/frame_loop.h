#pragma once
// A window's own event loop: the caller shows a top-level window and waits on the GUI
// thread until it has closed, while the window's events, timers and the hand-over from
// other threads go on. It runs before the status-bar application's loop as well as inside
// it (a window shown from a menu handler).

class wxTopLevelWindow;

namespace morvi::toolkit {

// Runs a nested event loop on the GUI thread until `window` has been destroyed (wx
// destroys a frame once it has closed), then returns; the window must not be touched
// after that. Throws std::logic_error away from the GUI thread.
void run_until_closed(wxTopLevelWindow& window);

}  // namespace morvi::toolkit
