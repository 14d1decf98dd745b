/*
 * Turns the set-up windows on screen into plain values that a test can compare without touching a
 * widget again. One pass over the toolkit's window list filters, then fills a record for each
 * window left, and the window's derived type decides which buttons are read. Closing works from
 * such a snapshot and uses only its X ids.
 */
#include "interaction/primer_probe.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

#include "interaction/primer.h"
#include "platform/toolkit/toolkit.h"
#include "support/desktop/windows.h"

namespace morvi::test::primer_probe {
namespace {

desktop::Rect rect_of(const wxRect& r) { return {r.x, r.y, r.width, r.height}; }

ShownButton shown_button(wxBitmapButton* button) {
  ShownButton shown;
  shown.rect = rect_of(button->GetScreenRect());
  const wxBitmap bitmap = button->GetBitmapLabel();
  shown.picture = {bitmap.GetWidth(), bitmap.GetHeight()};
  shown.without_relief = gtk_button_get_relief(GTK_BUTTON(button->GetHandle())) == GTK_RELIEF_NONE;
  return shown;
}

}  // namespace

std::vector<Shown> shown() {
  std::vector<Shown> found;
  for (wxWindow* top : wxTopLevelWindows) {
    auto* window = dynamic_cast<primer::PrimerWindow*>(top);
    // The cast gives null for other top-level windows. Destroy() on a wx top-level window only
    // queues the deletion, so one already on its way out can still be in this list.
    if (!window || window->IsBeingDeleted() || !window->IsShown()) continue;
    // Shown only once the X server has it on screen, where a click can reach it.
    GdkWindow* gdk = gtk_widget_get_window(window->GetHandle());
    if (!gdk || !gdk_window_is_viewable(gdk)) continue;
    Shown s;
    s.title = std::string(window->GetTitle().utf8_str());
    s.xid = GDK_WINDOW_XID(gdk);
    s.frame = rect_of(window->GetScreenRect());
    s.panel = rect_of(window->panel->GetScreenRect());
    s.white_panel = window->panel->GetBackgroundColour() == *wxWHITE;
    s.image = rect_of(window->image_ctrl->GetScreenRect());
    s.picture = {window->bitmap.GetWidth(), window->bitmap.GetHeight()};
    // A window of neither type is still reported, with an empty kind and no buttons.
    if (auto* accessibility = dynamic_cast<primer::PrimerAccessibility*>(window)) {
      s.kind = "accessibility";
      s.buttons = {shown_button(accessibility->button)};
    } else if (auto* notification = dynamic_cast<primer::PrimerNotification*>(window)) {
      s.kind = "notification";
      s.buttons = {shown_button(notification->button_notify),
                   shown_button(notification->button_launch)};
    }
    found.push_back(s);
  }
  return found;
}

std::vector<Shown> shown_now() {
  return toolkit::call_on_gui([] { return shown(); });
}

void close_all_now() {
  for (const Shown& window : shown_now()) desktop::close_like_the_close_box(window.xid);
}

}  // namespace morvi::test::primer_probe
