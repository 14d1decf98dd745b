/*
 * Splits the program between two threads: the main one starts the toolkit and runs the event loop,
 * while the driver runs the tests and then quits the loop, unless it has ended already.
 */
#include "support/desktop/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/log.h"
#include "support/desktop/user.h"

namespace morvi::test::desktop {
namespace {

std::atomic<bool> loop_ended{false};

}  // namespace

bool event_loop_ended() { return loop_ended; }

int run_tests_beside_event_loop(int& argc, char** argv,
                                const std::function<toolkit::App&()>& make_app) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests returns before the toolkit is started.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  log::add_sink(log::stderr_sink());
  toolkit::start(argc, argv);
  toolkit::App& app = make_app();

  int status = 1;
  std::thread driver([&] {
    status = RUN_ALL_TESTS();
    if (!loop_ended) {
      close_menus();  // an open menu holds the loop
      app.quit();
    }
  });
  app.run();
  // Set before the join, so tests still running can see that the loop is gone.
  loop_ended = true;
  driver.join();
  return status;
}

}  // namespace morvi::test::desktop
