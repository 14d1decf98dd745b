// Viewing, editing and resetting the user's memory from the menu. Both handlers run on the
// GUI thread and take no lock: the store keeps each of its calls whole.

#include "Morvi/frontend.h"

namespace morvi {

using toolkit::MenuItem;
using toolkit::TextWindow;

namespace {
constexpr const char* kMemoryTitle = "Morvi memory";
}  // namespace

// One memory window at a time: a second one would show the text of its own moment, and
// saving the first after it would undo the second's edit.
void MorviFrontend::view_memoryx_callback(MenuItem&) {
  if (toolkit::raise_text_window(kMemoryTitle)) return;
  const TextWindow window{kMemoryTitle,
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
