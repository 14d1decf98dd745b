/*
 * Walks the live GTK widget tree from the mapped toplevels down and copies what it finds into
 * plain structs, so callers hold no widget pointers. Two template helpers do the walking and free
 * the GTK lists; open_menus(), window_titled() and close_windows() pass them a callback that
 * filters the toplevels. Rectangles are in root window coordinates, the same ones coloured_mean()
 * uses to read pixels back from the screen.
 */
#include "support/desktop/gtk_probe.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <algorithm>

namespace morvi::test::gtk_probe {
namespace {

desktop::Rect screen_rect(GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int x = 0, y = 0;
  gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  // A widget at 8, 40 inside a toplevel whose origin is 100, 50 comes out at 108, 90.
  return desktop::Rect{ox + x, oy + y, a.width, a.height};
}

template <typename F>
void each_child(GtkWidget* widget, F&& f) {
  if (!GTK_IS_CONTAINER(widget)) return;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c; c = c->next) f(GTK_WIDGET(c->data));
  // The list belongs to the caller, the widgets in it do not: freeing the nodes is enough.
  g_list_free(children);
}

template <typename F>
void each_visible_toplevel(F&& f) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* t = tops; t; t = t->next) {
    GtkWidget* top = GTK_WIDGET(t->data);
    if (gtk_widget_get_mapped(top)) f(top);
  }
  g_list_free(tops);
}

ShownItem shown_item(GtkWidget* widget) {
  ShownItem item;
  item.rect = screen_rect(widget);
  if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
    item.separator = true;
    // The remaining fields keep their defaults for a separator, so sensitive stays false.
    return item;
  }
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
  if (label && GTK_IS_LABEL(label)) item.label = gtk_label_get_text(GTK_LABEL(label));
  if (label && GTK_IS_ACCEL_LABEL(label)) {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    gtk_accel_label_get_accel(GTK_ACCEL_LABEL(label), &key, &mods);
    item.key = key;
    item.modifiers = mods;
  }
  item.sensitive = gtk_widget_is_sensitive(widget);
  item.checked =
      GTK_IS_CHECK_MENU_ITEM(widget) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
  item.opens_submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)) != nullptr;
  return item;
}

void read_window(GtkWidget* widget, ShownWindow& window, bool in_button) {
  if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    window.buttons.push_back({label ? label : "", screen_rect(widget)});
    // A button's text is itself a GtkLabel child; the flag, passed down by value, keeps it out of
    // labels without touching the button's siblings.
    in_button = true;
  } else if (GTK_IS_LABEL(widget) && !in_button) {
    window.labels.push_back(gtk_label_get_text(GTK_LABEL(widget)));
  } else if (GTK_IS_TEXT_VIEW(widget)) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    if (!gtk_text_view_get_editable(GTK_TEXT_VIEW(widget))) {
      window.labels.push_back(text);  // read-only text is a label to the user
    } else {
      GtkWidget* parent = gtk_widget_get_parent(widget);
      // Inside a scrolled window the text view may be larger than what shows, so the rectangle of
      // the visible frame is taken.
      window.text_area = screen_rect(GTK_IS_SCROLLED_WINDOW(parent) ? parent : widget);
      window.text = text;
    }
    // gtk_text_buffer_get_text returns a new string that the caller must free; the fields above
    // hold copies.
    g_free(text);
  }
  each_child(widget, [&](GtkWidget* child) { read_window(child, window, in_button); });
}

}  // namespace

std::vector<ShownMenu> open_menus() {
  std::vector<ShownMenu> menus;
  each_visible_toplevel([&](GtkWidget* top) {
    // GTK puts an open menu in a pop-up toplevel of its own, so a submenu appears as a separate
    // entry.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (!child || !GTK_IS_MENU(child)) return;
    ShownMenu menu;
    each_child(child, [&](GtkWidget* item) {
      if (GTK_IS_MENU_ITEM(item) && gtk_widget_get_visible(item)) menu.push_back(shown_item(item));
    });
    menus.push_back(std::move(menu));
  });
  return menus;
}

std::optional<ShownWindow> window_titled(const std::string& title) {
  std::optional<ShownWindow> found;
  each_visible_toplevel([&](GtkWidget* top) {
    if (found || !GTK_IS_WINDOW(top)) return;
    const char* t = gtk_window_get_title(GTK_WINDOW(top));
    if (!t || title != t) return;
    ShownWindow window;
    window.title = t;
    read_window(top, window, false);
    found = std::move(window);
  });
  return found;
}

int close_windows() {
  std::vector<GtkWindow*> windows;
  each_visible_toplevel([&](GtkWidget* top) {
    // The status icon is a plug in the tray's panel; menus are pop-ups.
    if (!GTK_IS_WINDOW(top) || GTK_IS_PLUG(top)) return;
    if (gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_TOPLEVEL) return;
    windows.push_back(GTK_WINDOW(top));
  });
  // Closing starts after the walk, so the toplevel list is not changed while it is being read. The
  // count is of windows asked, which may still be open on return.
  for (GtkWindow* window : windows) gtk_window_close(window);
  return static_cast<int>(windows.size());
}

std::optional<Colour> coloured_mean(const desktop::Rect& rect) {
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.x, rect.y,
                                                 rect.width, rect.height);
  if (!pixbuf) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(pixbuf); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(pixbuf); ++x) {
      // Rows can be padded, so they lie stride bytes apart rather than width times channels.
      const guchar* p = pixels + y * stride + x * channels;
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      // A pixel of 200, 60, 60 spreads 140 and counts; 200, 150, 130 spreads 70 and is dropped.
      if (hi - lo < 80) continue;  // grey, white or black
      r += p[0];
      g += p[1];
      b += p[2];
      ++n;
    }
  }
  g_object_unref(pixbuf);
  // Also keeps the means below from dividing by zero.
  if (n == 0) return std::nullopt;
  return Colour{static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

}  // namespace morvi::test::gtk_probe
