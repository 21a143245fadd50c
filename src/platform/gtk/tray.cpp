/*
 * Builds one tray icon from a definition: a GtkMenu whose items carry their ids, a pixbuf over the
 * icon's own pixels and, when a session bus exists, a dbusmenu server exporting that menu beside a
 * StatusNotifierItem. The item's registration answer decides whether the deprecated GtkStatusIcon
 * is shown, so exactly one of the two paths is meant to be live. Clicks from the status icon
 * arrive as GDK button events and go through button_event; clicks from a host arrive as positions
 * and go through HostClicks. Either path emits framework tray events and may pop up the same menu.
 * Icon and tooltip setters update whichever of the two exists.
 */
#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#include <libdbusmenu-glib/server.h>
#include <libdbusmenu-gtk/parser.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "platform/gtk/status_notifier.h"

namespace vessmark::platform::gtk {
namespace {

// The menu's object beside the item's on the same connection.
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
// Sizes offered to hosts, which pick the nearest and scale: the sizes panels
// draw tray icons at. Each is a small copy; the full image stays with the
// pixbuf, shared with the windows.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48};

// Only a four-channel pixbuf with alpha converts; any other yields zero sizes and no bytes, and
// argb_from_rgba also gives no bytes when the buffer is short.
ItemPixmap pixmap_of(GdkPixbuf* pixbuf) {
  ItemPixmap out;
  if (gdk_pixbuf_get_n_channels(pixbuf) != 4 || !gdk_pixbuf_get_has_alpha(pixbuf)) return out;
  out.width = gdk_pixbuf_get_width(pixbuf);
  out.height = gdk_pixbuf_get_height(pixbuf);
  out.argb = argb_from_rgba(gdk_pixbuf_read_pixels(pixbuf), gdk_pixbuf_get_byte_length(pixbuf), out.width,
                            out.height, static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)));
  return out;
}

// Sizes of the window icons given to the window manager: what title bars,
// task bars and window switchers draw.
constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128};

// Calls `take` with a copy of the pixbuf at each of `sizes` below its longest
// side (its aspect kept), smallest first, then with the pixbuf itself where it
// is no larger than the largest size. `take` owns what it is given.
template <std::size_t N, typename Take>
void each_scaled_copy(GdkPixbuf* pixbuf, const int (&sizes)[N], Take take) {
  // Example with kPixmapSizes and a 40×20 image: the longest side is 40, so 16, 22, 24 and 32 give
  // copies of 16×8, 22×11, 24×12 and 32×16. At 48 the loop stops, and since 40 ≤ 48 the image
  // itself comes last. A 512-pixel image gets all five copies and is not passed itself.
  int width = gdk_pixbuf_get_width(pixbuf);
  int height = gdk_pixbuf_get_height(pixbuf);
  int longest = std::max(width, height);
  for (int size : sizes) {
    if (size >= longest) break;
    // The floor of 1 keeps a thin image from reaching zero: 100×1 at size 16 gives 16×0, raised to
    // 16×1.
    int w = std::max(1, width * size / longest);
    int h = std::max(1, height * size / longest);
    // A failed scale is skipped, so the caller may receive fewer entries than sizes.
    if (GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, w, h, GDK_INTERP_HYPER)) take(scaled);
  }
  // The extra reference is what `take` owns, so the caller's own reference stays intact.
  if (longest <= sizes[N - 1]) take(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// Each copy is converted to its own bytes and then released, so the pixmaps keep no pixbuf alive.
std::vector<ItemPixmap> pixmaps_of(GdkPixbuf* pixbuf) {
  std::vector<ItemPixmap> out;
  each_scaled_copy(pixbuf, kPixmapSizes, [&](GdkPixbuf* copy) {
    out.push_back(pixmap_of(copy));
    g_object_unref(copy);
  });
  return out;
}

// Monotonic microseconds to milliseconds, the clock HostClicks uses to time successive host
// clicks.
std::uint64_t now_ms() { return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000); }

struct PopupAt {
  int x, y;
};

}  // namespace

// The heap-held shared_ptr is deleted by the destroy callback when the pixbuf is finalized. The
// rowstride of width × 4 relies on whole() having checked the tightly packed size.
GdkPixbuf* pixbuf_from_rgba(const framework::RgbaImage& icon) {
  if (!icon.whole()) return nullptr;
  // The pixbuf refers to the image's pixels and keeps them alive: no copy.
  // Pixel storage (not GBytes storage) also keeps GDK from copying them when
  // it reads them for the window manager.
  auto* keep = new std::shared_ptr<const framework::RgbaImage::Pixels>(icon.buffer());
  return gdk_pixbuf_new_from_data(
      icon.rgba().data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width()), static_cast<int>(icon.height()),
      static_cast<int>(icon.width() * 4),
      [](guchar*, gpointer data) { delete static_cast<std::shared_ptr<const framework::RgbaImage::Pixels>*>(data); },
      keep);
}

// The list takes over each reference handed to it.
GList* window_icons_of(GdkPixbuf* pixbuf) {
  GList* icons = nullptr;
  each_scaled_copy(pixbuf, kWindowIconSizes, [&](GdkPixbuf* copy) { icons = g_list_append(icons, copy); });
  return icons;
}

// Every early return destroys the partly built tray through the unique_ptr, so the destructor must
// cope with any field still unset.
Result<std::unique_ptr<Tray>> Tray::create(const framework::TrayDefinition& definition, OnItem on_item,
                                           OnEvent on_event) {
  std::unique_ptr<Tray> tray(new Tray());
  tray->id_ = definition.id;
  tray->on_item_ = std::move(on_item);
  tray->on_event_ = std::move(on_event);
  tray->menu_on_left_click_ = definition.menu_on_left_click;
  tray->tooltip_ = definition.tooltip;
  tray->title_ = definition.title;
  tray->pixbuf_ = pixbuf_from_rgba(definition.icon);
  if (tray->pixbuf_ == nullptr) return make_error("Could not set the tray icon: the icon is not a whole RGBA image");

  tray->menu_ = gtk_menu_new();
  // Sinks the floating reference so the tray owns the menu; the destructor destroys it, then drops
  // this reference.
  g_object_ref_sink(tray->menu_);
  for (const auto& entry : definition.menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case framework::MenuEntryKind::Separator:
        item = gtk_separator_menu_item_new();
        break;
      case framework::MenuEntryKind::Check:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        break;
      case framework::MenuEntryKind::Item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind != framework::MenuEntryKind::Separator) {
      // The rejected widget is not yet in the menu, so it is destroyed here; a separator needs no
      // id and may repeat.
      if (tray->items_.contains(entry.id)) {
        gtk_widget_destroy(item);
        return make_error("Duplicate menu item id " + entry.id);
      }
      tray->items_[entry.id] = item;
      // The id lives on the widget and is freed with it; on_activate reads it back to name the
      // item.
      g_object_set_data_full(G_OBJECT(item), "vessmark-item", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&Tray::on_activate), tray.get());
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
  }
  gtk_widget_show_all(tray->menu_);

  // These defaults stand when there are no GTK settings.
  int double_click_ms = 400, double_click_distance = 5;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &double_click_ms, "gtk-double-click-distance",
                 &double_click_distance, nullptr);
  tray->host_clicks_ = std::make_unique<HostClicks>(static_cast<std::uint32_t>(double_click_ms), double_click_distance);

  // A failed bus connection is not an error: the tray falls back to the status icon at once.
  tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (tray->bus_ == nullptr) {
    // No session bus: no StatusNotifierItem host can exist.
    tray->show_status_icon(true);
    // Without a bus there is no item, so bus_name() is empty and shown() can only report the
    // status icon or Nowhere.
    return tray;
  }
  tray->menu_server_ = dbusmenu_server_new(kMenuPath);
  tray->menu_root_ = dbusmenu_gtk_parse_menu_structure(tray->menu_);
  dbusmenu_server_set_root(tray->menu_server_, tray->menu_root_);

  ItemLook look;
  look.id = definition.id;
  look.title = definition.tooltip;
  look.label = definition.title;
  look.tooltip = definition.tooltip;
  look.icon = pixmaps_of(tray->pixbuf_);
  look.menu_path = kMenuPath;
  look.item_is_menu = definition.menu_on_left_click;
  // The handlers hold a raw pointer; the destructor resets item_ first, so no host call can reach
  // a tray being torn down.
  Tray* self = tray.get();
  StatusNotifierItem::Handlers handlers;
  handlers.click = [self](framework::MouseButton button, int x, int y) { self->host_click(button, x, y); };
  handlers.registration = [self](bool registered) { self->on_registration(registered); };
  VM_TRY_ASSIGN(tray->item_, StatusNotifierItem::create(tray->bus_, std::move(look), std::move(handlers)));
  return tray;
}

// The item goes first, ending host clicks and registration callbacks before the fields they touch
// are released.
Tray::~Tray() {
  item_.reset();
  if (menu_server_ != nullptr) g_object_unref(menu_server_);
  if (menu_root_ != nullptr) g_object_unref(menu_root_);
  if (status_icon_ != nullptr) {
    // Disconnecting stops button signals from reaching this tray while the icon is hidden and
    // released.
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_visible(status_icon_, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(status_icon_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  if (bus_ != nullptr) g_object_unref(bus_);
}

// This range covers the deprecated GtkStatusIcon and gtk_menu_popup calls below.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void Tray::on_registration(bool registered) { show_status_icon(!registered); }

// The status icon is created on the first show and only hidden afterwards, so a watcher that
// vanishes again reuses the same icon.
void Tray::show_status_icon(bool show) {
  if (!show) {
    if (status_icon_ != nullptr) gtk_status_icon_set_visible(status_icon_, FALSE);
    return;
  }
  if (status_icon_ == nullptr) {
    status_icon_ = gtk_status_icon_new_from_pixbuf(pixbuf_);
    gtk_status_icon_set_name(status_icon_, id_.c_str());
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
    gtk_status_icon_set_title(status_icon_, title_.empty() ? tooltip_.c_str() : title_.c_str());
    g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(&Tray::on_status_button), this);
    g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(&Tray::on_status_button), this);
  }
  gtk_status_icon_set_visible(status_icon_, TRUE);
}

// A registered item wins. The status icon counts only when it is visible and actually embedded in
// a tray.
Tray::Shown Tray::shown() const {
  if (item_ && item_->registered()) return Shown::StatusNotifierItem;
  if (status_icon_ != nullptr && gtk_status_icon_get_visible(status_icon_) && gtk_status_icon_is_embedded(status_icon_))
    return Shown::StatusIcon;
  return Shown::Nowhere;
}

int Tray::on_status_button(GtkStatusIcon* icon, GdkEventButton* event, void* self_ptr) {
  auto* self = static_cast<Tray*>(self_ptr);
  PressKind kind;
  switch (event->type) {
    case GDK_BUTTON_PRESS: kind = PressKind::Press; break;
    case GDK_2BUTTON_PRESS: kind = PressKind::DoublePress; break;
    case GDK_3BUTTON_PRESS: kind = PressKind::TriplePress; break;
    case GDK_BUTTON_RELEASE: kind = PressKind::Release; break;
    default: return FALSE;
  }
  // Positions are given in device pixels: at scale 2, an x_root of 100.5 becomes 201.
  int scale = event->window != nullptr ? gdk_window_get_scale_factor(event->window) : 1;
  TrayPointer pointer;
  pointer.position = {static_cast<std::int32_t>(event->x_root * scale), static_cast<std::int32_t>(event->y_root * scale)};
  GdkRectangle area{};
  if (gtk_status_icon_get_geometry(icon, nullptr, &area, nullptr)) {
    pointer.icon_rect.position = {area.x * scale, area.y * scale};
    pointer.icon_rect.size = {static_cast<std::uint32_t>(area.width * scale),
                              static_cast<std::uint32_t>(area.height * scale)};
  }
  // button_event may produce no event for a given press kind.
  if (auto tray_event = button_event(self->id_, kind, event->button, pointer)) self->emit(*tray_event);
  bool menu_button = event->button == 3 || (event->button == 1 && self->menu_on_left_click_);
  // Only the first press opens the menu; the double and triple presses and the release that follow
  // it in GDK do not.
  if (kind == PressKind::Press && menu_button) self->popup_menu(event, 0, 0);
  return TRUE;
}

// A host sends one call per click without presses or releases; HostClicks turns it into zero or
// more tray events using the time of arrival.
void Tray::host_click(framework::MouseButton button, int x, int y) {
  TrayPointer pointer;
  pointer.position = {x, y};
  for (const auto& event : host_clicks_->click(id_, button, pointer, now_ms())) emit(event);
  bool menu_button = button == framework::MouseButton::Right ||
                     (button == framework::MouseButton::Left && menu_on_left_click_);
  if (menu_button) popup_menu(nullptr, x, y);
}

void Tray::emit(const framework::TrayEvent& event) {
  if (on_event_) on_event_(event);
}

// With a GDK event the menu anchors to the pointer. A host click has no event, so the position
// callback places the menu at the host's coordinates.
void Tray::popup_menu(const GdkEventButton* event, int x, int y) {
  if (event != nullptr) {
    gtk_menu_popup_at_pointer(GTK_MENU(menu_), reinterpret_cast<const GdkEvent*>(event));
    return;
  }
  // A host's request carries a place and no event to anchor the menu to.
  static PopupAt at;
  at = {x, y};
  gtk_menu_popup(
      GTK_MENU(menu_), nullptr, nullptr,
      [](GtkMenu*, int* px, int* py, gboolean* push_in, void* data) {
        auto* place = static_cast<PopupAt*>(data);
        *px = place->x;
        *py = place->y;
        *push_in = TRUE;
      },
      &at, 0, gtk_get_current_event_time());
}

G_GNUC_END_IGNORE_DEPRECATIONS

std::string Tray::bus_name() const { return item_ ? item_->bus_name() : std::string(); }

// The new pixbuf is built before the old one is dropped, so a rejected image leaves the current
// icon in place.
Result<void> Tray::set_icon(const framework::RgbaImage& icon) {
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
  if (pixbuf == nullptr) return make_error("Could not set the tray icon: the icon is not a whole RGBA image");
  g_object_unref(pixbuf_);
  pixbuf_ = pixbuf;
  if (item_) item_->set_icon(pixmaps_of(pixbuf_));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_ != nullptr) gtk_status_icon_set_from_pixbuf(status_icon_, pixbuf_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {};
}

void Tray::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  if (item_) item_->set_tooltip(tooltip);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_ != nullptr) gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
}

Result<void> Tray::set_item_text(const std::string& item, const std::string& text) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
  return {};
}

Result<void> Tray::set_item_checked(const std::string& item, bool checked) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  if (!GTK_IS_CHECK_MENU_ITEM(it->second)) return make_error("Menu item is not a check item: " + item);
  // Setting the state emits "activate" when it changes; the flag makes on_activate skip it, so
  // only user clicks reach on_item_.
  updating_ = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked);
  updating_ = false;
  return {};
}

// Goes through the "activate" signal, so on_item_ is called exactly as for a click.
Result<void> Tray::activate(const std::string& item) {
  auto it = items_.find(item);
  if (it == items_.end()) return make_error("Menu item not found: " + item);
  gtk_menu_item_activate(GTK_MENU_ITEM(it->second));
  return {};
}

// Called for both user clicks and activate(); the id is the one attached when the menu was built.
void Tray::on_activate(GtkWidget* widget, void* self_ptr) {
  auto* self = static_cast<Tray*>(self_ptr);
  // A check item's state set by the program is not a click.
  if (self->updating_) return;
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vessmark-item"));
  if (id != nullptr && self->on_item_) self->on_item_(id);
}

}  // namespace vessmark::platform::gtk
