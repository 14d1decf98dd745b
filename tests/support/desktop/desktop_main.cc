// main() of the desktop test programs that need no application of their own.

#include "support/desktop/event_loop.h"
#include "support/desktop/test_app.h"

namespace morvi::test::desktop {

TestApp& app() {
  static TestApp* the_app = new TestApp;  // lives until the process ends
  return *the_app;
}

}  // namespace morvi::test::desktop

int main(int argc, char** argv) {
  using namespace morvi::test::desktop;
  return run_tests_beside_event_loop(argc, argv, []() -> morvi::toolkit::App& {
    app().setup("Morvi test", idle_icon, {});
    return app();
  });
}
