#pragma once
// Desktop notifications through libnotify (org.freedesktop.Notifications on
// the session bus). A notification's default action (a click on its body)
// hands its deep link back on the GTK main loop. Every notification is
// silent ("suppress-sound") and names the application's desktop entry
// ("desktop-entry") and icon, so that servers show and group it as the
// application's.
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _NotifyNotification NotifyNotification;

namespace vessmark::platform::gtk {

class NotificationRelay;

class Notifier {
 public:
  using Activate = std::function<void(const std::string& deep_link)>;

  // `desktop_entry`: the desktop entry name without ".desktop", also the
  // icon's name in the icon theme; empty: neither is sent.
  // `relay_program`: the application's executable, when notifications go
  // through its relay (notification_relay.h) so that their clicks outlive
  // the application; empty, or when the relay cannot start: shown here.
  Notifier(std::string app_name, std::string desktop_entry, std::string relay_program = {});
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Whether a notification server answers on the session bus.
  bool available();

  // Shows one notification; empty string on success, else the reason.
  // `on_closed` runs once the server reports it closed.
  std::string show(const std::string& title, const std::string& body, const std::string& deep_link,
                   Activate on_activate, std::function<void()> on_closed = {});

  // Closes every notification this process showed that is still open.
  void clear_history();

  std::size_t open_count() const;

 private:
  struct Shown;
  static void on_action(NotifyNotification*, char* action, void* data);
  static void on_closed(NotifyNotification*, void* data);
  void forget(NotifyNotification* n);

  std::string app_name_;
  std::string desktop_entry_;
  std::vector<Shown*> open_;
  std::unique_ptr<NotificationRelay> relay_;
};

}  // namespace vessmark::platform::gtk
