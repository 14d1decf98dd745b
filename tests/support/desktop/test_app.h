#pragma once
// Test programs of the desktop run the toolkit's event loop on their main thread with one
// application, and their tests on a driver thread (event_loop.h).

#include "platform/toolkit/toolkit.h"

namespace morvi::test::desktop {

class TestApp : public toolkit::App {};

// The application whose event loop runs while the tests do; set up with res/morvi.icns.
TestApp& app();

inline constexpr const char* idle_icon = "res/morvi.icns";
inline constexpr const char* busy_icon = "res/morvi_40_40_refresh.png";

}  // namespace morvi::test::desktop
