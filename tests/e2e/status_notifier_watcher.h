#pragma once
// A small org.kde.StatusNotifierWatcher for tests, so that a tray icon made
// as a StatusNotifierItem registers on the test's session
// bus instead of falling back to another kind of icon. Like
// NotificationServer it owns its name from a thread of its own.
//
// TrayItemClient then reads the registered item as a panel would: its title
// over org.kde.StatusNotifierItem, its menu over com.canonical.dbusmenu, and
// clicks a menu entry.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session_bus_service.h"

typedef struct _GVariant GVariant;

namespace vessmark::e2e {

// Where a registered item answers: its owner's bus name and object path.
struct TrayItemAddress {
  std::string bus_name;
  std::string path;
};

class StatusNotifierWatcher {
 public:
  StatusNotifierWatcher();
  ~StatusNotifierWatcher();
  StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
  StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

  // False when the name could not be owned on the session bus.
  bool started() const { return service_->owned(); }

  // The item registered as number `index` (from 0), once it is there
  // within `limit`.
  std::optional<TrayItemAddress> wait_for_item(std::chrono::milliseconds limit, std::size_t index = 0);

 private:
  static void on_method(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                        void* params, void* invocation, void* self);
  static void* on_property(GDBusConnection*, const char*, const char*, const char*, const char* property,
                           void* error, void* self);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TrayItemAddress> items_;
  // Last: its thread calls into the members above until it is destroyed.
  std::unique_ptr<SessionBusService> service_;
};

// One entry of an item's menu as com.canonical.dbusmenu gives it.
struct TrayMenuEntry {
  int id = 0;
  std::string label;
  std::string type;         // "separator", or empty for a plain entry
  std::string toggle_type;  // "checkmark" for a check entry
  int toggle_state = -1;    // 0 or 1 for a check entry, else -1
};

class TrayItemClient {
 public:
  explicit TrayItemClient(TrayItemAddress item);
  ~TrayItemClient();
  TrayItemClient(const TrayItemClient&) = delete;
  TrayItemClient& operator=(const TrayItemClient&) = delete;

  bool connected() const { return connection_ != nullptr; }
  // A string property of org.kde.StatusNotifierItem ("Title", "Id", ...).
  std::optional<std::string> property(const std::string& name);
  // The title of the item's ToolTip (the text a host shows on hover).
  std::optional<std::string> tooltip_title();
  // The width and height of each image of IconPixmap, in the item's order.
  std::optional<std::vector<std::pair<int, int>>> icon_sizes();
  // Calls one of the item's pointer methods ("Activate", "SecondaryActivate",
  // "ContextMenu") at screen position x, y, as a host does on a click.
  bool call_pointer_method(const std::string& method, int x, int y);
  // The menu's entries in display order (the top level only).
  std::vector<TrayMenuEntry> menu();
  // The entry with `label`, if the menu shows one.
  std::optional<TrayMenuEntry> entry(const std::string& label);
  // Sends the "clicked" event of entry `id`, as a panel does on a click.
  bool click(int id);

  // Polls until `check` holds for the menu, or `limit` has passed.
  bool wait_for_menu(const std::function<bool(const std::vector<TrayMenuEntry>&)>& check,
                     std::chrono::milliseconds limit);
  bool wait_for_property(const std::string& name, const std::string& value, std::chrono::milliseconds limit);

 private:
  std::optional<std::string> menu_path();
  // The value of one of the item's properties (a new reference); null when
  // the item does not answer.
  GVariant* property_value(const char* name);

  TrayItemAddress item_;
  GDBusConnection* connection_ = nullptr;
};

}  // namespace vessmark::e2e
