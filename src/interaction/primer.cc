#include "interaction/primer.h"

#include <wx/gdicmn.h>
#include <wx/weakref.h>

#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "data/devinfo.h"
#include "interaction/settings.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/toolkit/frame_loop.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::primer {
namespace {

constexpr const char* kTitle = "Morvi settings";
constexpr double kSizeFactor = 0.7;
constexpr int kSizeCap = 800;
constexpr int kBottomSpacer = 40;
constexpr int kButtonGap = 60;
constexpr int kRestartDelayMs = 100;
constexpr auto kPollInterval = std::chrono::seconds(1);

std::mutex settings_mutex;
Settings chosen_settings;

Settings current_settings() {
  Settings settings;
  {
    std::lock_guard lock(settings_mutex);
    settings = chosen_settings;
  }
  if (!settings.check_accessibility) settings.check_accessibility = settings::check_accessibility;
  if (!settings.display_accessibility_window) {
    settings.display_accessibility_window = settings::display_accessibility_window;
  }
  if (!settings.display_notification_window) {
    settings.display_notification_window = settings::display_notification_window;
  }
  return settings;
}

wxImage load_picture(const std::string& file) {
  wxImage image;
  // wx has logged why when it fails; a bitmap of an empty image would only assert.
  if (!image.LoadFile(wxString::FromUTF8(file), wxBITMAP_TYPE_ANY) || !image.IsOk()) {
    throw Error("Cannot load picture " + file);
  }
  return image;
}

std::string what_of(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// The windows that a poll may close, by a number the poll thread carries: wx's weak
// references belong to the GUI thread, the only one that reads or writes this table.
std::map<unsigned, wxWeakRef<PrimerAccessibility>> polled_windows;
unsigned last_polled_window = 0;

// On the GUI thread: closes the window if it is still open, and forgets it.
void end_poll(unsigned window, bool close) {
  auto found = polled_windows.find(window);
  if (found == polled_windows.end()) return;
  // A window the user has closed already is gone from its reference.
  if (close && found->second) found->second->Close();
  polled_windows.erase(found);
}

void check_status(unsigned window, const std::function<bool()>& check_accessibility) {
  try {
    while (!check_accessibility()) std::this_thread::sleep_for(kPollInterval);
  } catch (...) {
    log::error("Accessibility poll ended, the window stays open: %s",
               what_of(std::current_exception()).c_str());
    toolkit::post_to_gui([window] { end_poll(window, false); });
    return;
  }
  toolkit::post_to_gui([window] { end_poll(window, true); });
}

// Builds the window and runs its loop until it has closed. A window whose building failed
// goes unseen; wx deletes it.
template <typename Window>
void show_window_until_closed() {
  auto* window = new Window;
  try {
    window->create_visuals();
  } catch (...) {
    window->Destroy();
    throw;
  }
  toolkit::run_until_closed(*window);
}

}  // namespace

void use_settings(Settings settings) {
  std::lock_guard lock(settings_mutex);
  chosen_settings = std::move(settings);
}

// --- What both windows share ------------------------------------------------------------

std::pair<int, int> PrimerWindow::estimate_height(int max_size) {
  int screen_width = 0, screen_height = 0;
  wxDisplaySize(&screen_width, &screen_height);
  int desired_panel_height = static_cast<int>(screen_height * kSizeFactor);
  if (desired_panel_height >= max_size) desired_panel_height = max_size;
  const int desired_panel_width = desired_panel_height;
  return {desired_panel_width, desired_panel_height};
}

void PrimerWindow::init_frame() {
  const auto [width, height] = estimate_height(kSizeCap);
  if (!Create(nullptr, wxID_ANY, kTitle, wxDefaultPosition, wxSize(width, height))) {
    throw Error("Cannot create the window");
  }
}

void PrimerWindow::add_panel_and_guide(const std::string& guide_file) {
  panel = new wxPanel(this);
  panel->SetBackgroundColour(*wxWHITE);
  image = load_picture(guide_file);
  bitmap = wxBitmap(image);
  image_ctrl = new wxStaticBitmap(panel, wxID_ANY, bitmap);
}

wxBitmapButton* PrimerWindow::picture_button(const std::string& file, wxBitmap& kept) {
  const wxImage button_image = load_picture(file);
  kept = wxBitmap(button_image);
  // Borderless from the start: wxGTK sets a button's relief when it makes the button and
  // leaves it when the style changes afterwards.
  return new wxBitmapButton(panel, wxID_ANY, kept, wxDefaultPosition,
                            wxSize(button_image.GetWidth(), button_image.GetHeight()), wxNO_BORDER);
}

wxSizerItem* PrimerWindow::lay_out(wxSizerItem* buttons) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(image_ctrl, 1, wxEXPAND, 0);
  column->Add(buttons);
  wxSizerItem* spacer = column->AddSpacer(kBottomSpacer);
  panel->SetSizer(column);
  return spacer;
}

// --- The accessibility window -----------------------------------------------------------

void PrimerAccessibility::show_until_closed() { show_window_until_closed<PrimerAccessibility>(); }

void PrimerAccessibility::create_visuals() {
  settings_ = current_settings();
  init_frame();
  add_panel_and_guide(auto_select_installation_guide());
  button = picture_button("res/morvi_system_setting_button.png", button_bitmap);
  button->Bind(wxEVT_BUTTON, &PrimerAccessibility::check_accessibility, this);
  spacer = lay_out(new wxSizerItem(button, 0, wxALIGN_CENTER | wxALL, 0, nullptr));
  Centre();
  Show();
  polled_windows.emplace(++last_polled_window, this);
  std::thread(check_status, last_polled_window, settings_.check_accessibility).detach();
}

std::string PrimerAccessibility::auto_select_installation_guide() {
  return devinfo::takes_ventura_pictures() ? "res/morvi_installation_guide_ventura.png"
                                          : "res/morvi_installation_guide_monterey.png";
}

void PrimerAccessibility::check_accessibility(wxCommandEvent&) {
  settings_.display_accessibility_window();
}

// --- The notification window ------------------------------------------------------------

void PrimerNotification::show_until_closed() { show_window_until_closed<PrimerNotification>(); }

void PrimerNotification::create_visuals() {
  settings_ = current_settings();
  init_frame();
  settings_.display_notification_window();
  add_panel_and_guide(auto_select_installation_guide());

  button_notify = picture_button("res/morvi_btn_notification.png", button_bitmap_notification);
  button_notify->Bind(wxEVT_BUTTON, &PrimerNotification::check_accessibility, this);
  wxBitmap button_bitmap_launch;
  button_launch = picture_button("res/morvi_btn_launch.png", button_bitmap_launch);
  button_launch->Bind(wxEVT_BUTTON, &PrimerNotification::show_text, this);

  sizer_bottom = new wxBoxSizer(wxHORIZONTAL);
  sizer_bottom->Add(button_notify, 1, 0, 0);
  sizer_bottom->AddSpacer(kButtonGap);
  sizer_bottom->Add(button_launch, 1, 0, 0);
  lay_out(new wxSizerItem(sizer_bottom, 0, wxCENTER, 0, nullptr));
  Centre();
  Show();
}

std::string PrimerNotification::auto_select_installation_guide() {
  return devinfo::takes_ventura_pictures() ? "res/morvi_notification_guide_ventura.png"
                                          : "res/morvi_notification_guide_monterey.png";
}

void PrimerNotification::check_accessibility(wxCommandEvent&) {
  settings_.display_notification_window();
}

void PrimerNotification::show_text(wxCommandEvent&) {
  auto timer = std::make_unique<wxTimer>();
  timer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    try {
      relaunch();
    } catch (...) {
      // The window stays: the user can close it or press the button again.
      log::error("Restart failed: %s", what_of(std::current_exception()).c_str());
    }
  });
  timer->StartOnce(kRestartDelayMs);
  restart_timers_.push_back(std::move(timer));
}

void PrimerNotification::relaunch() {
  std::vector<std::string> argv{process::executable_path()};
  for (std::string& argument : process::main_arguments()) argv.push_back(std::move(argument));
  process::replace_process(argv);
}

}  // namespace morvi::primer
