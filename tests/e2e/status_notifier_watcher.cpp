#include "status_notifier_watcher.h"

#include <gio/gio.h>

#include <thread>

namespace vessmark::e2e {
namespace {

// Only the first interface of this XML is exported; the watcher answers both methods and the three
// properties, and it emits only the item-registered signal.
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The object path of an item registered by its bus name alone.
constexpr const char* kDefaultItemPath = "/StatusNotifierItem";
// Synchronous calls to the item wait up to 15 seconds before failing.
constexpr int kCallTimeoutMs = 15000;

// Gives an empty string when the key is missing or its value is not a string; the borrowed "&s"
// text is copied into the result.
std::string string_of(GVariant* dict, const char* key) {
  const char* value = nullptr;
  if (g_variant_lookup(dict, key, "&s", &value)) return value;
  return {};
}

}  // namespace

// ---- the watcher ----

StatusNotifierWatcher::StatusNotifierWatcher() {
  // Static so the table outlives the registration; the casts fit the handlers' void* parameters to
  // GDBus's callback types, and a null setter leaves every property read-only.
  static const GDBusInterfaceVTable vtable = {
      reinterpret_cast<GDBusInterfaceMethodCallFunc>(&StatusNotifierWatcher::on_method),
      reinterpret_cast<GDBusInterfaceGetPropertyFunc>(&StatusNotifierWatcher::on_property), nullptr, {}};
  service_ = std::make_unique<SessionBusService>(kWatcherName, kWatcherPath, kIntrospection, &vtable, this);
}

// Stopping the service first joins its thread, so no callback can touch items_ or mutex_ while the
// members are destroyed.
StatusNotifierWatcher::~StatusNotifierWatcher() { service_.reset(); }

void StatusNotifierWatcher::on_method(GDBusConnection* connection, const char* sender, const char*, const char*,
                                      const char* method, void* params_ptr, void* invocation_ptr, void* self_ptr) {
  // Runs on the service thread; self is the this passed as user data.
  auto* self = static_cast<StatusNotifierWatcher*>(self_ptr);
  auto* params = static_cast<GVariant*>(params_ptr);
  auto* invocation = static_cast<GDBusMethodInvocation*>(invocation_ptr);
  std::string name = method;
  if (name == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    // An item names either its object path (on the caller's connection) or
    // a bus name whose item lies at the default path.
    TrayItemAddress item = service[0] == '/' ? TrayItemAddress{sender, service}
                                             : TrayItemAddress{service, kDefaultItemPath};
    {
      // For example, ":1.42" registering "/org/ex/Item" is stored as {":1.42", "/org/ex/Item"},
      // while "org.ex.App" becomes {"org.ex.App", "/StatusNotifierItem"}; repeated registrations
      // are kept as separate entries.
      std::lock_guard lock(self->mutex_);
      self->items_.push_back(item);
    }
    self->changed_.notify_all();
    // The reply goes out before the signal, and the signal carries bus name and path joined, e.g.
    // "org.ex.App/StatusNotifierItem".
    g_dbus_method_invocation_return_value(invocation, nullptr);
    std::string registered = item.bus_name + item.path;
    g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", registered.c_str()), nullptr);
  } else if (name == "RegisterStatusNotifierHost") {
    // Hosts are accepted without being recorded, since the host property is always true.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

void* StatusNotifierWatcher::on_property(GDBusConnection*, const char*, const char*, const char*,
                                         const char* property, void*, void* self_ptr) {
  auto* self = static_cast<StatusNotifierWatcher*>(self_ptr);
  std::string name = property;
  // Fixed answers: a host is always reported present, and the protocol version is 0.
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  if (name == "RegisteredStatusNotifierItems") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // Locked because wait_for_item reads items_ from the test thread while this runs on the
    // service thread.
    std::lock_guard lock(self->mutex_);
    for (const auto& item : self->items_) g_variant_builder_add(&builder, "s", (item.bus_name + item.path).c_str());
    return g_variant_builder_end(&builder);
  }
  // Unknown property names return no value.
  return nullptr;
}

std::optional<TrayItemAddress> StatusNotifierWatcher::wait_for_item(std::chrono::milliseconds limit,
                                                                    std::size_t index) {
  std::unique_lock lock(mutex_);
  // index counts registrations in arrival order, so index 1 waits for a second one; a timeout
  // gives nullopt, and the entry is copied out under the lock.
  if (!changed_.wait_for(lock, limit, [&] { return items_.size() > index; })) return std::nullopt;
  return items_[index];
}

// ---- the item, as a panel sees it ----

TrayItemClient::TrayItemClient(TrayItemAddress item) : item_(std::move(item)), connection_(new_session_connection()) {}

TrayItemClient::~TrayItemClient() {
  // connection_ is nullptr when the session bus was unreachable; every call then fails without
  // touching the bus.
  if (connection_ == nullptr) return;
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

GVariant* TrayItemClient::property_value(const char* name) {
  if (connection_ == nullptr) return nullptr;
  GError* error = nullptr;
  // Calls Properties.Get on the item's interface; the reply's variant is unwrapped and returned
  // owned by the caller, and any error becomes nullptr.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, item_.bus_name.c_str(), item_.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kItemInterface, name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (reply == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::optional<std::string> TrayItemClient::property(const std::string& name) {
  GVariant* value = property_value(name.c_str());
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> text;
  // Only string and object-path values give text; other types yield nullopt, as a failed call
  // does.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

std::optional<std::vector<std::pair<int, int>>> TrayItemClient::icon_sizes() {
  GVariant* value = property_value("IconPixmap");
  if (value == nullptr) return std::nullopt;
  std::optional<std::vector<std::pair<int, int>>> sizes;
  // A mismatched type gives nullopt, while a matching but empty pixmap list gives an empty vector;
  // the pixel bytes are released unread.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
    sizes.emplace();
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    while (g_variant_iter_next(&iter, "(ii@ay)", &width, &height, &bytes)) {
      sizes->emplace_back(width, height);
      g_variant_unref(bytes);
    }
  }
  g_variant_unref(value);
  return sizes;
}

std::optional<std::string> TrayItemClient::tooltip_title() {
  GVariant* value = property_value("ToolTip");
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> title;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
    const char* text = nullptr;
    // Only the third field, the title, is read; icon name, icon data and description are skipped
    // through null targets.
    g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &text, nullptr);
    title = text;
  }
  g_variant_unref(value);
  return title;
}

bool TrayItemClient::call_pointer_method(const std::string& method, int x, int y) {
  if (connection_ == nullptr) return false;
  // The reply is accepted whatever its type and any error is dropped, so the result only says
  // whether the call returned.
  GVariant* reply = g_dbus_connection_call_sync(connection_, item_.bus_name.c_str(), item_.path.c_str(),
                                                kItemInterface, method.c_str(), g_variant_new("(ii)", x, y), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<std::string> TrayItemClient::menu_path() { return property("Menu"); }

std::vector<TrayMenuEntry> TrayItemClient::menu() {
  std::vector<TrayMenuEntry> entries;
  auto path = menu_path();
  if (!path || connection_ == nullptr) return entries;
  GError* error = nullptr;
  const char* no_properties[] = {nullptr};
  // GetLayout from root id 0 with depth -1 and an empty property list, which dbusmenu reads as all
  // properties of the whole tree.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, item_.bus_name.c_str(), path->c_str(), kMenuInterface, "GetLayout",
      g_variant_new("(ii^as)", 0, -1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (reply == nullptr) return entries;
  guint32 revision = 0;
  gint32 root_id = 0;
  GVariant* root_properties = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(reply, "(u(i@a{sv}av))", &revision, &root_id, &root_properties, &children);
  GVariant* child = nullptr;
  // Only the root's direct children become entries; grandchildren are freed unread, and iter_loop
  // frees each child before taking the next.
  while (g_variant_iter_loop(children, "v", &child)) {
    gint32 id = 0;
    GVariant* properties = nullptr;
    GVariantIter* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &properties, &grandchildren);
    TrayMenuEntry entry;
    entry.id = id;
    entry.label = string_of(properties, "label");
    entry.type = string_of(properties, "type");
    entry.toggle_type = string_of(properties, "toggle-type");
    gint32 state = -1;
    // toggle_state keeps its default unless the entry has an int toggle-state.
    if (g_variant_lookup(properties, "toggle-state", "i", &state)) entry.toggle_state = state;
    entries.push_back(entry);
    g_variant_iter_free(grandchildren);
    g_variant_unref(properties);
  }
  g_variant_iter_free(children);
  g_variant_unref(root_properties);
  g_variant_unref(reply);
  return entries;
}

std::optional<TrayMenuEntry> TrayItemClient::entry(const std::string& label) {
  // Fetches the whole layout on each call and returns the first entry with exactly that label.
  for (const auto& e : menu())
    if (e.label == label) return e;
  return std::nullopt;
}

bool TrayItemClient::click(int id) {
  auto path = menu_path();
  if (!path || connection_ == nullptr) return false;
  GError* error = nullptr;
  // Sends a dbusmenu "clicked" event with an int32 0 payload and timestamp 0; success only means
  // the call returned.
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, item_.bus_name.c_str(), path->c_str(), kMenuInterface, "Event",
      g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool TrayItemClient::wait_for_menu(const std::function<bool(const std::vector<TrayMenuEntry>&)>& check,
                                   std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // check runs at least once even with a zero limit, and each try refetches the menu; tries are
    // 100 ms apart.
    if (check(menu())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool TrayItemClient::wait_for_property(const std::string& name, const std::string& value,
                                       std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // A failed or non-string read is nullopt, which never equals value, so polling goes on until
    // the deadline.
    if (property(name) == value) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace vessmark::e2e
