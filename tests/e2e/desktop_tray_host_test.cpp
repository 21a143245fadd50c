// The application's tray icon in real tray hosts of the test session:
// - status-notifier-watcher with gtk-sni-tray-standalone: the watcher takes
//   the item, the host shows its icon; the item's tooltip carries the unread
//   count; a left click on the icon brings the hidden window back, a right
//   click opens the host's menu, whose entries act; a watcher that restarts
//   gets the item again; "Salir" ends the program and leaves nothing in the
//   runtime folder;
// - without a watcher, trayer (an XEmbed tray) holds the fallback icon, with
//   the same clicks.
// The hosts draw the icon themselves: the tests find it by its colour on a
// screenshot and click it there with xdotool, and read the hosts' menus and
// tooltips through AT-SPI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "desktop_components.h"
#include "desktop_harness.h"
#include "status_notifier_watcher.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kWatcher = "status-notifier-watcher";
constexpr const char* kSniHost = "gtk-sni-tray-standalone";
constexpr const char* kTitle = "The Vessmark";
constexpr const char* kFiveUnread = "The Vessmark \u00b7 5 mensajes sin leer";

template <typename Check>
bool poll(Millis limit, Check check) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (check()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(Millis{200});
  }
}

// The icon's violet (the pixels of its background gradient) inside `area`.
std::optional<std::pair<int, int>> find_icon(const Image& image, const WindowRect& area) {
  long count = 0, sum_x = 0, sum_y = 0;
  for (int y = std::max(0, area.y); y < std::min(image.height(), area.y + area.height); ++y)
    for (int x = std::max(0, area.x); x < std::min(image.width(), area.x + area.width); ++x) {
      Rgb p = image.at(x, y);
      if (p.b > 140 && p.b - p.g > 60 && p.r - p.g > 15) {
        ++count;
        sum_x += x;
        sum_y += y;
      }
    }
  if (count < 20) return std::nullopt;
  return std::make_pair(static_cast<int>(sum_x / count), static_cast<int>(sum_y / count));
}

// The tray host's window: the first visible window of its process.
std::optional<WindowRect> host_area(pid_t host) {
  std::optional<WindowRect> found;
  poll(kShortTimeout, [&] {
    for (const auto& w : windows_of(host))
      if (auto rect = window_rect(w); rect && rect->width > 20 && rect->height > 10) {
        found = rect;
        return true;
      }
    return false;
  });
  return found;
}

// Waits until the host shows the icon; its centre on the screen.
std::optional<std::pair<int, int>> wait_for_icon(const WindowRect& area, const std::string& shot) {
  std::optional<std::pair<int, int>> at;
  poll(kLoadTimeout, [&] {
    at = find_icon(screenshot(shot), area);
    return at.has_value();
  });
  return at;
}

// The application's item on the bus, from the watcher's list.
std::optional<TrayItemAddress> registered_item(pid_t app) {
  std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(app) + "-";
  std::optional<TrayItemAddress> found;
  poll(kLoadTimeout, [&] {
    auto items = watcher_property("RegisteredStatusNotifierItems");
    if (!items) return false;
    auto at = items->find(prefix);
    if (at == std::string::npos) return false;
    auto end = items->find_first_of("/'", at);
    found = TrayItemAddress{items->substr(at, end - at), "/StatusNotifierItem"};
    return true;
  });
  return found;
}

// Clicks the menu entry `label` of `role` that `app` shows, where AT-SPI
// places it.
bool click_menu_entry(const std::string& app, const std::string& label, const std::string& role = "menu item") {
  auto item = wait_for_accessible(app, role, label, kShortTimeout);
  if (!item || item->box.width <= 0) return false;
  return click_button_at(item->box.x + item->box.width / 2, item->box.y + item->box.height / 2, 1);
}

std::vector<std::string> runtime_entries() {
  std::vector<std::string> names;
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr) return names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

bool has_vessmark_entry(const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (n.rfind("vessmark-tray", 0) == 0) return true;
  return false;
}

// Whether process `pid` shows a window larger than a tray icon: with the
// XEmbed fallback, the icon is a small window of the application too.
bool shows_large_window(pid_t pid) {
  for (const auto& w : windows_of(pid))
    if (auto rect = window_rect(w); rect && rect->width > 200 && rect->height > 200) return true;
  return false;
}

bool wait_for_large_window(pid_t pid, bool shown) {
  return poll(kShortTimeout, [&] { return shows_large_window(pid) == shown; });
}

// The page turns close-to-tray on, then closes the window: it hides.
void hide_by_close(StandInSite& site, RunningApp& app) {
  EXPECT_EQ(reply_text(site.invoke("desktop_social_sync",
                                   {{"account", "u-1"}, {"unread", 5}, {"preferences", {{"closeToTray", true}}}})),
            "null")
      << site.describe();
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_large_window(app.pid(), false)) << "the window did not hide";
}

TEST(DesktopTrayHost, TheRealWatcherAndHostShowTheItemAndItsClicksAndMenuAct) {
  DesktopProgram watcher(kWatcher, {});
  ASSERT_TRUE(wait_for_bus_name("org.kde.StatusNotifierWatcher", kShortTimeout)) << watcher.output();
  DesktopProgram host(kSniHost, {"--bottom", "--size", "32"}, /*accessible=*/true);
  ASSERT_TRUE(poll(kShortTimeout, [] { return watcher_property("IsStatusNotifierHostRegistered") == "true"; }))
      << host.output();
  auto area = host_area(host.pid());
  ASSERT_TRUE(area) << "the host shows no window\n" << host.output();

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  std::optional<RunningApp> app(std::in_place, std::vector<std::string>{});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app->output();

  // The watcher lists the item; the host draws its icon.
  auto item = registered_item(app->pid());
  ASSERT_TRUE(item) << watcher_property("RegisteredStatusNotifierItems").value_or("<none>") << "\n"
                    << app->output();
  auto icon = wait_for_icon(*area, "tray-host-icon.png");
  ASSERT_TRUE(icon) << "no icon in the host's bar " << describe(*area) << "\n" << host.output();

  // The unread count reaches the tooltip, which the host shows on hover.
  TrayItemClient client(*item);
  EXPECT_EQ(client.tooltip_title(), kTitle);
  EXPECT_EQ(client.property("Title"), kTitle);
  hide_by_close(site, *app);
  ASSERT_TRUE(poll(kShortTimeout, [&] { return client.tooltip_title() == kFiveUnread; }))
      << client.tooltip_title().value_or("<none>");
  // The host reads that property and shows it in a tooltip window of its
  // own, which AT-SPI does not list: the screenshot shows its text.
  std::size_t host_windows = windows_of(host.pid()).size();
  ASSERT_TRUE(move_pointer(icon->first, icon->second));
  EXPECT_TRUE(poll(kShortTimeout, [&] { return windows_of(host.pid()).size() > host_windows; }))
      << "the host shows no tooltip on hover";
  screenshot("tray-host-tooltip.png");

  // A left click on the hidden window's icon brings the window back.
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 1));
  EXPECT_TRUE(wait_for_large_window(app->pid(), true)) << "a left click left the window hidden\n"
                                                           << app->output();

  // Hidden again, a right click opens the host's menu and shows no window.
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_large_window(app->pid(), false));
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 3));
  // AT-SPI keeps a menu entry's first name: the screenshot shows the count.
  auto messages_entry = wait_for_accessible("", "menu item", "Mensajes", kShortTimeout);
  ASSERT_TRUE(messages_entry) << "the host's menu did not open\n" << host.output();
  screenshot("tray-host-menu.png");
  EXPECT_FALSE(shows_large_window(app->pid())) << "a right click showed the window";

  // "Mensajes (5)" shows the window on the site's messages page.
  std::size_t from = site.mark();
  ASSERT_TRUE(click_menu_entry("", "Mensajes"));
  auto taken = site.wait_for(is_pending_report(site_url("/social/mensajes")), kLoadTimeout, from);
  EXPECT_TRUE(taken) << site.describe() << app->output();
  EXPECT_TRUE(wait_for_large_window(app->pid(), true)) << "the messages entry left the window hidden";

  // The host shows the mute entry as a check item; choosing it saves the
  // switched preference, and the host's menu shows the mark.
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 3));
  ASSERT_TRUE(click_menu_entry("", "Silenciar notificaciones", "check menu item")) << host.output();
  const std::string muted =
      R"({"closeToTray":true,"muted":true,"messages":true,"mentions":true,"groups":true,"events":true})";
  EXPECT_TRUE(poll(kShortTimeout, [&] { return read_text_file(app_config_file("social-settings.json")) == muted; }))
      << read_text_file(app_config_file("social-settings.json")) << "\n" << app->output();
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 3));
  ASSERT_TRUE(wait_for_accessible("", "menu item", "Mensajes", kShortTimeout));
  screenshot("tray-host-menu-muted.png");
  EXPECT_EQ(run_command("xdotool", {"key", "Escape"}, kShortTimeout).code, 0);

  // A watcher that restarts gets the item again, without a new start.
  watcher.stop();
  ASSERT_TRUE(wait_for_bus_name("org.kde.StatusNotifierWatcher", kShortTimeout, false));
  DesktopProgram second_watcher(kWatcher, {});
  ASSERT_TRUE(wait_for_bus_name("org.kde.StatusNotifierWatcher", kShortTimeout)) << second_watcher.output();
  EXPECT_TRUE(registered_item(app->pid())) << "the item did not register with the new watcher\n" << app->output();

  // "Salir" from the host's menu ends the program, which leaves nothing in
  // the runtime folder.
  host.stop();
  DesktopProgram second_host(kSniHost, {"--bottom", "--size", "32"}, /*accessible=*/true);
  auto second_area = host_area(second_host.pid());
  ASSERT_TRUE(second_area) << second_host.output();
  auto second_icon = wait_for_icon(*second_area, "tray-host-icon-again.png");
  ASSERT_TRUE(second_icon) << second_host.output();
  ASSERT_TRUE(click_button_at(second_icon->first, second_icon->second, 3));
  ASSERT_TRUE(click_menu_entry("", "Salir")) << second_host.output();
  EXPECT_EQ(app->wait_exit(kShortTimeout), 0) << app->output();
  EXPECT_FALSE(has_vessmark_entry(runtime_entries()));
}

TEST(DesktopTrayHost, WithoutAWatcherTheIconSitsInAnXEmbedTray) {
  // The application's own menu is read through AT-SPI here.
  ::unsetenv("NO_AT_BRIDGE");
  DesktopProgram tray("trayer", {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "160",
                                 "--height", "32", "--transparent", "false", "--tint", "0xffffff"});
  auto area = host_area(tray.pid());
  ASSERT_TRUE(area) << "trayer shows no window\n" << tray.output();

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  auto icon = wait_for_icon(*area, "xembed-tray-icon.png");
  ASSERT_TRUE(icon) << "no icon in trayer " << describe(*area) << "\n" << app.output();

  hide_by_close(site, app);
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 1));
  EXPECT_TRUE(wait_for_large_window(app.pid(), true)) << "a left click left the window hidden\n" << app.output();

  // The right click opens the application's own menu by the icon.
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_large_window(app.pid(), false));
  ASSERT_TRUE(click_button_at(icon->first, icon->second, 3));
  auto open = wait_for_accessible("", "menu item", "Abrir The Vessmark", kShortTimeout);
  ASSERT_TRUE(open) << "no menu by the icon\n" << app.output();
  screenshot("xembed-tray-menu.png");
  ASSERT_TRUE(click_menu_entry("", "Abrir The Vessmark"));
  EXPECT_TRUE(wait_for_large_window(app.pid(), true)) << "the open entry left the window hidden";
}

}  // namespace
}  // namespace vessmark::e2e
