#pragma once
// One tray icon with its GtkMenu, shown the way the desktop offers:
// - as a StatusNotifierItem of our own (status_notifier.h) while a
//   StatusNotifierWatcher takes it, with the menu exported over
//   com.canonical.dbusmenu by libdbusmenu from the same GtkMenu;
// - as a GtkStatusIcon (an XEmbed tray icon) while there is no watcher or it
//   refused the item; a watcher that appears later takes over again.
// The icon travels as pixels in both cases: nothing is written to disk.
//
// Pointer input reaches the owner as the framework's tray events
// (tray_clicks.h); a right click opens the menu; a left click opens it too
// when the definition asks for a menu on the left click.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/result.h"
#include "framework/types.h"
#include "platform/gtk/tray_clicks.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GList GList;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GdkEventButton GdkEventButton;
typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;
typedef struct _GDBusConnection GDBusConnection;

namespace vessmark::platform::gtk {

class StatusNotifierItem;

class Tray {
 public:
  using OnItem = std::function<void(const std::string& item_id)>;
  using OnEvent = std::function<void(const framework::TrayEvent& event)>;

  // Where the icon shows now.
  enum class Shown { Nowhere, StatusNotifierItem, StatusIcon };

  static Result<std::unique_ptr<Tray>> create(const framework::TrayDefinition& definition, OnItem on_item,
                                              OnEvent on_event = {});
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  Result<void> set_icon(const framework::RgbaImage& icon);
  void set_tooltip(const std::string& tooltip);
  Result<void> set_item_text(const std::string& item, const std::string& text);
  Result<void> set_item_checked(const std::string& item, bool checked);

  const std::string& title() const { return title_; }
  const std::string& tooltip() const { return tooltip_; }
  Shown shown() const;
  // The item's bus name (empty without a session bus).
  std::string bus_name() const;
  // For tests: the menu's widget and the fallback icon (nullptr until used).
  GtkWidget* menu() const { return menu_; }
  GtkStatusIcon* status_icon() const { return status_icon_; }
  // Activates an item as a click would (tests; hosts without a menu).
  Result<void> activate(const std::string& item);

 private:
  Tray() = default;
  void on_registration(bool registered);
  void show_status_icon(bool show);
  void host_click(framework::MouseButton button, int x, int y);
  void emit(const framework::TrayEvent& event);
  void popup_menu(const GdkEventButton* event, int x, int y);
  static void on_activate(GtkWidget* widget, void* self);
  static int on_status_button(GtkStatusIcon* icon, GdkEventButton* event, void* self);

  std::string id_;
  GtkWidget* menu_ = nullptr;
  std::map<std::string, GtkWidget*> items_;
  GdkPixbuf* pixbuf_ = nullptr;
  std::string tooltip_;
  std::string title_;
  bool menu_on_left_click_ = false;
  OnItem on_item_;
  OnEvent on_event_;
  bool updating_ = false;  // set while the program changes a check item
  GDBusConnection* bus_ = nullptr;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  std::unique_ptr<StatusNotifierItem> item_;
  GtkStatusIcon* status_icon_ = nullptr;
  std::unique_ptr<HostClicks> host_clicks_;
};

// A new pixbuf over the image's own pixels, which it keeps alive (never
// write to them); nullptr when the image is not width × height × 4 bytes.
GdkPixbuf* pixbuf_from_rgba(const framework::RgbaImage& icon);

// The icons a window gives the window manager, smallest first, each owning
// a reference (free with g_list_free_full(list, g_object_unref)): copies of
// a large image at the sizes window managers draw window icons at, or the
// image itself when it is no larger. A whole 512-pixel image would be kept
// by the window as X pixmaps of that size, megabytes for a 48-pixel icon.
GList* window_icons_of(GdkPixbuf* pixbuf);

}  // namespace vessmark::platform::gtk
