#include "interaction/infobox.h"

#include "data/devinfo.h"
#include "platform/dialog.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::infobox {
namespace {

const char kVenturaGuide[] = "res/morvi_installation_guide_ventura.png";
const char kMontereyGuide[] = "res/morvi_installation_guide_monterey.png";
const char kNewUserGuide[] = "res/morvi_new_user_onboarding.png";
const char kCloseButton[] = "Close";

// An AppleScript string literal. Backslashes are doubled before quotes are escaped, so the
// backslashes added for quotes stay single; everything else is left as it is.
std::string applescript_literal(const std::string& text) {
  std::string literal = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') literal += '\\';
    literal += c;
  }
  return literal + "\"";
}

void run_osascript_dialog(const std::string& title, const std::string& message) {
  const std::string button = applescript_literal(kCloseButton);
  const std::string script = "display dialog " + applescript_literal(message) + " buttons {" +
                             button + "} default button " + button + " with title " +
                             applescript_literal(title);
  // What osascript prints about the button pressed is the application's own output.
  process::Options options;
  options.capture = false;
  process::check_run({"osascript", "-e", script}, options);
}

}  // namespace

void show_installation_guide() {
  opener::open_path_ignoring_status(devinfo::takes_ventura_pictures() ? kVenturaGuide
                                                                      : kMontereyGuide);
}

void show_new_user_guide() { opener::open_path_ignoring_status(kNewUserGuide); }

void display_text_dialog(const std::string& title, const std::string& message) {
  switch (dialog::route()) {
    case dialog::Route::osascript:
      run_osascript_dialog(title, message);
      return;
    case dialog::Route::toolkit:
      toolkit::MessageDialog{title, message, kCloseButton}.run();
      return;
  }
}

}  // namespace morvi::infobox
