// The baseline of the desktop benchmark: the least a wxGTK tray application does. It
// shows an icon in the tray, posts one desktop notification through libnotify ("Bare tray
// app is ready") and idles until it is ended. Run it from the folder that holds res/.

#include <libnotify/notify.h>
#include <wx/image.h>
#include <wx/taskbar.h>
#include <wx/wx.h>

class BareTrayApp : public wxApp {
 public:
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    wxImage::AddHandler(new wxPNGHandler);
    icon_ = new wxTaskBarIcon;
    icon_->SetIcon(wxBitmapBundle(wxBitmap(wxImage("res/morvi_40_40_refresh.png"))),
                   "Bare tray app");
    if (!notify_init("Bare tray app")) return false;
    NotifyNotification* ready = notify_notification_new("Bare tray app is ready", nullptr, nullptr);
    notify_notification_show(ready, nullptr);
    g_object_unref(ready);
    return true;
  }

 private:
  wxTaskBarIcon* icon_ = nullptr;
};

wxIMPLEMENT_APP(BareTrayApp);
