// The global hotkeys: every skill with a hotkey text gets a key combination for the whole
// desktop, whose press starts the skill's request on a worker thread. The listener is
// free again at once, so a press while a request runs meets the busy flag and is told so.

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "Morvi/frontend.h"
#include "Morvi/skill_record.h"
#include "platform/log.h"

namespace morvi {
namespace {

// One entry per hotkey text, in the order the texts first appear in the hierarchy. The
// last skill with a text owns it: a later one replaces the handler and keeps the place.
hotkeys::HotkeyMap skill_callbacks(MorviFrontend& app, const std::optional<Json>& hierarchy) {
  hotkeys::HotkeyMap map;
  if (!hierarchy) return map;
  for (const auto& category : hierarchy->items()) {
    for (const Json& skill : category.value()) {
      std::string text = skill_entry(skill, "hotkey").value_or("");
      if (text.empty()) continue;
      hotkeys::Handler handler = [&app, skill] { app.skill_shortcut_pressed(skill); };
      auto same = std::find_if(map.begin(), map.end(),
                               [&](const auto& entry) { return entry.first == text; });
      if (same == map.end()) {
        map.emplace_back(std::move(text), std::move(handler));
      } else {
        same->second = std::move(handler);
      }
    }
  }
  return map;
}

}  // namespace

void MorviFrontend::register_hotkeys() {
  // The top of the hotkey thread: what ends it is told here, and the rest of the
  // application goes on without hotkeys.
  try {
    std::unique_ptr<hotkeys::Listener> handler =
        services_.make_hotkey_listener(skill_callbacks(*this, skill_hierarchy));
    handler->start();
    try {
      handler->join();
    } catch (...) {
      handler->stop();
      throw;
    }
    handler->stop();
  } catch (const std::exception& e) {
    log::error("Global hotkeys failed: %s", e.what());
  } catch (...) {
    log::error("Global hotkeys failed: unknown error");
  }
}

}  // namespace morvi
