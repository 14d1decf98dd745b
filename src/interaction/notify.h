#pragma once
// Outside module: shows one desktop notification of this application and returns at once,
// from any thread. A thin module above the toolkit's notification poster, which the
// launcher points at the desktop; until then notifications go to the log.

#include <optional>
#include <string>

#include "platform/toolkit/toolkit.h"

namespace morvi::notify {

// The toolkit's model, under the names the application uses.
using InfoRecord = toolkit::InfoRecord;
using Notification = toolkit::Notification;

// Never throws: a notification that cannot be shown is logged and the caller goes on.
void notify(std::string title, std::optional<std::string> message = std::string(),
            toolkit::App* app = nullptr, bool clickable = false);

}  // namespace morvi::notify
