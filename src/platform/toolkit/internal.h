#pragma once
// Pieces the toolkit's files share; not for use outside src/platform/toolkit/.

#include <wx/string.h>

#include <string>

#include "platform/toolkit/toolkit.h"

class wxImage;
class wxTaskBarIcon;

namespace morvi::toolkit::detail {

// The bytes of an icon file in a form wx decodes: an .icns file's largest PNG, any other
// file as it stands. Throws std::runtime_error when the file cannot be read or holds no PNG.
std::string read_icon_image(const std::string& path);

// The longest side of a status icon as decoded: a tall tray (32 pixels) on a screen of
// double density.
constexpr int kMaxIconPixels = 64;

// Decodes such bytes on the GUI thread into a status icon, scaled down (keeping its
// proportions) to at most kMaxIconPixels a side; throws std::runtime_error when wx cannot.
wxImage decode_icon(const std::string& bytes, const std::string& path);

// Text for wx, which turns bytes that are not UTF-8 into an empty text: each ill-formed
// sequence becomes U+FFFD instead, and the rest shows.
wxString wx_text(const std::string& text);

// A label shown as the text stands: wx would read "&" as a mnemonic and a tab as the
// start of an accelerator. An empty text is a blank label, as wx asserts on an empty one.
wxString label_text(const std::string& text);

// Ends every open modal window, then the main loop once it is the active loop again, so
// that it works whichever loop runs. GUI thread.
void end_main_loop();

// Opens the menu of entries at the status icon and returns once it has closed. GUI thread.
void popup_menu(wxTaskBarIcon& icon, const Menu& entries);

// A menu item has changed: the menu on screen, if any, shows the change.
void menu_model_changed();

// Whether app is an App that has not been destroyed. GUI thread.
bool is_live(const App* app);

}  // namespace morvi::toolkit::detail
