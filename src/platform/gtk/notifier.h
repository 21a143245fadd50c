#pragma once
// Desktop notifications through libnotify (org.freedesktop.Notifications on
// the session bus). A notification's default action (a click on its body)
// hands its deep link back on the GTK main loop.
#include <functional>
#include <string>
#include <vector>

typedef struct _NotifyNotification NotifyNotification;

namespace vessmark::platform::gtk {

class Notifier {
 public:
  using Activate = std::function<void(const std::string& deep_link)>;

  explicit Notifier(std::string app_name);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Whether a notification server answers on the session bus.
  bool available();

  // Shows one notification; empty string on success, else the reason.
  std::string show(const std::string& title, const std::string& body, const std::string& deep_link,
                   Activate on_activate);

  // Closes every notification this process showed that is still open.
  void clear_history();

  std::size_t open_count() const { return open_.size(); }

 private:
  struct Shown;
  static void on_action(NotifyNotification*, char* action, void* data);
  static void on_closed(NotifyNotification*, void* data);
  void forget(NotifyNotification* n);

  std::string app_name_;
  std::vector<Shown*> open_;
};

}  // namespace vessmark::platform::gtk
