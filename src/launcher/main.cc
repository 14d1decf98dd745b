// morvi: works from the folder that holds res/, logs to standard error and to morvi.log in
// the user's resource folder, starts the toolkit and the desktop notifications, makes the
// application object on the main thread and runs the event loop until Quit, SIGINT or
// SIGTERM. It reads no options: a restart runs it again with its own path in front of the
// old arguments, and that starts it as any other run does.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "Morvi/frontend.h"
#include "connector/nexus.h"
#include "data/devinfo.h"
#include "launcher/resource_folder.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/toolkit/toolkit.h"

namespace {

using namespace morvi;

// The application's threads are never joined, so the process ends without running static
// destructors under them.
[[noreturn]] void end_process(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

// Nothing after the event loop needs to run, so a signal ends the process from the
// watcher's thread, whatever the main thread is in: a menu, a modal window, a set-up
// window's loop, or a network call of start-up.
void end_on_signal(int number) {
  log::info("Morvi ends on %s", number == SIGINT ? "SIGINT" : "SIGTERM");
  end_process(0);
}

MorviFrontend& start(int& argc, char** argv) {
  const launcher::ResourceFolder resources =
      launcher::find_resource_folder(process::executable_path());
  std::filesystem::current_path(resources.path);
  if (resources.packaged) devinfo::set_packaged_resource_dir(resources.path);
  log::add_sink(log::file_sink(nexus::get_resource_folder() + "/morvi.log"));

  toolkit::start(argc, argv);
  toolkit::install_desktop_notifications("Morvi");
  // Lives as long as the process.
  return *new MorviFrontend;
}

}  // namespace

int main(int argc, char** argv) {
  process::set_main_arguments(argc, argv);
  log::add_sink(log::stderr_sink());
  MorviFrontend* app = nullptr;
  try {
    process::on_termination_signal(end_on_signal);
    app = &start(argc, argv);
  } catch (const std::exception& e) {
    log::error("Morvi could not start: %s", e.what());
    end_process(1);
  }
  app->run();
  end_process(0);
}
