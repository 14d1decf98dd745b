#pragma once
// The two set-up windows that start-up shows while keystrokes cannot be synthesised (the
// Accessibility permission is missing). Each is a square "Morvi settings" frame with a
// guide picture above picture buttons: PrimerAccessibility opens the Accessibility
// settings and closes itself once the permission is granted; PrimerNotification opens the
// notification settings and can restart the program.
//
// Entry points: PrimerAccessibility::show_until_closed() and
// PrimerNotification::show_until_closed() build and show their window and return once it
// has closed; the window's event loop runs nested on the calling thread, before the
// status-bar application's loop or inside it. wx deletes a closed frame, so the caller
// never holds one. A restart from PrimerNotification does not return: the process is
// replaced.
//
// Threads: the entry points, the buttons and the restart run on the GUI thread (the thread
// that called toolkit::start). The only other thread is the accessibility window's poll,
// which never touches the window: it hands the close to the GUI thread.
//
// Pictures are read from res/ relative to the working directory.

#include <wx/bitmap.h>
#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace morvi::primer {

// A picture that cannot be loaded (wx has logged why), or a frame wx cannot make; the
// window is not shown.
class Error : public OSError {
 public:
  using OSError::OSError;
};

// The permission settings the windows call. interaction.settings by default; tests put
// their own in. check_accessibility runs on the poll thread, the others on the GUI thread.
struct Settings {
  std::function<bool()> check_accessibility = {};
  std::function<void()> display_accessibility_window = {};
  std::function<void()> display_notification_window = {};
};
// For the windows built from now on; an empty function keeps interaction.settings' own.
void use_settings(Settings settings);

// What the two windows share: a frame titled "Morvi settings", its white panel and the
// guide picture at the top of it, shown at its own size.
class PrimerWindow : public wxFrame {
 public:
  // The window's side, (width, height): the display's height × 0.7, truncated, and at
  // most max_size. GUI thread.
  static std::pair<int, int> estimate_height(int max_size = 500);

  wxPanel* panel = nullptr;
  wxImage image;
  wxBitmap bitmap;
  wxStaticBitmap* image_ctrl = nullptr;

 protected:
  // The frame, a square of estimate_height(800); not shown yet.
  void init_frame();
  // The white panel with the guide picture on it.
  void add_panel_and_guide(const std::string& guide_file);
  // A borderless button on the panel that shows the picture at its own size; its bitmap
  // is kept in `kept`.
  wxBitmapButton* picture_button(const std::string& file, wxBitmap& kept);
  // Sets the panel's column: the guide taking the width and all the height that is left,
  // then `buttons`, then a spacer of 40 pixels, whose item is returned.
  wxSizerItem* lay_out(wxSizerItem* buttons);
};

class PrimerAccessibility : public PrimerWindow {
 public:
  // Shows the window and returns once it has closed: by the user, or by the poll once
  // the permission has been granted. Errors while building it (a picture that cannot be
  // loaded) leave here, and nothing shows.
  static void show_until_closed();

  // Builds and shows the window, then starts the poll.
  void create_visuals();
  // The installation guide for this system's version.
  static std::string auto_select_installation_guide();
  // The button's handler: opens the Accessibility settings.
  void check_accessibility(wxCommandEvent& event);

  wxBitmap button_bitmap;
  wxBitmapButton* button = nullptr;
  wxSizerItem* spacer = nullptr;

 private:
  Settings settings_;
};

class PrimerNotification : public PrimerWindow {
 public:
  // Opens the notification settings, shows the window and returns once the user has
  // closed it; never returns after a restart. Errors while building it (a picture, the
  // settings) leave here, and nothing shows.
  static void show_until_closed();

  // Opens the notification settings, then builds and shows the window.
  void create_visuals();
  // The notification guide for this system's version.
  static std::string auto_select_installation_guide();
  // button_notify's handler: opens the notification settings again.
  void check_accessibility(wxCommandEvent& event);
  // button_launch's handler: arms a one-shot timer of 100 ms whose expiry calls relaunch.
  // A restart that fails is logged ("Restart failed: ...") and the window stays.
  void show_text(wxCommandEvent& event);
  // Replaces the process with a new run of this executable (/proc/self/exe resolved)
  // whose argument vector is that path followed by the whole vector main() saved
  // (process::main_arguments). Returns only by throwing: std::system_error naming the
  // path when the replacement fails, std::logic_error when main() saved nothing.
  [[noreturn]] static void relaunch();

  wxBitmap button_bitmap_notification;
  wxBitmapButton* button_notify = nullptr;
  wxBitmapButton* button_launch = nullptr;
  wxBoxSizer* sizer_bottom = nullptr;

 private:
  Settings settings_;
  std::vector<std::unique_ptr<wxTimer>> restart_timers_;  // one per click, gone with the window
};

}  // namespace morvi::primer
