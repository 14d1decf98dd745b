#pragma once
// Outside module: asks MORVI_UPDATE_URL whether a Morvi newer than the installed one (the
// version the user is shown, devinfo::get_app_version) is out (the reply is
// {"version": "X.Y.Z", "download_url": "https://..."}) and opens its download page.
//
// Threads: no state; update_menu_copy may be called from any thread. run_update_pipeline
// holds its thread until the opener has taken the page.

#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"

namespace morvi::update {

// A failed check or update: no reply, a reply other than that JSON, no version of its own to
// compare with, a version that is not newer (the update), an opener that failed.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// Both take enable_cdn and ignore it: the reply names one download address, no CDN to pick.

// (needs_update, update_copy): (false, "Automatic updates are off") while MORVI_UPDATE_URL
// is empty, (true, "Update to Morvi v X.Y.Z") for a newer version, (false, "Morvi is up to
// date") for the same or an older one. A check that fails logs its reason and gives
// (false, "Update check failed"); only a bad setting (config::Error) is thrown.
std::pair<bool, std::string> update_menu_copy(bool enable_cdn = false);

// Fetches the same reply again and, when its version is still newer, opens its download
// page in the browser, waiting for the opener. Error, logged first, when there is no reply
// to go by, its version is not newer, or the page cannot be opened. The check and the
// pipeline wait at most MORVI_UPDATE_TIMEOUT for the reply.
void run_update_pipeline(bool enable_cdn = false);

// Whether version text candidate is newer than own: dot-separated whole numbers compared
// part by part, a missing part counting as 0. ValueError for a text of another form.
bool is_newer(std::string_view candidate, std::string_view own);

}  // namespace morvi::update
