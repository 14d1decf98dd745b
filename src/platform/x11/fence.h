#pragma once
// Orders requests of two connections: the hotkey listener ends its keyboard grab on its
// own connection, and the keystrokes of the handler go out on the synthesiser's. Waiting
// for the server to take the ungrab before the handler starts would cost a round trip;
// instead the listener sends the ungrab with a fence behind it and goes on, and the
// synthesiser passes every fence before it sends a key. Private to morvi_x11.
//
// Thread contract: ungrab_keyboard is called by the owner of the connection, which then
// leaves the connection alone until it calls take_down (its handler runs meanwhile); pass
// may be called from any thread.

#include <X11/Xlib.h>

namespace morvi::x11::fence {

// Ends the keyboard grab of the connection and puts up a fence behind it: a request whose
// reply comes once the server has handled every earlier request of that connection. Waits
// for neither.
void ungrab_keyboard(Display* display);

// Returns once the reply of every fence put up so far has come.
void pass();

// Waits for the connection's fence, if it is still up, and takes it away: the connection
// is its owner's again.
void take_down(Display* display);

}  // namespace morvi::x11::fence
