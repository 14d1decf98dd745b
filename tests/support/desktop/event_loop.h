#pragma once
// main() of a desktop test program: the toolkit's event loop runs on the main thread, as
// in the application, and GoogleTest on a driver thread that acts as the user.

#include <functional>

#include "platform/toolkit/toolkit.h"

namespace morvi::test::desktop {

// Starts the toolkit, sets up the application that make_app returns (called on the main
// thread, after the start) and runs its event loop until the tests are over or something
// quits it. Returns the tests' status.
int run_tests_beside_event_loop(int& argc, char** argv,
                                const std::function<toolkit::App&()>& make_app);

// Whether the event loop has ended, as a quit from the application ends it.
bool event_loop_ended();

}  // namespace morvi::test::desktop
