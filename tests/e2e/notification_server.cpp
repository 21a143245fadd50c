#include "notification_server.h"

#include <gio/gio.h>

#include <chrono>

namespace vessmark::e2e {
namespace {

constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

NotificationServer::NotificationServer() {
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ready_; });
}

NotificationServer::~NotificationServer() {
  if (loop_ != nullptr) {
    GMainLoop* loop = loop_;
    g_main_context_invoke(context_, [](void* l) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(l));
      return G_SOURCE_REMOVE;
    }, loop);
  }
  thread_.join();
}

void NotificationServer::run() {
  context_ = g_main_context_new();
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address != nullptr) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  if (connection_ != nullptr) {
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {
        reinterpret_cast<GDBusInterfaceMethodCallFunc>(&NotificationServer::on_method), nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(connection_, kPath, info->interfaces[0], &vtable, this,
                                                      nullptr, nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kInterface, 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply != nullptr) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      owned_ = result == 1u;  // primary owner
      g_variant_unref(reply);
    }
  }
  if (error != nullptr) g_error_free(error);
  loop_ = g_main_loop_new(context_, FALSE);
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  g_main_loop_run(loop_);
  if (connection_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

void NotificationServer::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   void* params_ptr, void* invocation_ptr, void* self_ptr) {
  auto* self = static_cast<NotificationServer*>(self_ptr);
  auto* params = static_cast<GVariant*>(params_ptr);
  auto* invocation = static_cast<GDBusMethodInvocation*>(invocation_ptr);
  std::string name = method;
  if (name == "GetCapabilities") {
    const char* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "vessmark-test", "vessmark", "1", "1.2"));
  } else if (name == "Notify") {
    const char* app = nullptr;
    guint32 replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    ReceivedNotification n;
    n.app_name = app;
    n.summary = summary;
    n.body = body;
    const char* a = nullptr;
    while (g_variant_iter_loop(actions, "&s", &a)) n.actions.emplace_back(a);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
      std::lock_guard lock(self->mutex_);
      n.id = replaces != 0 ? replaces : self->next_id_++;
      self->received_.push_back(n);
    }
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    {
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(id);
    }
    g_dbus_connection_emit_signal(self->connection_, nullptr, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

std::vector<ReceivedNotification> NotificationServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<std::uint32_t> NotificationServer::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool NotificationServer::wait_for(std::size_t count, int ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_.size() >= count; });
}

void NotificationServer::invoke_action(std::uint32_t id, const std::string& key) {
  struct Call {
    NotificationServer* self;
    std::uint32_t id;
    std::string key;
  };
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](void* data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        g_dbus_connection_emit_signal(c->self->connection_, nullptr, kPath, kInterface, "ActionInvoked",
                                      g_variant_new("(us)", c->id, c->key.c_str()), nullptr);
        g_dbus_connection_emit_signal(c->self->connection_, nullptr, kPath, kInterface, "NotificationClosed",
                                      g_variant_new("(uu)", c->id, 2u), nullptr);
        g_dbus_connection_flush_sync(c->self->connection_, nullptr, nullptr);
        return G_SOURCE_REMOVE;
      },
      new Call{this, id, key}, [](void* data) { delete static_cast<Call*>(data); });
}

}  // namespace vessmark::e2e
