#pragma once
// Real desktop programs in the test's session (its display and session bus):
// the freedesktop notification server notification-daemon, the tray's
// status-notifier-watcher and the tray host gtk-sni-tray-standalone. Each is
// started as a child of the test and ended with it. What they show is read
// back through AT-SPI (accessible_texts.py), D-Bus and the display.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "desktop_harness.h"

namespace vessmark::e2e {

class DesktopProgram {
 public:
  // `accessible`: the program's GTK talks to AT-SPI (the session turns that
  // off for everything else).
  DesktopProgram(const std::string& program, const std::vector<std::string>& args, bool accessible = false);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  bool started() const { return child_.has_value(); }
  pid_t pid() const { return child_ ? child_->pid() : 0; }
  void stop();
  std::string output() const;

 private:
  std::optional<ChildProcess> child_;
  std::shared_ptr<OutputLog> out_ = std::make_shared<OutputLog>();
};

inline constexpr const char* kNotificationDaemon = "/usr/lib/notification-daemon/notification-daemon";

// Whether `name` has an owner on the session bus (none, with `owned`
// false), once that holds within `limit`.
bool wait_for_bus_name(const std::string& name, Millis limit, bool owned = true);
// A property of org.kde.StatusNotifierWatcher, printed by GVariant.
std::optional<std::string> watcher_property(const std::string& name);

// One object that AT-SPI shows.
struct Accessible {
  std::string app, role, name;
  WindowRect box;
};
// Every named object of the applications named (all without names).
std::vector<Accessible> accessible_objects(const std::vector<std::string>& apps = {});
// Polls until an object of `app` (any application: empty) with `role` and
// `name` shows.
std::optional<Accessible> wait_for_accessible(const std::string& app, const std::string& role,
                                              const std::string& name, Millis limit);
// Polls until one look at `app` shows an object with `role` for each of
// `names`; those objects, in the order of `names`. For what shows briefly
// (a notification that expires), where one look at a time would miss it.
std::optional<std::vector<Accessible>> wait_for_accessibles(const std::string& app, const std::string& role,
                                                            const std::vector<std::string>& names, Millis limit);

// Visible top-level windows of process `pid`.
std::vector<std::string> windows_of(pid_t pid);
// The pointer to x, y, then a click of `button` there.
bool click_button_at(int x, int y, int button);
bool move_pointer(int x, int y);

// Runs a program to its end; its exit code and output (both streams).
struct CommandResult {
  int code = -1;
  std::string output;
};
CommandResult run_command(const std::string& program, const std::vector<std::string>& args, Millis limit);

}  // namespace vessmark::e2e
