#include "platform/dialog.h"

#include "platform/process.h"

namespace morvi::dialog {

Route route() { return process::on_path("osascript") ? Route::osascript : Route::toolkit; }

}  // namespace morvi::dialog
