#pragma once
// One object of a test service on the session bus, exported under a
// well-known name from a thread of its own: its own connection and main
// context, so that a client on the test's main loop can call it
// synchronously. The services of these tests (a notification server, a
// status-notifier watcher) are built on it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusInterfaceVTable GDBusInterfaceVTable;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace vessmark::e2e {

// A new connection of its own to the session bus, or nullptr.
GDBusConnection* new_session_connection();

class SessionBusService {
 public:
  // Exports the first interface of `introspection` at `path` with `vtable`
  // and `user_data`, then asks for `name`; returns once that is decided.
  SessionBusService(const char* name, const char* path, const char* introspection, const GDBusInterfaceVTable* vtable,
                    void* user_data);
  ~SessionBusService();
  SessionBusService(const SessionBusService&) = delete;
  SessionBusService& operator=(const SessionBusService&) = delete;

  // False when the name could not be owned.
  bool owned() const { return owned_; }
  GDBusConnection* connection() const { return connection_; }
  // Runs `task` on the service's thread.
  void invoke(std::function<void()> task);

 private:
  void run(const char* name, const char* path, const char* introspection, const GDBusInterfaceVTable* vtable,
           void* user_data);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned registration_ = 0;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
};

}  // namespace vessmark::e2e
