// The notification poster (the log's until the desktop's is installed), the desktop poster
// on libnotify, and the notification-click hook.
//
// wxNotificationMessage is not used: on GTK it sends no "default" action, so a click on
// its bubble never comes back.

#include <libnotify/notify.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/log.h"
#include "platform/toolkit/internal.h"
#include "platform/toolkit/toolkit.h"
#include "platform/unicode.h"

namespace morvi::toolkit {
namespace {

// Until a poster is installed, notifications go to the log as finished text.
void log_poster(const Notification& n) {
  std::string text = "Notification: " + n.title;
  if (n.message) text += " | " + *n.message;
  log::info_text(text);
}

// Empty stands for the log's poster. The poster is copied out of the lock and called
// outside it, so a slow or re-entrant poster blocks no other caller. Never destroyed:
// detached threads (the hourly check) may notify while exit() runs the static destructors.
std::mutex& poster_mutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<const NotificationPoster>& poster_slot() {
  static auto* const slot = new std::shared_ptr<const NotificationPoster>;
  return *slot;
}

// The hook is registered while the main module loads: function-local, so it is there
// whatever order the libraries start in.
std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}
NotificationClickHook& click_hook() {
  static NotificationClickHook hook;
  return hook;
}

// What a click hands back, kept with the notification until it is finalised.
struct Clicked {
  App* app;
  InfoRecord record;
};

void call_hook(const Clicked& clicked) {
  NotificationClickHook hook;
  {
    std::lock_guard lock(hook_mutex());
    hook = click_hook();
  }
  if (!hook) return;
  App* app = detail::is_live(clicked.app) ? clicked.app : App::current();
  if (!app) {
    log::error_text("Notification clicked with no application to hand it to");
    return;
  }
  hook(*app, clicked.record);
}

void on_default_action(NotifyNotification*, char*, gpointer data) {
  // The hook may open a modal window; it runs once libnotify is done with this signal.
  Clicked clicked = *static_cast<Clicked*>(data);
  post_to_gui([clicked] { call_hook(clicked); });
}

void delete_clicked(gpointer data) { delete static_cast<Clicked*>(data); }

// libnotify still touches the object after its "closed" handlers return, so the last
// reference goes a moment later.
gboolean unref_later(gpointer notification) {
  g_object_unref(notification);
  return G_SOURCE_REMOVE;
}
void on_closed(NotifyNotification* notification, gpointer) {
  g_idle_add(unref_later, notification);
}

// The body may carry markup on servers that read it: text from outside shows as it stands.
bool server_reads_markup() {
  static const bool reads = [] {
    GList* caps = notify_get_server_caps();
    bool found = false;
    for (GList* cap = caps; cap; cap = cap->next) {
      if (g_strcmp0(static_cast<const char*>(cap->data), "body-markup") == 0) found = true;
    }
    g_list_free_full(caps, g_free);
    return found;
  }();
  return reads;
}

std::string body_text(const std::string& message) {
  if (message.empty() || !server_reads_markup()) return message;
  char* escaped = g_markup_escape_text(message.c_str(), static_cast<gssize>(message.size()));
  std::string body(escaped);
  g_free(escaped);
  return body;
}

// A title or message as a bubble shows it, as UTF-8. Of a longer text only a prefix is
// read.
std::string bubble_text(std::string_view text) {
  std::string shown = unicode::to_valid_utf8(text.substr(0, kMaxBubbleBytes + 1));
  if (text.size() <= kMaxBubbleBytes && shown.size() <= kMaxBubbleBytes) return shown;
  constexpr std::string_view kEllipsis = "...";
  shown.resize(unicode::character_start(shown, kMaxBubbleBytes - kEllipsis.size()));
  return shown + std::string(kEllipsis);
}

void show(const Notification& n) {
  // The bus carries UTF-8 only: a text that is not would be dropped whole.
  const std::string title = unicode::to_valid_utf8(n.title);
  const std::string_view raw_message = n.message ? std::string_view(*n.message) : "";
  const std::string message = unicode::to_valid_utf8(raw_message);
  const std::string summary = bubble_text(n.title);
  const std::string body = body_text(bubble_text(raw_message));
  NotifyNotification* notification =
      notify_notification_new(summary.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  if (n.app && detail::is_live(n.app) && !n.app->notification_sound()) {
    notify_notification_set_hint(notification, "suppress-sound", g_variant_new_boolean(TRUE));
  }
  if (n.clickable) {
    auto* clicked = new Clicked{n.app, InfoRecord{true, title, message, false}};
    notify_notification_add_action(notification, "default", "Open", on_default_action, clicked,
                                   delete_clicked);
  }
  // The object lives until the server closes the bubble, or its action is lost.
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(notification, &error)) {
    log::error("Notification could not be shown: %s", error ? error->message : "unknown error");
    if (error) g_error_free(error);
    g_object_unref(notification);
  }
}

}  // namespace

void set_notification_click_hook(NotificationClickHook hook) {
  std::lock_guard lock(hook_mutex());
  click_hook() = std::move(hook);
}

void post_notification(const Notification& n) {
  std::shared_ptr<const NotificationPoster> poster;
  {
    std::lock_guard lock(poster_mutex());
    poster = poster_slot();
  }
  if (poster) {
    (*poster)(n);
  } else {
    log_poster(n);
  }
}

NotificationPoster set_notification_poster(NotificationPoster poster) {
  auto next = poster ? std::make_shared<const NotificationPoster>(std::move(poster)) : nullptr;
  std::shared_ptr<const NotificationPoster> previous;
  {
    std::lock_guard lock(poster_mutex());
    previous = std::exchange(poster_slot(), std::move(next));
  }
  return previous ? *previous : NotificationPoster();
}

void install_desktop_notifications(const std::string& app_name) {
  run_on_gui([&] {
    if (notify_is_initted()) {
      notify_set_app_name(app_name.c_str());
    } else if (!notify_init(app_name.c_str())) {
      throw std::runtime_error("Cannot start desktop notifications");
    }
  });
  set_notification_poster([](const Notification& n) {
    // Returns at once whatever thread calls; the bubble is posted from the GUI thread. On
    // it the bubble goes out now: start-up runs there before the loop, and a notification
    // of why it failed must show even when the loop never runs.
    if (on_gui_thread()) {
      show(n);
    } else {
      post_to_gui([n] { show(n); });
    }
  });
}

}  // namespace morvi::toolkit
