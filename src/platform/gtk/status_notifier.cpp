/*
 * Exports a tray icon as an org.kde.StatusNotifierItem object on the session bus and keeps it
 * registered with the watcher. create() exports the object, then owns a unique bus name and
 * watches the watcher's name. Registration is attempted only once both the name and the watcher
 * are present; a failed call is retried every 250 ms, up to 20 times per watcher appearance.
 * Properties are built from look_ on each read, and the setters emit the matching New* signals so
 * hosts read them again. The registration handler hears the first result and each later change.
 */
#include "platform/gtk/status_notifier.h"

#include <gio/gio.h>
#include <unistd.h>

namespace vessmark::platform::gtk {
namespace {

constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_interface() {
  // Parsed once on the first call and kept for the process lifetime. The XML declares one
  // interface, so index 0 is the item interface.
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node->interfaces[0];
}

// Each image becomes one (width, height, bytes) entry. An empty list gives a valid empty array,
// which is what the hosts expect when there is no image.
GVariant* pixmaps(const std::vector<ItemPixmap>& images) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& image : images) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, image.argb.data(), image.argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", image.width, image.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

GVariant* no_pixmaps() { return pixmaps({}); }

// With kMaxRegisterAttempts, registration is retried for at most about 5 seconds after each
// appearance of the watcher.
constexpr unsigned kRegisterRetryMs = 250;
constexpr int kMaxRegisterAttempts = 20;

unsigned next_serial() {
  // A per-process counter that gives several items in one process distinct bus names.
  static unsigned serial = 0;
  return ++serial;
}

}  // namespace

std::vector<std::uint8_t> argb_from_rgba(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                                         std::int32_t height, std::size_t stride) {
  // Rows must hold width * 4 bytes, and the buffer must reach the end of the last row's pixels,
  // though not the last row's padding. With width 2, height 2 and stride 12, size must be at least
  // 12 + 8 = 20.
  if (width <= 0 || height <= 0 || stride < static_cast<std::size_t>(width) * 4) return {};
  std::size_t last_row = static_cast<std::size_t>(height - 1) * stride;
  if (size < last_row + static_cast<std::size_t>(width) * 4) return {};
  std::vector<std::uint8_t> argb;
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      // Each RGBA pixel becomes A, R, G, B, and row padding is skipped, so that example yields 16
      // bytes.
      argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
    }
  }
  return argb;
}

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* connection, ItemLook look,
                                                                       Handlers handlers) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  item->look_ = std::move(look);
  item->handlers_ = std::move(handlers);
  item->cancel_ = g_cancellable_new();
  // Static because GDBus keeps a pointer to it for as long as the object stays registered.
  static const GDBusInterfaceVTable vtable = {
      reinterpret_cast<GDBusInterfaceMethodCallFunc>(&StatusNotifierItem::on_method),
      reinterpret_cast<GDBusInterfaceGetPropertyFunc>(&StatusNotifierItem::on_property), nullptr, {}};
  GError* error = nullptr;
  // The object is exported before the name is owned, so it is already served when the watcher is
  // asked to register the name.
  item->object_ =
      g_dbus_connection_register_object(connection, kItemPath, item_interface(), &vtable, item.get(), nullptr, &error);
  // On failure, the unique_ptr destroys the item. With object_, owner_ and watch_ still 0, the
  // destructor releases only the cancellable and the connection.
  if (item->object_ == 0) {
    std::string reason = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return make_error("Could not export the tray icon " + item->look_.id + ": " + reason);
  }
  // For example, process 4321 creating its second item gets "org.kde.StatusNotifierItem-4321-2".
  item->bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_serial());
  // The raw item pointer is the user data for both bus callbacks, so the destructor must unown and
  // unwatch before the item is freed.
  item->owner_ = g_bus_own_name_on_connection(connection, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              &StatusNotifierItem::on_name_acquired,
                                              &StatusNotifierItem::on_name_lost, item.get(), nullptr);
  item->watch_ = g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                &StatusNotifierItem::on_watcher_appeared,
                                                &StatusNotifierItem::on_watcher_vanished, item.get(), nullptr);
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  // Cancelling makes a pending register call finish with G_IO_ERROR_CANCELLED, and its callback
  // then returns without touching the freed item.
  if (retry_ != 0) g_source_remove(retry_);
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (owner_ != 0) g_bus_unown_name(owner_);
  if (object_ != 0) g_dbus_connection_unregister_object(connection_, object_);
  g_object_unref(connection_);
}

void StatusNotifierItem::set_tooltip(const std::string& tooltip) {
  // An unchanged tooltip emits nothing, whereas set_icon always emits.
  if (tooltip == look_.tooltip) return;
  look_.tooltip = tooltip;
  emit("NewToolTip");
}

void StatusNotifierItem::set_icon(std::vector<ItemPixmap> icon) {
  look_.icon = std::move(icon);
  emit("NewIcon");
}

void StatusNotifierItem::emit(const char* signal, GVariant* args) {
  // A null destination broadcasts the signal to every listener on the bus.
  g_dbus_connection_emit_signal(connection_, nullptr, kItemPath, kItemInterface, signal, args, nullptr);
}

GVariant* StatusNotifierItem::property(const std::string& name) const {
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(look_.id.c_str());
  if (name == "Title") return g_variant_new_string(look_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconPixmap") return pixmaps(look_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return no_pixmaps();
  if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), look_.tooltip.c_str(), "");
  if (name == "ItemIsMenu") return g_variant_new_boolean(look_.item_is_menu);
  // An object path cannot be empty, so "/" stands in when no menu path is set.
  if (name == "Menu") return g_variant_new_object_path(look_.menu_path.empty() ? "/" : look_.menu_path.c_str());
  if (name == "XAyatanaLabel") return g_variant_new_string(look_.label.c_str());
  // IconThemePath, IconName, OverlayIconName, AttentionIconName, AttentionMovieName
  return g_variant_new_string("");
}

void StatusNotifierItem::on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                   GVariant* params, GDBusMethodInvocation* invocation, void* self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  std::string name = method;
  // Answer first: the handler may run a nested loop (a menu popup).
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Scroll") return;
  gint32 x = 0, y = 0;
  g_variant_get(params, "(ii)", &x, &y);
  // Activate maps to Left, SecondaryActivate to Middle, and ContextMenu, the only remaining method
  // with (ii), to Right.
  framework::MouseButton button = name == "Activate"            ? framework::MouseButton::Left
                                  : name == "SecondaryActivate" ? framework::MouseButton::Middle
                                                                : framework::MouseButton::Right;
  if (self->handlers_.click) self->handlers_.click(button, x, y);
}

GVariant* StatusNotifierItem::on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                          void*, void* self) {
  return static_cast<StatusNotifierItem*>(self)->property(name);
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const char*, void* self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  self->named_ = true;
  self->try_register();
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const char*, void* self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  self->named_ = false;
  // Losing the name reports the item unregistered. It registers again only after the name is
  // acquired again.
  self->set_registered(false);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char*, void* self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  self->watcher_ = true;
  // Each new watcher gets the full retry budget again.
  self->attempts_ = 0;
  self->try_register();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, void* self_ptr) {
  auto* self = static_cast<StatusNotifierItem*>(self_ptr);
  self->watcher_ = false;
  self->set_registered(false);
}

void StatusNotifierItem::try_register() {
  // Both conditions are required, whichever of the name and the watcher appears first; the later
  // callback makes the call.
  if (!named_ || !watcher_) return;
  g_dbus_connection_call(
      connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
      g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_,
      [](GObject* source, GAsyncResult* result, void* self_ptr) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) g_variant_unref(reply);
        bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error != nullptr) g_error_free(error);
        // A cancelled call's item is gone.
        if (cancelled) return;
        auto* self = static_cast<StatusNotifierItem*>(self_ptr);
        // A reply that arrives after the watcher vanished still counts as not registered.
        bool registered = reply != nullptr && self->watcher_;
        self->set_registered(registered);
        if (!registered && self->watcher_) self->retry_later();
      },
      this);
}

void StatusNotifierItem::retry_later() {
  // A watcher that has just taken its name may not serve its object yet.
  if (retry_ != 0 || attempts_ >= kMaxRegisterAttempts) return;
  ++attempts_;
  retry_ = g_timeout_add(kRegisterRetryMs, [](void* self_ptr) -> gboolean {
    auto* self = static_cast<StatusNotifierItem*>(self_ptr);
    // Cleared before trying again, so that a failure inside try_register() can schedule the next
    // retry.
    self->retry_ = 0;
    self->try_register();
    return G_SOURCE_REMOVE;
  }, this);
}

void StatusNotifierItem::set_registered(bool registered) {
  // The first call always reports, even when it reports false, and afterwards only real changes
  // reach the handler.
  if (decided_ && registered == registered_) return;
  decided_ = true;
  registered_ = registered;
  if (handlers_.registration) handlers_.registration(registered);
}

}  // namespace vessmark::platform::gtk
