#pragma once
// A small org.freedesktop.Notifications server for tests. It owns the name on
// the session bus from a thread of its own (its own connection and main
// context, so a client on the test's main loop can call it synchronously),
// records every Notify call and can invoke a notification's action.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace vessmark::e2e {

struct ReceivedNotification {
  std::uint32_t id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // key, label, key, label, ...
};

class NotificationServer {
 public:
  NotificationServer();
  ~NotificationServer();

  // False when the name could not be owned on the session bus.
  bool started() const { return owned_; }

  std::vector<ReceivedNotification> received();
  std::vector<std::uint32_t> closed();
  // Waits up to `ms` for at least `count` notifications.
  bool wait_for(std::size_t count, int ms);

  // Emits ActionInvoked(id, key) and then NotificationClosed(id, 2).
  void invoke_action(std::uint32_t id, const std::string& key);

 private:
  void run();
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, void* params,
                        void* invocation, void* self);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned registration_ = 0;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::uint32_t next_id_ = 1;
  std::vector<ReceivedNotification> received_;
  std::vector<std::uint32_t> closed_;
};

}  // namespace vessmark::e2e
