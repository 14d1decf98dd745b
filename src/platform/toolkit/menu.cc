// The menu model and the wx menu built from it each time the menu opens.

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/taskbar.h>

#include <atomic>
#include <map>

#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"

namespace morvi::toolkit {

using detail::label_text;

// --- Model ------------------------------------------------------------------------------

MenuItem::MenuItem(std::string title, Handler handler, std::string key_equivalent)
    : title_(std::move(title)),
      handler_(handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr),
      key_equivalent_(std::move(key_equivalent)) {}

ItemPtr MenuItem::make(std::string title, Handler handler, std::string key_equivalent) {
  return std::make_shared<MenuItem>(std::move(title), std::move(handler),
                                    std::move(key_equivalent));
}

ItemPtr MenuItem::submenu(std::string title, Menu entries) {
  auto item = make(std::move(title));
  item->entries_ = std::move(entries);
  return item;
}

// Every setter changes the model under the lock, then tells the menu on screen.
void MenuItem::changed() { detail::menu_model_changed(); }

std::string MenuItem::title() const {
  std::lock_guard lock(mutex_);
  return title_;
}
void MenuItem::set_title(std::string title) {
  {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
  }
  changed();
}

Handler MenuItem::handler() const {
  std::lock_guard lock(mutex_);
  return handler_ ? *handler_ : Handler();
}
bool MenuItem::has_handler() const {
  std::lock_guard lock(mutex_);
  return handler_ != nullptr;
}
void MenuItem::set_handler(Handler handler) {
  auto next = handler ? std::make_shared<const Handler>(std::move(handler)) : nullptr;
  // The old handler may be running on another thread, which holds a copy of its own; here
  // it goes once the lock is released.
  {
    std::lock_guard lock(mutex_);
    handler_.swap(next);
  }
  changed();
}

std::string MenuItem::key_equivalent() const {
  std::lock_guard lock(mutex_);
  return key_equivalent_;
}
void MenuItem::set_key_equivalent(std::string key) {
  {
    std::lock_guard lock(mutex_);
    key_equivalent_ = std::move(key);
  }
  changed();
}

ModifierMask MenuItem::modifier_mask() const {
  std::lock_guard lock(mutex_);
  return modifier_mask_;
}
void MenuItem::set_modifier_mask(ModifierMask mask) {
  {
    std::lock_guard lock(mutex_);
    modifier_mask_ = mask;
  }
  changed();
}

bool MenuItem::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}
void MenuItem::set_state(bool on) {
  {
    std::lock_guard lock(mutex_);
    state_ = on;
  }
  changed();
}

std::optional<std::string> MenuItem::value(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}
void MenuItem::set_value(const std::string& key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  if (value) {
    values_[key] = std::move(*value);
  } else {
    values_.erase(key);
  }
}

bool MenuItem::has_submenu() const {
  std::lock_guard lock(mutex_);
  return entries_.has_value();
}
Menu MenuItem::entries() const {
  std::lock_guard lock(mutex_);
  return entries_.value_or(Menu());
}
void MenuItem::set_entries(Menu entries) {
  {
    std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
  }
  changed();
}

void MenuItem::click() {
  Handler handler = this->handler();
  if (handler) handler(*this);
}

// --- The menu on screen -----------------------------------------------------------------

namespace {

// What one item looks like at the moment the menu reads it.
struct Look {
  std::string title;
  bool enabled;
  bool checked;
  std::string key;
  ModifierMask mask;
};

Look look_of(const MenuItem& item) {
  const bool opens_submenu = item.has_submenu();
  return Look{item.title(), opens_submenu || item.has_handler(), item.state(),
              item.key_equivalent(), item.modifier_mask()};
}

GdkModifierType gdk_modifiers(ModifierMask mask) {
  unsigned mods = 0;
  if (mask & command_key_mask) mods |= GDK_SUPER_MASK;  // Command is Super on X11
  if (mask & control_key_mask) mods |= GDK_CONTROL_MASK;
  if (mask & shift_key_mask) mods |= GDK_SHIFT_MASK;
  return static_cast<GdkModifierType>(mods);
}

// The key equivalent goes straight onto the native item's accelerator label: wx's own
// accelerator text has no Super. A popup menu shows it and binds no key.
void show_key_equivalent(wxMenuItem& item, const Look& look) {
  GtkWidget* widget = item.GetMenuItem();
  GtkWidget* label = widget ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
  if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
  guint keyval = 0;
  if (!look.key.empty()) {
    const gunichar ch = g_utf8_get_char_validated(look.key.c_str(), look.key.size());
    if (ch != static_cast<gunichar>(-1) && ch != static_cast<gunichar>(-2)) {
      keyval = gdk_unicode_to_keyval(ch);
    }
  }
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keyval,
                            keyval ? gdk_modifiers(look.mask) : GdkModifierType(0));
}

void apply_look(wxMenuItem& item, const Look& look) {
  item.SetItemLabel(label_text(look.title));
  item.Enable(look.enabled);
  show_key_equivalent(item, look);
}

// The menu while it is open: the wx menu and which model item stands behind each id.
class OpenMenu {
 public:
  explicit OpenMenu(const Menu& entries) : root_(new wxMenu) { fill(*root_, entries); }
  ~OpenMenu() { delete root_; }

  wxMenu* root() { return root_; }

  // Shows the model as it is now. Check marks and added or removed entries show the next
  // time the menu opens.
  void refresh() {
    for (auto& [id, shown] : items_) {
      if (auto item = shown.model.lock()) apply_look(*shown.wx_item, look_of(*item));
    }
  }

 private:
  struct Shown {
    std::weak_ptr<MenuItem> model;
    wxMenuItem* wx_item;
  };

  void fill(wxMenu& menu, const Menu& entries) {
    for (const Entry& entry : entries) {
      if (std::holds_alternative<Separator>(entry)) {
        menu.AppendSeparator();
        continue;
      }
      const ItemPtr& item = std::get<ItemPtr>(entry);
      if (!item) continue;
      const Look look = look_of(*item);
      wxMenuItem* wx_item;
      if (item->has_submenu()) {
        auto* sub = new wxMenu;
        fill(*sub, item->entries());
        wx_item = menu.AppendSubMenu(sub, label_text(look.title));
      } else {
        wx_item = menu.Append(next_id_++, label_text(look.title), wxString(),
                              look.checked ? wxITEM_CHECK : wxITEM_NORMAL);
        if (look.checked) wx_item->Check(true);
        listen_for_clicks(*wx_item);
      }
      apply_look(*wx_item, look);
      items_[wx_item->GetId()] = Shown{item, wx_item};
    }
  }

  // Clicks are taken from the native item itself: wx drops menu events while a modal
  // window runs, and a menu handler must still run then.
  void listen_for_clicks(wxMenuItem& wx_item) {
    GtkWidget* widget = wx_item.GetMenuItem();
    g_object_set_data(G_OBJECT(widget), "morvi-id", GINT_TO_POINTER(wx_item.GetId()));
    g_signal_connect(widget, "activate", G_CALLBACK(&OpenMenu::on_activate), this);
  }

  static void on_activate(GtkMenuItem* widget, gpointer self) {
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "morvi-id"));
    static_cast<OpenMenu*>(self)->clicked(id);
  }

  // The handler set at the moment of the click runs once the menu has closed, so that it
  // may open windows of its own.
  void clicked(int id) {
    auto found = items_.find(id);
    if (found == items_.end()) return;
    ItemPtr item = found->second.model.lock();
    if (!item) return;
    Handler handler = item->handler();
    if (!handler) return;
    post_to_gui([item, handler] { handler(*item); });
  }

  wxMenu* root_;
  std::map<int, Shown> items_;
  int next_id_ = wxID_HIGHEST + 1;
};

OpenMenu* open_menu = nullptr;  // GUI thread only
std::atomic<bool> refresh_queued{false};

}  // namespace

namespace detail {

wxString label_text(const std::string& text) {
  if (text.empty()) return " ";  // a backend name or an updater title may be empty
  wxString label = detail::wx_text(text);
  label.Replace("&", "&&");
  label.Replace("\t", " ");
  return label;
}

void popup_menu(wxTaskBarIcon& icon, const Menu& entries) {
  if (open_menu) return;  // one menu at a time
  OpenMenu menu(entries);
  open_menu = &menu;
  icon.PopupMenu(menu.root());  // returns once the menu has closed
  open_menu = nullptr;
}

void menu_model_changed() {
  if (!started() || refresh_queued.exchange(true)) return;
  post_to_gui([] {
    refresh_queued = false;
    if (open_menu) open_menu->refresh();
  });
}

}  // namespace detail
}  // namespace morvi::toolkit
