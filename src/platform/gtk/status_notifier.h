#pragma once
// A StatusNotifierItem of our own on the session bus: the object
// /StatusNotifierItem under the name org.kde.StatusNotifierItem-<pid>-<n>,
// with the item's properties (icon pixmaps, tooltip, menu path), its methods
// (Activate, SecondaryActivate, ContextMenu, Scroll) and signals. It registers
// with org.kde.StatusNotifierWatcher whenever a watcher owns that name, so a
// watcher that restarts gets the item again (a watcher that refuses the
// first call, as one does that owns its name before it serves its object,
// is asked again a few times), and tells its owner whether the item is
// registered (without a watcher, no host shows the item).
//
// The object path is the one hosts expect for an item registered by its bus
// name, so a process has one item at a time (a second one fails to export).
// Everything runs on the thread whose main context was the thread default at
// creation (the GTK loop thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/types.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GCancellable GCancellable;
typedef struct _GVariant GVariant;

namespace vessmark::platform::gtk {

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kItemPath = "/StatusNotifierItem";

// One image of the item's icon: width, height and ARGB32 pixels in network
// byte order (A, R, G, B per pixel), as the item's pixmap properties carry it.
struct ItemPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

// Straight RGBA (4 bytes a pixel, rows of `stride` bytes) as ARGB32 in
// network byte order; empty when the bytes do not hold width × height pixels.
std::vector<std::uint8_t> argb_from_rgba(const std::uint8_t* rgba, std::size_t size, std::int32_t width,
                                         std::int32_t height, std::size_t stride);

struct ItemLook {
  std::string id;
  std::string title;    // the item's name for hosts that list items
  std::string label;    // text beside the icon (hosts with labels only)
  std::string tooltip;  // the tooltip's title
  std::vector<ItemPixmap> icon;
  std::string menu_path;  // a com.canonical.dbusmenu object on the same connection
  bool item_is_menu = false;
};

class StatusNotifierItem {
 public:
  struct Handlers {
    // A host's Activate (left), SecondaryActivate (middle) or ContextMenu
    // (right) at screen position x, y.
    std::function<void(framework::MouseButton button, int x, int y)> click;
    // Whether the item is registered with a watcher now; called once the
    // first answer is known (a watcher accepted it, or there is none), then
    // on every change.
    std::function<void(bool registered)> registration;
  };

  static Result<std::unique_ptr<StatusNotifierItem>> create(GDBusConnection* connection, ItemLook look,
                                                            Handlers handlers);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  void set_tooltip(const std::string& tooltip);
  void set_icon(std::vector<ItemPixmap> icon);

  const std::string& bus_name() const { return bus_name_; }
  bool registered() const { return registered_; }

 private:
  StatusNotifierItem() = default;
  void emit(const char* signal, GVariant* args = nullptr);
  void try_register();
  void retry_later();
  void set_registered(bool registered);
  GVariant* property(const std::string& name) const;
  static void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method,
                        GVariant* params, GDBusMethodInvocation* invocation, void* self);
  static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                               void* error, void* self);
  static void on_name_acquired(GDBusConnection*, const char*, void* self);
  static void on_name_lost(GDBusConnection*, const char*, void* self);
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, void* self);
  static void on_watcher_vanished(GDBusConnection*, const char*, void* self);

  GDBusConnection* connection_ = nullptr;
  ItemLook look_;
  Handlers handlers_;
  std::string bus_name_;
  unsigned object_ = 0;
  unsigned owner_ = 0;
  unsigned watch_ = 0;
  bool named_ = false;
  bool watcher_ = false;
  bool registered_ = false;
  bool decided_ = false;  // registration reported at least once
  GCancellable* cancel_ = nullptr;  // pending registration calls
  unsigned retry_ = 0;              // timeout of the next registration attempt
  int attempts_ = 0;                // retries since the watcher appeared
};

}  // namespace vessmark::platform::gtk
