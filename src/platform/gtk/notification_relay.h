#pragma once
// Notifications whose click still works after the application quit.
//
// A notification server tells of a click only the bus connection that showed
// the notification: once the application has quit, a click on a notification
// it left on screen reaches nobody. So the application shows its
// notifications through a small process of its own program (the relay, the
// program started with kNotificationRelayFlag), which lives on while any of
// them is open:
// - a click while the application runs comes back to it over the socket
//   between the two, and the application opens the link itself;
// - a click after it quit starts the application on the notification's link
//   through its desktop entry, the way the desktop launches it (by D-Bus
//   activation where the entry declares it, else its Exec line; the
//   single-instance rule hands the link over to an instance started since),
//   or by running the program itself where no entry is installed.
// The relay ends once the application is gone and no notification is open.
//
// The messages are JSON lines: {"show": {"id", "title", "body", "link"}}
// answered by {"shown": id, "error": reason or ""}; {"clear": true};
// {"clicked": id}; {"closed": id}.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace vessmark::platform::gtk {

inline constexpr std::string_view kNotificationRelayFlag = "--notification-relay";

// The relay process: argv holds the program, the flag, the application's
// notification name and its desktop entry (may be empty); the socket to the
// application is its standard input and output. Returns its exit code.
int run_notification_relay(int argc, char** argv);

// The application's end, on the GTK main loop.
class NotificationRelay {
 public:
  using Activate = std::function<void(const std::string& deep_link)>;

  // `program`: the application's executable, run with the flag.
  NotificationRelay(std::string program, std::string app_name, std::string desktop_entry);
  ~NotificationRelay();
  NotificationRelay(const NotificationRelay&) = delete;
  NotificationRelay& operator=(const NotificationRelay&) = delete;

  // Starts the relay when none runs; false when it cannot be started.
  bool start();
  // Empty string when the relay showed it, else the reason.
  std::string show(const std::string& title, const std::string& body, const std::string& deep_link,
                   Activate on_activate);
  // Closes every notification the relay shows.
  void clear();
  std::size_t open_count() const { return open_.size(); }

 private:
  struct Open {
    std::string deep_link;
    Activate on_activate;
  };
  static int on_readable(int fd, unsigned condition, void* data);
  bool send_line(const std::string& line);
  // Reads what the socket holds (waiting up to `wait_ms`); false once it is
  // closed.
  bool read_some(int wait_ms);
  // Handles the complete lines read; the answer to `awaited` goes to `answer`.
  void take_lines(std::uint64_t awaited, std::string* answer, bool* answered);
  void stop();

  std::string program_, app_name_, desktop_entry_;
  int fd_ = -1;
  unsigned watch_ = 0;
  bool failed_ = false;
  std::string input_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Open> open_;
};

}  // namespace vessmark::platform::gtk
