// Viewing, editing and resetting the user's memory from the menu. Both handlers run on the
// GUI thread and take no lock: the store keeps each of its calls whole.

#include "Morvi/frontend.h"

namespace morvi {

using toolkit::MenuItem;
using toolkit::TextWindow;

void MorviFrontend::view_memoryx_callback(MenuItem&) {
  const TextWindow window{"Morvi memory",
                          "View/edit text below. Press save to update memory",
                          memory_manager->get_memory(),
                          "Save",
                          "Close",
                          400,
                          300};
  const auto response = window.run();
  if (response.button != TextWindow::Button::ok) return;
  memory_manager->set_memory(response.text);
  notify::notify("Memory has been updated", "", this);
}

void MorviFrontend::reset_memoryx_callback(MenuItem&) {
  memory_manager->reset_memory();
  notify::notify("Memory has been reset", "", this);
}

}  // namespace morvi
