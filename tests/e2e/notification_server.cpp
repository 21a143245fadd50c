/*
 * Stands in for a desktop notification daemon on the session bus during end-to-end tests. The
 * constructor hands an introspection description and a method table to SessionBusService, whose
 * thread then calls on_method for each incoming call. on_method answers the capability and server
 * queries with fixed values. It records Notify and CloseNotification calls under mutex_ and wakes
 * waiters through changed_. received(), closed() and wait_for() read that state from the test's
 * thread. invoke_action emits the signals a daemon sends when the user picks an action.
 */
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
  // Static so the table stays valid for as long as the service holds its address. The cast fits
  // on_method, which takes its GVariant and invocation as void pointers, to the GDBus callback
  // type.
  static const GDBusInterfaceVTable vtable = {
      reinterpret_cast<GDBusInterfaceMethodCallFunc>(&NotificationServer::on_method), nullptr, nullptr, {}};
  service_ = std::make_unique<SessionBusService>(kInterface, kPath, kIntrospection, &vtable, this);
}

// Destroys the service first, so its thread stops calling on_method before the mutex, condition
// variable and vectors go away.
NotificationServer::~NotificationServer() { service_.reset(); }

void NotificationServer::on_method(GDBusConnection* connection, const char*, const char*, const char*,
                                   const char* method, void* params_ptr, void* invocation_ptr, void* self_ptr) {
  auto* self = static_cast<NotificationServer*>(self_ptr);
  auto* params = static_cast<GVariant*>(params_ptr);
  auto* invocation = static_cast<GDBusMethodInvocation*>(invocation_ptr);
  std::string name = method;
  if (name == "GetCapabilities") {
    // The array has to end in nullptr, because the ^as format reads strings until it reaches one.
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
    // The & prefix borrows the strings from params without copying, so they are copied into n
    // before params is released. The as entry yields a new iterator and @a{sv} a new reference,
    // and both are freed below.
    g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    ReceivedNotification n;
    n.app_name = app;
    n.summary = summary;
    n.body = body;
    const char* a = nullptr;
    while (g_variant_iter_loop(actions, "&s", &a)) n.actions.emplace_back(a);
    g_variant_iter_free(actions);
    n.app_icon = icon;
    GVariantIter hint_iter;
    g_variant_iter_init(&hint_iter, hints);
    const char* hint = nullptr;
    GVariant* value = nullptr;
    // Each hint value is stored as g_variant_print renders it without type annotations. For
    // example, a string hint x is kept as 'x', quotes included.
    while (g_variant_iter_loop(&hint_iter, "{&sv}", &hint, &value)) {
      char* printed = g_variant_print(value, FALSE);
      n.hints[hint] = printed;
      g_free(printed);
    }
    g_variant_unref(hints);
    {
      std::lock_guard lock(self->mutex_);
      // A nonzero replaces id is kept as it is. Otherwise ids come from next_id_, starting at 1.
      // Two fresh calls get 1 and 2; a third call that replaces 1 gets 1 again without advancing
      // the counter, yet it is still appended as a new entry.
      n.id = replaces != 0 ? replaces : self->next_id_++;
      self->received_.push_back(n);
    }
    // Notified after the lock is released, so a woken wait_for can take mutex_ at once.
    self->changed_.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", n.id));
  } else if (name == "CloseNotification") {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    {
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(id);
    }
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
    // nullptr is the empty reply for a method that has no out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    // Any other method name gets the standard unknown-method error.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

std::vector<ReceivedNotification> NotificationServer::received() {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while on_method keeps
  // appending.
  return received_;
}

std::vector<std::uint32_t> NotificationServer::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool NotificationServer::wait_for(std::size_t count, int ms) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting and after each wake. A count that is already reached
  // returns true at once, and spurious wakeups are ignored; false means the time ran out first.
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_.size() >= count; });
}

void NotificationServer::invoke_action(std::uint32_t id, const std::string& key) {
  GDBusConnection* connection = service_->connection();
  // The lambda holds its own copy of key and of the connection pointer, so it does not depend on
  // the caller's arguments when the service runs it.
  service_->invoke([connection, id, key] {
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, key.c_str()), nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), nullptr);
    // Blocks until both signals have been written out to the bus.
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  });
}

}  // namespace vessmark::e2e
