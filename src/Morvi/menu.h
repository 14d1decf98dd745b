#pragma once
// What the status-bar menu and the handlers behind it share: the error of a menu that
// cannot be built, the version text of the about entries, and menu handlers made from
// methods of the application object.

#include <string>

#include "Morvi/frontend.h"
#include "platform/errors.h"

namespace morvi::menu {

// The skill hierarchy cannot become the menu (none was fetched, or a category does not
// hold skill records); the message names the category.
class Error : public TypeError {
 public:
  using TypeError::TypeError;
};

// The static user record's app_version as text: the text itself, "None" when the record
// holds no version.
std::string app_version_text(const devinfo::Record& user_data);

// A handler that calls the method on app with the clicked item; what the method returns
// is dropped.
template <typename Result>
toolkit::Handler handler(MorviFrontend* app, Result (MorviFrontend::*method)(toolkit::MenuItem&)) {
  return [app, method](toolkit::MenuItem& item) { (app->*method)(item); };
}

}  // namespace morvi::menu
