// The tray icon of the GTK backend on the test's session bus, read as a
// host reads it: with a StatusNotifierWatcher the item registers under its
// own name with its properties, menu and pointer methods, and registers
// again with a watcher that comes back; without one, the icon falls back to
// a GtkStatusIcon until a watcher appears.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/tray.h"
#include "status_notifier_watcher.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;
using namespace std::chrono_literals;

fw::RgbaImage violet_icon(std::uint32_t size) {
  fw::RgbaImage::Pixels rgba;
  for (std::uint32_t i = 0; i < size * size; ++i) rgba.insert(rgba.end(), {0x7C, 0x3A, 0xED, 0xFF});
  return fw::RgbaImage(std::move(rgba), size, size);
}

fw::TrayDefinition definition() {
  fw::TrayDefinition def;
  def.id = "social-tray";
  def.icon = violet_icon(64);
  def.tooltip = "The Vessmark";
  using fw::MenuEntryKind;
  def.menu = {{MenuEntryKind::Item, "social-open", "Abrir The Vessmark", true, false},
              {MenuEntryKind::Check, "social-mute", "Silenciar notificaciones", true, false},
              {MenuEntryKind::Separator, "", "", true, false},
              {MenuEntryKind::Item, "social-quit", "Salir", true, false}};
  return def;
}

// Runs the main loop until `ready` holds or `limit` passes.
template <typename Ready>
bool pump_until(Ready ready, std::chrono::milliseconds limit = 15s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A host's call made from another thread while this one runs the loop that
// answers it.
template <typename F>
auto as_host(F f) -> decltype(f()) {
  auto result = std::async(std::launch::async, f);
  pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }, 30s);
  return result.get();
}

struct Recorded {
  std::vector<std::string> items;
  std::vector<fw::TrayEvent> events;
};

std::unique_ptr<Tray> make_tray(Recorded& recorded, fw::TrayDefinition def = definition()) {
  auto tray = Tray::create(
      def, [&](const std::string& id) { recorded.items.push_back(id); },
      [&](const fw::TrayEvent& e) { recorded.events.push_back(e); });
  EXPECT_TRUE(tray.ok()) << tray.error().message();
  return tray.ok() ? std::move(tray).value() : nullptr;
}

TEST(TrayItem, RegistersWithTheWatcherAndAnswersAsAHostAsks) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  e2e::StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.started());
  Recorded recorded;
  auto tray = make_tray(recorded);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(pump_until([&] { return tray->shown() == Tray::Shown::StatusNotifierItem; }));
  auto address = watcher.wait_for_item(1s);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->bus_name, tray->bus_name());
  EXPECT_EQ(tray->status_icon(), nullptr) << "a fallback icon beside a registered item";

  e2e::TrayItemClient client(*address);
  EXPECT_EQ(as_host([&] { return client.property("Id"); }), "social-tray");
  EXPECT_EQ(as_host([&] { return client.property("Title"); }), "The Vessmark");
  EXPECT_EQ(as_host([&] { return client.property("Status"); }), "Active");
  EXPECT_EQ(as_host([&] { return client.tooltip_title(); }), "The Vessmark");
  tray->set_tooltip("The Vessmark \u00b7 3 mensajes sin leer");
  EXPECT_EQ(as_host([&] { return client.tooltip_title(); }), "The Vessmark \u00b7 3 mensajes sin leer");

  // The dbusmenu export of the GtkMenu: labels, check state, clicks.
  std::vector<e2e::TrayMenuEntry> menu;
  pump_until([&] {
    menu = as_host([&] { return client.menu(); });
    return menu.size() == 4;
  });
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].label, "Abrir The Vessmark");
  EXPECT_EQ(menu[1].toggle_type, "checkmark");
  EXPECT_EQ(menu[1].toggle_state, 0);
  EXPECT_EQ(menu[2].type, "separator");
  ASSERT_TRUE(tray->set_item_checked("social-mute", true).ok());
  ASSERT_TRUE(tray->set_item_text("social-open", "Abrir (3)").ok());
  EXPECT_TRUE(pump_until([&] {
    auto now = as_host([&] { return client.menu(); });
    return now.size() == 4 && now[1].toggle_state == 1 && now[0].label == "Abrir (3)";
  }));
  ASSERT_TRUE(as_host([&] { return client.click(menu[3].id); }));
  EXPECT_TRUE(pump_until([&] { return !recorded.items.empty(); }));
  EXPECT_EQ(recorded.items, std::vector<std::string>{"social-quit"});

  // Pointer methods: a whole click each, with the host's position.
  ASSERT_TRUE(as_host([&] { return client.call_pointer_method("Activate", 1510, 990); }));
  ASSERT_TRUE(pump_until([&] { return recorded.events.size() >= 2; }));
  ASSERT_EQ(recorded.events.size(), 2u);
  EXPECT_EQ(recorded.events[0].kind, fw::TrayEventKind::Click);
  EXPECT_EQ(recorded.events[0].state, fw::ButtonState::Down);
  EXPECT_EQ(recorded.events[1].state, fw::ButtonState::Up);
  EXPECT_EQ(recorded.events[1].button, fw::MouseButton::Left);
  EXPECT_EQ(recorded.events[1].tray_id, "social-tray");
  EXPECT_EQ(recorded.events[1].position, (fw::PhysicalPosition{1510, 990}));
  recorded.events.clear();
  ASSERT_TRUE(as_host([&] { return client.call_pointer_method("SecondaryActivate", 5, 6); }));
  ASSERT_TRUE(pump_until([&] { return recorded.events.size() >= 2; }));
  EXPECT_EQ(recorded.events[1].button, fw::MouseButton::Middle);
  recorded.events.clear();
  ASSERT_TRUE(as_host([&] { return client.call_pointer_method("ContextMenu", 5, 6); }));
  ASSERT_TRUE(pump_until([&] { return recorded.events.size() >= 2; }));
  EXPECT_EQ(recorded.events[1].button, fw::MouseButton::Right);
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(tray->menu()); })) << "ContextMenu showed no menu";
  gtk_menu_popdown(GTK_MENU(tray->menu()));
}

TEST(TrayItem, RegistersAgainWhenTheWatcherComesBack) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Recorded recorded;
  std::optional<e2e::StatusNotifierWatcher> watcher(std::in_place);
  auto tray = make_tray(recorded);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(pump_until([&] { return tray->shown() == Tray::Shown::StatusNotifierItem; }));
  watcher.reset();
  // Gone: the item falls back to a status icon (no XEmbed tray here to embed it).
  ASSERT_TRUE(pump_until([&] { return tray->status_icon() != nullptr; }));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  EXPECT_TRUE(gtk_status_icon_get_visible(tray->status_icon()));
  EXPECT_EQ(tray->shown(), Tray::Shown::Nowhere);
  watcher.emplace();
  ASSERT_TRUE(pump_until([&] { return tray->shown() == Tray::Shown::StatusNotifierItem; }));
  EXPECT_TRUE(watcher->wait_for_item(1s));
  EXPECT_FALSE(gtk_status_icon_get_visible(tray->status_icon()));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

TEST(TrayItem, WithoutAWatcherTheStatusIconHoldsTheTooltipAndIcon) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Recorded recorded;
  auto tray = make_tray(recorded);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(pump_until([&] { return tray->status_icon() != nullptr; }));
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  tray->set_tooltip("The Vessmark \u00b7 1 mensajes sin leer");
  gchar* tooltip = gtk_status_icon_get_tooltip_text(tray->status_icon());
  EXPECT_STREQ(tooltip, "The Vessmark \u00b7 1 mensajes sin leer");
  g_free(tooltip);
  ASSERT_TRUE(tray->set_icon(violet_icon(16)).ok());
  GdkPixbuf* shown = gtk_status_icon_get_pixbuf(tray->status_icon());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shown), 16);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_FALSE(tray->set_icon(fw::RgbaImage{{1, 2, 3}, 2, 2}).ok());
}

TEST(TrayItem, OffersHostsSmallCopiesOfALargeIcon) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  e2e::StatusNotifierWatcher watcher;
  ASSERT_TRUE(watcher.started());
  Recorded recorded;
  auto def = definition();
  def.icon = violet_icon(512);
  auto tray = make_tray(recorded, def);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(pump_until([&] { return tray->shown() == Tray::Shown::StatusNotifierItem; }));
  auto address = watcher.wait_for_item(1s);
  ASSERT_TRUE(address);
  e2e::TrayItemClient client(*address);
  // Panels draw tray icons at 16 to 48 pixels; larger copies of a 512-pixel
  // image would only take memory.
  const std::vector<std::pair<int, int>> offered = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}};
  EXPECT_EQ(as_host([&] { return client.icon_sizes(); }), offered);
  ASSERT_TRUE(tray->set_icon(violet_icon(20)).ok());
  const std::vector<std::pair<int, int>> small = {{16, 16}, {20, 20}};
  EXPECT_EQ(as_host([&] { return client.icon_sizes(); }), small) << "an icon no larger than 48 pixels is offered whole";
}

TEST(TrayItem, TheStatusIconShowsTheImagesOwnPixels) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Recorded recorded;
  auto def = definition();
  def.icon = violet_icon(512);
  const std::uint8_t* pixels = def.icon.rgba().data();
  auto tray = make_tray(recorded, def);
  ASSERT_TRUE(tray);
  ASSERT_TRUE(pump_until([&] { return tray->status_icon() != nullptr; }));
  def = definition();  // the tray's copy of the image is all that holds the pixels now
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkPixbuf* shown = gtk_status_icon_get_pixbuf(tray->status_icon());
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(gdk_pixbuf_read_pixels(shown), pixels) << "the tray copied the icon's pixels";
  EXPECT_EQ(gdk_pixbuf_read_pixels(shown)[0], 0x7C);
}

TEST(IconPixbuf, RefersToTheImagesPixelsAndKeepsThemAlive) {
  auto icon = std::make_optional(violet_icon(512));
  const std::uint8_t* pixels = icon->rgba().data();
  std::weak_ptr<const fw::RgbaImage::Pixels> held = icon->buffer();
  GdkPixbuf* pixbuf = pixbuf_from_rgba(*icon);
  ASSERT_NE(pixbuf, nullptr);
  icon.reset();
  EXPECT_FALSE(held.expired()) << "the pixbuf lets go of pixels it shows";
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 512);
  EXPECT_EQ(gdk_pixbuf_get_rowstride(pixbuf), 512 * 4);
  // Reading the pixels for writing, as GDK does for the window manager's
  // icon, finds them where the image put them: not copied.
  guint length = 0;
  EXPECT_EQ(gdk_pixbuf_get_pixels_with_length(pixbuf, &length), pixels);
  EXPECT_EQ(length, 512u * 512u * 4u);
  EXPECT_EQ(pixels[512 * 512 * 4 - 4], 0x7C);
  g_object_unref(pixbuf);
  EXPECT_TRUE(held.expired()) << "the pixbuf's end leaves the pixels behind";

  const fw::RgbaImage broken[] = {fw::RgbaImage{{1, 2, 3}, 2, 2}, fw::RgbaImage{}, fw::RgbaImage{{}, 0, 0}};
  for (const auto& image : broken) EXPECT_EQ(pixbuf_from_rgba(image), nullptr);
}

// The sizes of the icons a realized window offers the window manager
// (_NET_WM_ICON: width, height, then width × height pixels, per icon).
std::vector<int> offered_window_icon_sizes(GtkWidget* window) {
  // In 32-bit units: room for several 512-pixel icons (a larger request
  // comes back empty).
  constexpr gulong kLongestIconProperty = 1 << 21;
  std::vector<int> sizes;
  guchar* data = nullptr;
  gint length = 0;
  GdkAtom type{};
  gint format = 0;
  if (!gdk_property_get(gtk_widget_get_window(window), gdk_atom_intern_static_string("_NET_WM_ICON"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, kLongestIconProperty, FALSE, &type, &format,
                        &length, &data)) {
    return sizes;
  }
  // GDK hands 32-bit X properties over as longs.
  const auto* values = reinterpret_cast<const long*>(data);
  std::size_t count = static_cast<std::size_t>(length) / sizeof(long);
  for (std::size_t i = 0; i + 1 < count;) {
    auto width = static_cast<std::size_t>(values[i]);
    auto height = static_cast<std::size_t>(values[i + 1]);
    sizes.push_back(static_cast<int>(width));
    i += 2 + width * height;
  }
  g_free(data);
  return sizes;
}

TEST(WindowIcons, TheWindowManagerIsOfferedSmallCopiesOfALargeIcon) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  const struct {
    std::uint32_t image;
    std::vector<int> offered;
  } cases[] = {
      // A 512-pixel image given whole would be kept as X pixmaps of that size.
      {512, {16, 24, 32, 48, 64, 128}},
      {128, {16, 24, 32, 48, 64, 128}},
      {40, {16, 24, 32, 40}},
      {16, {16}},
  };
  for (const auto& c : cases) {
    GdkPixbuf* pixbuf = pixbuf_from_rgba(violet_icon(c.image));
    ASSERT_NE(pixbuf, nullptr);
    GList* icons = window_icons_of(pixbuf);
    g_object_unref(pixbuf);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    g_list_free_full(icons, g_object_unref);
    gtk_widget_realize(window);
    EXPECT_EQ(offered_window_icon_sizes(window), c.offered) << c.image << "-pixel image";
    gtk_widget_destroy(window);
  }
}

TEST(TrayItem, AnIconThatIsNotAWholeImageIsRefused) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto def = definition();
  def.icon = fw::RgbaImage{{1, 2, 3}, 2, 2};
  EXPECT_FALSE(Tray::create(def, [](const std::string&) {}).ok());
}

}  // namespace
}  // namespace vessmark::platform::gtk
