/*
 * Runs one exported D-Bus object on a dedicated thread with its own main context and session-bus
 * connection. The constructor starts the thread and blocks on ready_ until run has registered the
 * object, requested the name and created the loop. run then spins the loop until the destructor
 * posts a quit into that context and joins the thread. connection_, registration_, owned_ and
 * loop_ are written by run before ready_ is set, so the constructing thread can read them
 * afterwards.
 */
#include "session_bus_service.h"

#include <gio/gio.h>

namespace vessmark::e2e {

GDBusConnection* new_session_connection() {
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* connection = nullptr;
  if (address != nullptr) {
    // MESSAGE_BUS_CONNECTION makes the connection say Hello to the bus, so it gets a unique name
    // and can own names; any failure leaves nullptr.
    connection = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (error != nullptr) g_error_free(error);
  return connection;
}

SessionBusService::SessionBusService(const char* name, const char* path, const char* introspection,
                                     const GDBusInterfaceVTable* vtable, void* user_data) {
  thread_ = std::thread([=, this] { run(name, path, introspection, vtable, user_data); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
}

SessionBusService::~SessionBusService() {
  if (loop_ != nullptr) {
    // The loop belongs to the service thread, so the quit is posted to its context instead of
    // called here.
    g_main_context_invoke(
        context_,
        [](void* loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
  }
  thread_.join();
}

void SessionBusService::run(const char* name, const char* path, const char* introspection,
                            const GDBusInterfaceVTable* vtable, void* user_data) {
  context_ = g_main_context_new();
  // Pushed before registering so that GDBus dispatches the vtable's callbacks in this context, on
  // this thread.
  g_main_context_push_thread_default(context_);
  connection_ = new_session_connection();
  if (connection_ != nullptr) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(introspection, nullptr);
    registration_ =
        g_dbus_connection_register_object(connection_, path, info->interfaces[0], vtable, user_data, nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply != nullptr) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      // Any other result, or a failed call, leaves owned_ false.
      owned_ = result == 1u;  // primary owner
      g_variant_unref(reply);
    }
    if (error != nullptr) g_error_free(error);
  }
  // Created before ready_ is published so that the destructor, which may run right after the
  // constructor returns, finds a loop to quit.
  loop_ = g_main_loop_new(context_, FALSE);
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  g_main_loop_run(loop_);
  // Teardown runs on this thread after the loop ends, while the context is still its thread
  // default.
  if (connection_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

void SessionBusService::invoke(std::function<void()> task) {
  // Runs task at once if the calling thread already owns the context and otherwise queues it
  // there; the heap copy is deleted by the destroy notify after its single run.
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](void* data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](void* data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace vessmark::e2e
