// SIGINT and SIGTERM as a quit, through GLib's signal source on the loop wx runs.

#include <glib-unix.h>

#include <csignal>
#include <stdexcept>

#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {
namespace {

gboolean quit_app(gpointer app) {
  static_cast<App*>(app)->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void quit_on_termination_signals(App& app) {
  if (!on_gui_thread())
    throw std::logic_error("quit_on_termination_signals belongs on the GUI thread");
  g_unix_signal_add(SIGINT, quit_app, &app);
  g_unix_signal_add(SIGTERM, quit_app, &app);
}

}  // namespace morvi::toolkit
