#pragma once
// The status-bar application toolkit on wxWidgets: an application with a name, a status
// icon and a menu model; the modal text window and message dialog; desktop notifications
// with a click hook.
//
// In order: main() calls start(); the main module registers its notification-click hook
// when it loads; the launcher installs the desktop notifications; the application object
// (derived from App) calls setup(name, icon, menu); the launcher runs run() until quit().
//
// Threads: wx runs on the GUI thread only, the thread that called start(). Unless said
// otherwise everything here may be called from any thread; work that touches wx is handed
// over to the GUI thread (run inline when already there). Menu handlers and the
// notification-click hook always run on the GUI thread.
//
// Key equivalents: on X11 the Command modifier shows as Super, the key the hotkeys also
// read as <cmd>; a skill item with Command, Control and Shift reads "Shift+Ctrl+Super+K".

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace morvi::toolkit {

// --- The one wxApp of the process -------------------------------------------------------

// Starts wx for the whole process; call once on the main thread, before anything shows.
// Throws std::runtime_error when there is no display to start on.
void start(int& argc, char** argv);
bool started();
bool on_gui_thread();

// Runs fn on the GUI thread and waits for it; inline when already there. What fn throws
// reaches the caller. Throws std::logic_error before start(). The GUI thread must not be
// waiting for the caller meanwhile.
void run_on_gui(std::function<void()> fn);

template <typename F>
auto call_on_gui(F&& fn) -> std::invoke_result_t<F&> {
  using T = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<T>) {
    run_on_gui(std::forward<F>(fn));
  } else {
    std::optional<T> result;
    run_on_gui([&] { result.emplace(fn()); });
    return std::move(*result);
  }
}

// Queues fn for the GUI thread and returns at once; dropped when wx is not running. What
// fn throws is logged.
void post_to_gui(std::function<void()> fn);

// --- Menu model -------------------------------------------------------------------------

// The native key-equivalent modifier mask of an item.
using ModifierMask = unsigned;
inline constexpr ModifierMask command_key_mask = 1u << 0;
inline constexpr ModifierMask control_key_mask = 1u << 1;
inline constexpr ModifierMask shift_key_mask = 1u << 2;

class MenuItem;
using ItemPtr = std::shared_ptr<MenuItem>;
using Handler = std::function<void(MenuItem&)>;

struct Separator {};
using Entry = std::variant<Separator, ItemPtr>;
using Menu = std::vector<Entry>;

// One item of the menu. Every field may be read and changed from any thread; the menu on
// screen follows the change. An item without a handler shows dimmed, unless it opens a
// submenu.
class MenuItem {
 public:
  explicit MenuItem(std::string title, Handler handler = {}, std::string key_equivalent = "");
  static ItemPtr make(std::string title, Handler handler = {}, std::string key_equivalent = "");
  // A title item that opens the given entries.
  static ItemPtr submenu(std::string title, Menu entries);

  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  std::string title() const;
  void set_title(std::string title);

  Handler handler() const;  // a copy of the handler set now; empty for none
  bool has_handler() const;
  void set_handler(Handler handler);  // an empty function removes the handler

  // One character or empty for none; shown with the modifier mask (Command by default).
  std::string key_equivalent() const;
  void set_key_equivalent(std::string key);
  ModifierMask modifier_mask() const;
  void set_modifier_mask(ModifierMask mask);

  bool state() const;  // the check mark
  void set_state(bool on);

  // Values of the program's own, such as "sid"; none: the key is not set.
  std::optional<std::string> value(const std::string& key) const;
  void set_value(const std::string& key, std::optional<std::string> value);

  bool has_submenu() const;
  Menu entries() const;
  void set_entries(Menu entries);

  // Runs the handler set at this moment, as a click does, on the calling thread; no lock
  // is held while it runs. Does nothing when there is none.
  void click();

 private:
  void changed();

  mutable std::mutex mutex_;
  std::string title_;
  std::shared_ptr<const Handler> handler_;
  std::string key_equivalent_;
  ModifierMask modifier_mask_ = command_key_mask;
  bool state_ = false;
  std::map<std::string, std::string> values_;
  std::optional<Menu> entries_;
};

// --- Application ------------------------------------------------------------------------

// The status-bar application. Derive from it; the launcher runs run() on the main thread.
class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Hands name, icon file (relative to the working directory) and menu to the toolkit.
  // The toolkit ends the menu with its own "Quit" item. Throws when the icon file cannot
  // be read.
  void setup(std::string name, std::string icon, Menu menu);

  std::string name() const;
  std::string icon() const;
  // From any thread; the status icon changes at once. Throws when the file cannot be read.
  void set_icon(std::string icon);

  // The menu as shown: the entries of setup() followed by the "Quit" item.
  Menu menu() const;
  ItemPtr quit_item() const { return quit_item_; }

  // Shows the status icon and runs the event loop on the GUI thread until quit().
  void run();
  // From any thread: removes the status icon and ends run().
  void quit();

  // Whether this application's notifications may play a sound; on at first. A plain
  // setting, set and read from any thread: the notification poster reads it.
  void set_notification_sound(bool on) { notification_sound_ = on; }
  bool notification_sound() const { return notification_sound_; }

  // The application whose run() is under way, or else the last one set up; may be null.
  static App* current();

 private:
  struct Shown;  // the status icon while run() lasts
  void show_icon_on_gui();

  mutable std::mutex mutex_;
  std::string name_;
  std::string icon_;
  std::string icon_image_;  // bytes wx decodes: the file, or an .icns file's largest PNG
  Menu entries_;
  ItemPtr quit_item_;
  std::unique_ptr<Shown> shown_;  // GUI thread only
  std::atomic<bool> notification_sound_{true};
};

// --- Text window ------------------------------------------------------------------------

// The modal text window: a message above an editable text area and two buttons.
struct TextWindow {
  enum class Button { cancel = 0, ok = 1 };
  struct Response {
    Button button;
    std::string text;  // the text as the user left it
  };

  std::string title;
  std::string message;
  std::string default_text;
  std::string ok = "OK";
  std::string cancel = "Cancel";
  int width = 320;  // the text area's size in pixels
  int height = 160;

  // Shows the window and returns when a button is pressed (closing it is cancel). On the
  // GUI thread it runs a nested loop; from another thread it waits for the GUI thread.
  Response run() const;
};

// Brings the open text window with this title to the front; false when none is open.
bool raise_text_window(const std::string& title);

// --- Message dialog ---------------------------------------------------------------------

// A modal dialog: a message and one button, the default one (Return presses it).
struct MessageDialog {
  std::string title;
  std::string message;
  std::string button = "OK";

  // Shows the dialog and returns when the button is pressed; closing the window and Escape
  // answer the same. On the GUI thread it runs a nested loop; from another thread it waits
  // for the GUI thread.
  void run() const;
};

// --- Notifications ----------------------------------------------------------------------

// What a clicked notification hands back to the application's click hook.
struct InfoRecord {
  bool clickable = false;
  std::string title;
  std::string message;
  bool use_app_data = false;
};

// One notification as posted.
struct Notification {
  std::string title;
  std::optional<std::string> message;  // none: an error reply without error text
  App* app = nullptr;                  // the application it is told for; may be null
  bool clickable = false;
};

// A desktop bubble shows this many bytes of the title and of the message at most, cut at
// a character and ending in "...": a server shows a few lines, and a result of megabytes
// would only load the bus and the server. The info record of a click keeps them whole.
inline constexpr size_t kMaxBubbleBytes = 4096;

using NotificationClickHook = std::function<void(App&, const InfoRecord&)>;
using NotificationPoster = std::function<void(const Notification&)>;

// Registered once, before any App exists. Called on the GUI thread with the application
// that posted the clicked notification (or App::current()) and its info record.
void set_notification_click_hook(NotificationClickHook hook);

// Hands n to the poster installed now and returns at once: the desktop's once
// install_desktop_notifications() has run, until then the log's. What the poster throws
// reaches the caller.
void post_notification(const Notification& n);

// Replaces the poster, for tests; an empty function restores the log's. Returns the
// poster it replaces (empty for the log's), so a test can put it back.
NotificationPoster set_notification_poster(NotificationPoster poster);

// Makes post_notification() post desktop notifications of app_name on the session bus.
void install_desktop_notifications(const std::string& app_name);

}  // namespace morvi::toolkit
