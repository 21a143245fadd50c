/*
 * Shows desktop notifications either through a NotificationRelay, when a relay program was given
 * and it starts, or directly through libnotify. On the direct path, each notification gets a heap
 * Shown record that serves as user data for both the default action and the "closed" signal. The
 * record stays in open_ until forget(), clear_history() or the destructor frees it, and each of
 * them disconnects the handlers first. open_count() adds the relay's open ids to the direct ones.
 */
#include "notifier.h"

#include <libnotify/notify.h>

#include <algorithm>

#include "platform/gtk/notification_relay.h"

namespace vessmark::platform::gtk {

// The action id that notification servers invoke on a click of the body.
constexpr const char* kDefaultAction = "default";
constexpr const char* kDefaultActionLabel = "Abrir";

struct Notifier::Shown {
  // Back pointer that lets the static on_closed callback reach the Notifier owning this record.
  Notifier* owner;
  NotifyNotification* notification;
  std::string deep_link;
  Activate on_activate;
  std::function<void()> on_closed;
};

Notifier::Notifier(std::string app_name, std::string desktop_entry, std::string relay_program)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {
  // libnotify is initialized once per process, so a second Notifier does not initialize it again.
  if (!notify_is_initted()) notify_init(app_name_.c_str());
  if (!relay_program.empty())
    relay_ = std::make_unique<NotificationRelay>(std::move(relay_program), app_name_, desktop_entry_);
}

std::size_t Notifier::open_count() const { return open_.size() + (relay_ ? relay_->open_count() : 0); }

// Handlers are disconnected before each unref, so no callback can reach a deleted record. The
// notifications themselves are not closed and stay on screen.
Notifier::~Notifier() {
  for (Shown* s : open_) {
    g_signal_handlers_disconnect_by_data(s->notification, s);
    g_object_unref(s->notification);
    delete s;
  }
}

bool Notifier::available() {
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) return false;
  char* name = nullptr;
  char* vendor = nullptr;
  char* version = nullptr;
  char* spec = nullptr;
  // Asking for the server's info serves as the probe: success means a server answered. Every
  // returned string is freed whether or not it was filled in.
  bool ok = notify_get_server_info(&name, &vendor, &version, &spec) != FALSE;
  g_free(name);
  g_free(vendor);
  g_free(version);
  g_free(spec);
  return ok;
}

std::string Notifier::show(const std::string& title, const std::string& body, const std::string& deep_link,
                           Activate on_activate, std::function<void()> on_closed) {
  // The relay path is taken whenever the relay starts. Otherwise, including after a relay start
  // failure, the notification is shown directly below.
  if (relay_ && relay_->start()) return relay_->show(title, body, deep_link, std::move(on_activate));
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) return "notifications are not available";
  // The desktop entry name doubles as the icon name, and with no entry no icon is given.
  NotifyNotification* n =
      notify_notification_new(title.c_str(), body.c_str(), desktop_entry_.empty() ? nullptr : desktop_entry_.c_str());
  auto* shown = new Shown{this, n, deep_link, std::move(on_activate), std::move(on_closed)};
  notify_notification_set_app_name(n, app_name_.c_str());
  if (!desktop_entry_.empty())
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  // The action's user data is not freed by libnotify here: `shown` lives
  // until the server reports the notification closed or clear_history().
  notify_notification_add_action(n, kDefaultAction, kDefaultActionLabel, &Notifier::on_action, shown, nullptr);
  g_signal_connect(n, "closed", G_CALLBACK(&Notifier::on_closed), shown);
  GError* error = nullptr;
  // On failure, everything set up above is undone in reverse order, so that no record is left
  // behind and no handler points at a freed record.
  if (!notify_notification_show(n, &error)) {
    std::string reason = error != nullptr ? error->message : "the notification was not shown";
    if (error != nullptr) g_error_free(error);
    g_signal_handlers_disconnect_by_data(n, shown);
    g_object_unref(n);
    delete shown;
    return reason;
  }
  // Added only after the show succeeded, so open_ holds only notifications the server accepted.
  open_.push_back(shown);
  return {};
}

void Notifier::on_action(NotifyNotification*, char* action, void* data) {
  auto* shown = static_cast<Shown*>(data);
  // Only the default action, a click on the body, forwards the link. Other action ids are ignored.
  if (action == nullptr || std::string_view(action) != kDefaultAction) return;
  if (shown->on_activate) shown->on_activate(shown->deep_link);
}

void Notifier::on_closed(NotifyNotification* n, void* data) {
  static_cast<Shown*>(data)->owner->forget(n);
}

// Notifications that are not found, for example after clear_history() emptied open_, are ignored.
void Notifier::forget(NotifyNotification* n) {
  auto it = std::find_if(open_.begin(), open_.end(), [n](Shown* s) { return s->notification == n; });
  if (it == open_.end()) return;
  Shown* s = *it;
  open_.erase(it);
  g_signal_handlers_disconnect_by_data(n, s);
  g_object_unref(n);
  // The callback is moved out and run after the record is deleted and removed from open_, so it
  // sees a consistent state even if it shows a new notification.
  auto on_closed = std::move(s->on_closed);
  delete s;
  if (on_closed) on_closed();
}

void Notifier::clear_history() {
  if (relay_) relay_->clear();
  std::vector<Shown*> all;
  // Swapping first leaves open_ empty during the loop. The handlers are then disconnected before
  // closing, so a "closed" signal cannot call forget() on records being freed here.
  all.swap(open_);
  for (Shown* s : all) {
    g_signal_handlers_disconnect_by_data(s->notification, s);
    notify_notification_close(s->notification, nullptr);
    g_object_unref(s->notification);
    delete s;
  }
}

}  // namespace vessmark::platform::gtk
