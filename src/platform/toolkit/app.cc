// The status-bar application: its model, the status icon and the event loop.

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/taskbar.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/toolkit/icns.h"
#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {
namespace {

std::mutex apps_mutex;
std::set<const App*> live_apps;
std::atomic<App*> running_app{nullptr};
std::atomic<App*> last_set_up{nullptr};

// A menu-bar item opens on a plain click: the left button opens the menu as the right
// one does.
class StatusIcon : public wxTaskBarIcon {
 public:
  explicit StatusIcon(App& app) : app_(app) {
    Bind(wxEVT_TASKBAR_LEFT_DOWN, &StatusIcon::on_click, this);
    Bind(wxEVT_TASKBAR_RIGHT_DOWN, &StatusIcon::on_click, this);
  }

 private:
  void on_click(wxTaskBarIconEvent&) { detail::popup_menu(*this, app_.menu()); }

  App& app_;
};

}  // namespace

struct App::Shown {
  StatusIcon icon;
  explicit Shown(App& app) : icon(app) {}
};

namespace detail {

std::string read_icon_image(const std::string& path) {
  std::string bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::system_error&) {
    throw std::runtime_error("Cannot read icon file: " + path);
  }
  if (!path.ends_with(".icns")) return bytes;
  try {
    return icns::largest_png(bytes);
  } catch (const ValueError& e) {
    throw std::runtime_error("Cannot read icon file " + path + ": " + e.what());
  }
}

bool is_live(const App* app) {
  std::lock_guard lock(apps_mutex);
  return live_apps.count(app) != 0;
}

}  // namespace detail

App::App() : quit_item_(MenuItem::make("Quit", [this](MenuItem&) { quit(); })) {
  std::lock_guard lock(apps_mutex);
  live_apps.insert(this);
}

App::~App() {
  {
    std::lock_guard lock(apps_mutex);
    live_apps.erase(this);
  }
  App* self = this;
  running_app.compare_exchange_strong(self, nullptr);
  self = this;
  last_set_up.compare_exchange_strong(self, nullptr);
}

void App::setup(std::string name, std::string icon, Menu menu) {
  std::string image = detail::read_icon_image(icon);
  {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
    icon_ = std::move(icon);
    icon_image_ = std::move(image);
    entries_ = std::move(menu);
  }
  last_set_up = this;
  post_to_gui([this] {
    if (detail::is_live(this)) show_icon_on_gui();
  });
}

std::string App::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string App::icon() const {
  std::lock_guard lock(mutex_);
  return icon_;
}

void App::set_icon(std::string icon) {
  std::string image = detail::read_icon_image(icon);
  {
    std::lock_guard lock(mutex_);
    icon_ = std::move(icon);
    icon_image_ = std::move(image);
  }
  post_to_gui([this] {
    if (detail::is_live(this)) show_icon_on_gui();
  });
}

Menu App::menu() const {
  std::lock_guard lock(mutex_);
  Menu shown = entries_;
  shown.push_back(quit_item_);
  return shown;
}

// Shows the icon of the model while run() lasts; before and after it there is nothing
// to show.
void App::show_icon_on_gui() {
  if (!shown_) return;
  std::string name, icon, image;
  {
    std::lock_guard lock(mutex_);
    name = name_;
    icon = icon_;
    image = icon_image_;
  }
  wxBitmapBundle bitmap(wxBitmap(detail::decode_icon(image, icon)));
  if (!shown_->icon.SetIcon(bitmap, detail::wx_text(name))) {
    log::error("Status icon could not be shown: %s", icon.c_str());
  }
}

void App::run() {
  if (!on_gui_thread()) throw std::logic_error("App::run belongs on the GUI thread");
  if (icon().empty()) throw std::logic_error("App::run before setup");
  shown_ = std::make_unique<Shown>(*this);
  running_app = this;
  try {
    show_icon_on_gui();
    wxTheApp->OnRun();
  } catch (...) {
    shown_.reset();
    running_app = nullptr;
    throw;
  }
  shown_.reset();
  App* self = this;
  running_app.compare_exchange_strong(self, nullptr);
}

void App::quit() {
  post_to_gui([this] {
    if (!detail::is_live(this)) return;
    if (shown_) shown_->icon.RemoveIcon();
    detail::end_main_loop();
  });
}

App* App::current() {
  if (App* app = running_app.load()) return app;
  return last_set_up.load();
}

}  // namespace morvi::toolkit
