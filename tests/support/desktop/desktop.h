#pragma once
// The private desktop of desktop-session.sh, seen from a test: the tray, dunst's bubbles,
// the notification traffic on the bus, and a user's pointer and keys through xdotool.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.h"

namespace morvi::test::desktop {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  int cx() const { return x + width / 2; }
  int cy() const { return y + height / 2; }
};

using test::eventually;

// Runs an X tool and returns its output; throws when it fails.
std::string tool(const std::vector<std::string>& argv);

void click(int x, int y, int button = 1);
void move_pointer(int x, int y);
void key(const std::string& keys);  // xdotool key names, e.g. "ctrl+a"
void type(const std::string& text);

// The window that a client of this WM_CLASS has embedded in trayer's panel.
std::optional<Rect> tray_icon(const std::string& wm_class);

// How many windows of this WM_CLASS show (mapped, with their parents).
int visible_windows(const std::string& wm_class);

// dunst's bubble window while it shows.
std::optional<Rect> bubble();
// Closes every bubble and waits until none shows.
void close_bubbles();

// One Notify call on the session bus, as dbus-monitor saw it.
struct NotifyCall {
  double time = 0;  // when it went over the bus, in seconds since the epoch
  std::string app_name, summary, body;
  std::vector<std::string> actions;          // key, label, key, label...
  std::map<std::string, std::string> hints;  // key -> "type value", e.g. "boolean true"
};
std::vector<NotifyCall> notify_calls();
// How many signals of this member (ActionInvoked, NotificationClosed) went over the bus.
int notification_signals(const std::string& member);

// The program name that GTK gives this process's windows as their WM_CLASS.
std::string own_wm_class();

}  // namespace morvi::test::desktop
