// The result window: a click on a clickable notification shows its title and message in
// a modal text window. The hook is registered when the library loads, before any
// application object exists.

#include "Morvi/frontend.h"

namespace morvi {
namespace {

// An entry of notification_data as text; an absent or null one is the empty text.
std::string text_entry(const Json& data, const char* key) {
  if (!data.is_object()) return "";
  auto found = data.find(key);
  if (found == data.end() || found->is_null()) return "";
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Clicks on notifications of other applications are not ours to answer.
void on_notification_click(toolkit::App& app, const notify::InfoRecord& info) {
  if (auto* frontend = dynamic_cast<MorviFrontend*>(&app)) frontend->notification_center(info);
}

[[maybe_unused]] const bool hook_registered = [] {
  toolkit::set_notification_click_hook(on_notification_click);
  return true;
}();

}  // namespace

void MorviFrontend::notification_center(const notify::InfoRecord& info) {
  if (!info.clickable) return;
  toolkit::TextWindow window;
  window.title = "Morvi";
  if (info.use_app_data) {
    window.message = text_entry(notification_data, "title");
    window.default_text = text_entry(notification_data, "message");
  } else {
    window.message = info.title;
    window.default_text = info.message;
  }
  window.ok = "Copy to clipboard";
  window.cancel = "Discard";
  window.width = 600;
  window.height = 400;
  window.run();  // either button only closes the window
}

}  // namespace morvi
