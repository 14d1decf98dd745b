// main() of the desktop test programs: the toolkit's event loop runs on the main thread,
// as in the application, and GoogleTest on a driver thread that acts as the user.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/log.h"
#include "support/desktop/test_app.h"

namespace morvi::test::desktop {

namespace {
std::atomic<bool> loop_ended{false};
}  // namespace

TestApp& app() {
  static TestApp* the_app = new TestApp;  // lives until the process ends
  return *the_app;
}

bool event_loop_ended() { return loop_ended; }

}  // namespace morvi::test::desktop

int main(int argc, char** argv) {
  using namespace morvi;
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  log::add_sink(log::stderr_sink());
  toolkit::start(argc, argv);
  auto& app = test::desktop::app();
  app.setup("Morvi test", test::desktop::idle_icon, {});

  int status = 1;
  std::thread driver([&] {
    status = RUN_ALL_TESTS();
    app.quit();
  });
  app.run();
  test::desktop::loop_ended = true;
  driver.join();
  return status;
}
