// morvi: works from the folder that holds res/, ends at once when another Morvi of the
// user runs, logs to standard error and to morvi.log in the user's resource folder, starts
// the toolkit and the desktop notifications, makes the application object on the main
// thread and runs the event loop until Quit, SIGINT or SIGTERM. It reads no options: a
// restart runs it again with its own path in front of the old arguments, and that starts
// it as any other run does.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "Morvi/frontend.h"
#include "connector/nexus.h"
#include "data/devinfo.h"
#include "interaction/notify.h"
#include "launcher/instance_lock.h"
#include "launcher/resource_folder.h"
#include "platform/config.h"
#include "platform/http.h"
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

// Another Morvi of this user runs: it is told and this one ends, before the log file, the
// memory or the tray are touched. Without a display there is no notification to show.
[[noreturn]] void end_as_already_running(int& argc, char** argv) {
  log::info("Morvi is already running");
  try {
    toolkit::start(argc, argv);
    toolkit::install_desktop_notifications("Morvi");
    notify::notify("Morvi is already running");
  } catch (const std::exception& e) {
    log::error("Notification could not be shown: %s", e.what());
  }
  end_process(0);
}

// A relative HOME names a folder of the directory the program was started in; made absolute
// before the change of directory, it keeps naming that folder (for the children too).
void make_home_absolute() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0' || *home == '/') return;
  const std::string absolute = std::filesystem::absolute(home).lexically_normal().string();
  if (::setenv("HOME", absolute.c_str(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), "setenv HOME");
}

// Nothing after the event loop needs to run, so a signal ends the process from the
// watcher's thread, whatever the main thread is in: a menu, a modal window, a set-up
// window's loop, or a network call of start-up.
void end_on_signal(int number) {
  log::info("Morvi ends on %s", number == SIGINT ? "SIGINT" : "SIGTERM");
  end_process(0);
}

MorviFrontend& start(int& argc, char** argv) {
  make_home_absolute();
  if (!launcher::take_instance_lock(nexus::get_resource_folder() + "/morvi.lock")) {
    end_as_already_running(argc, argv);
  }
  log::add_sink(log::file_sink(nexus::get_resource_folder() + "/morvi.log"));
  // Every setting is checked before anything is shown, and a relative path in one is
  // resolved before the change of directory.
  config::get();
  const launcher::ResourceFolder resources =
      launcher::find_resource_folder(process::executable_path());
  std::filesystem::current_path(resources.path);
  if (resources.packaged) devinfo::set_packaged_resource_dir(resources.path);
  // The trust store is parsed while the toolkit starts.
  http::prepare();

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
