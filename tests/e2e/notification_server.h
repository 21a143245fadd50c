#pragma once
// A small org.freedesktop.Notifications server for tests. It owns the name on
// the session bus from a thread of its own (its own connection and main
// context, so a client on the test's main loop can call it synchronously),
// records every Notify call and can invoke a notification's action.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "session_bus_service.h"

namespace vessmark::e2e {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
  std::string app_icon;
  std::map<std::string, std::string> hints;  // name -> value as GVariant prints it
};

class NotificationServer {
 public:
  NotificationServer();
  ~NotificationServer();

  // False when the name could not be owned on the session bus.
  bool started() const { return service_->owned(); }

  std::vector<ReceivedNotification> received();
  std::vector<std::uint32_t> closed();
  // Waits up to `ms` for at least `count` notifications.
  bool wait_for(std::size_t count, int ms);

  // Emits ActionInvoked(id, key) and then NotificationClosed(id, 2).
  void invoke_action(std::uint32_t id, const std::string& key);

 private:
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, void* params,
                        void* invocation, void* self);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t next_id_ = 1;
  std::vector<ReceivedNotification> received_;
  std::vector<std::uint32_t> closed_;
  // Last: its thread calls into the members above until it is destroyed.
  std::unique_ptr<SessionBusService> service_;
};

}  // namespace vessmark::e2e
