// The backend's desktop services against real session services: the Secret
// Service of gnome-keyring-daemon, a notification server on the session bus,
// the tray menu, the default-handler launcher.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "notification_server.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/tray.h"

namespace vessmark::platform::gtk {
namespace {

using framework::CredentialErrorKind;

// A host that only runs a body once the loop is ready and records the
// notification activations.
class ServiceHost final : public framework::BackendHost {
 public:
  // Called unchecked from on_loop_ready, so each test sets it before run().
  std::function<void()> ready;
  // Optional; activations are dropped while it is empty.
  std::function<void(const std::string&)> activated;

  void on_loop_ready() override { ready(); }
  // Every other callback allows navigation, handles no key and ignores its event, and local
  // requests get 404 with an empty body.
  bool on_navigation(const std::string&, const std::string&) override { return true; }
  void on_page_load(const std::string&, const framework::PageLoad&) override {}
  void on_document_replaced(const std::string&) override {}
  void on_navigation_completed(const std::string&, const framework::NavigationCompletion&) override {}
  framework::NewWindowAnswer on_new_window(const std::string&, const std::string&,
                                           const framework::NewWindowFeatures&) override {
    return {};
  }
  void on_title_changed(const std::string&, const std::string&) override {}
  bool on_key(const std::string&, const framework::KeyEvent&) override { return false; }
  void on_close_requested(const std::string&) override {}
  void on_window_event(const std::string&, const framework::WindowEvent&) override {}
  void on_window_destroyed(const std::string&) override {}
  void on_ipc_message(const std::string&, const framework::IpcSenderFacts&, std::string_view,
                      framework::IpcResponder) override {}
  framework::LocalResponse on_local_request(const std::string&, const std::string&) override { return {404, {}, {}}; }
  void on_tray_event(const framework::TrayEvent&) override {}
  void on_menu_event(const framework::MenuEvent&) override {}
  void on_notification_activated(const std::string& link) override {
    if (activated) activated(link);
  }
};

// Service name for the credential entries; an entry is found by service and user together.
constexpr const char* kService = "app.vessmark.desktop.minecraft.v1";

// Stores four entries and reads each back exactly, then overwrites one. It checks that the same
// user under another service is not found. It then deletes all four and checks that a second
// delete also reports NoEntry.
TEST(Credentials, RoundTripThroughTheSecretService) {
  GtkBackend backend;
  // A 2560-character secret checks that long values come back whole; the other rows cover
  // non-ASCII text and the empty string.
  const std::string long_text(2560, 'x');
  const struct {
    const char* user;
    std::string secret;
  } cases[] = {{"microsoft-refresh-token.0", "M.R3_BAY.token-value"},
               {"microsoft-account.0", "{\"name\":\"Ñandú\",\"uuid\":\"🙂\"}"},
               {"minecraft-session.0", long_text},
               {"empty.0", ""}};
  // All sets run before any get, so each read also shows that later writes for other users left it
  // intact.
  for (const auto& c : cases) {
    ASSERT_TRUE(backend.credential_set(kService, c.user, c.secret).ok()) << c.user;
  }
  for (const auto& c : cases) {
    auto got = backend.credential_get(kService, c.user);
    ASSERT_TRUE(got.ok()) << c.user << ": " << got.error().message;
    EXPECT_EQ(got.value(), c.secret) << c.user;
  }
  // Replacing keeps one entry with the new text.
  ASSERT_TRUE(backend.credential_set(kService, "empty.0", "second").ok());
  EXPECT_EQ(backend.credential_get(kService, "empty.0").value(), "second");
  // Entries are told apart by service as well as user.
  auto other = backend.credential_get("another.service", "empty.0");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().kind, CredentialErrorKind::NoEntry);

  for (const auto& c : cases) ASSERT_TRUE(backend.credential_delete(kService, c.user).ok()) << c.user;
  auto gone = backend.credential_get(kService, "microsoft-account.0");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind, CredentialErrorKind::NoEntry);
  // A missing entry also carries this fixed message.
  EXPECT_EQ(gone.error().message, "No matching credential found");
  auto again = backend.credential_delete(kService, "microsoft-account.0");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, CredentialErrorKind::NoEntry);
}

// A notification server on the session bus receives the notification, and invoking its default
// action must reach on_notification_activated with the deep link. The activation handler quits
// with 0.
TEST(Notifications, DefaultActionHandsTheDeepLinkBack) {
  e2e::NotificationServer server;
  ASSERT_TRUE(server.started());
  GtkBackendOptions options;
  options.desktop_entry = "com.thevessmark.desktop";
  GtkBackend backend(options);
  ServiceHost host;
  std::vector<std::string> links;
  bool shown = false;
  host.ready = [&] {
    auto enabled = backend.notifications_enabled();
    EXPECT_TRUE(enabled.ok() && enabled.value());
    shown = backend.show_notification({"Nuevo mensaje", "Hola desde el sitio", "thevessmark://messages/abc"}).ok();
    // If showing fails or nothing is delivered, the loop quits with 1, so run() returns non-zero
    // instead of waiting.
    if (!shown || !server.wait_for(1, 5000)) {
      backend.quit(1);
      return;
    }
    server.invoke_action(server.received()[0].id, "default");
  };
  host.activated = [&](const std::string& link) {
    links.push_back(link);
    backend.quit(0);
  };
  // Quits with 2 after 20 seconds if no activation arrives.
  ASSERT_TRUE(backend.post_delayed(std::chrono::seconds(20), [&] { backend.quit(2); }));
  EXPECT_EQ(backend.run(host), 0);
  ASSERT_TRUE(shown);
  auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].summary, "Nuevo mensaje");
  EXPECT_EQ(received[0].body, "Hola desde el sitio");
  ASSERT_GE(received[0].actions.size(), 2u);
  EXPECT_EQ(received[0].actions[0], "default");
  // Silent, and the application's own: its desktop entry and icon.
  EXPECT_EQ(received[0].hints["suppress-sound"], "true");
  EXPECT_EQ(received[0].hints["desktop-entry"], "'com.thevessmark.desktop'");
  // The icon is the desktop entry name given in GtkBackendOptions.
  EXPECT_EQ(received[0].app_icon, "com.thevessmark.desktop");
  EXPECT_EQ(links, std::vector<std::string>{"thevessmark://messages/abc"});
}

// Show and clear run on a worker thread started from the loop. The clear must close both
// notifications, and the worker's quit must end run() with 0.
TEST(Notifications, ClearingClosesEveryOpenNotificationFromAnotherThread) {
  e2e::NotificationServer server;
  ASSERT_TRUE(server.started());
  GtkBackend backend;
  ServiceHost host;
  std::thread worker;
  bool cleared = false;
  host.ready = [&] {
    // Commands call these from their own tasks, not the loop thread.
    worker = std::thread([&] {
      bool ok = backend.show_notification({"a", "1", "thevessmark://post/1"}).ok() &&
                backend.show_notification({"b", "2", ""}).ok();
      cleared = ok && backend.clear_notifications().ok();
      backend.quit(0);
    });
  };
  EXPECT_EQ(backend.run(host), 0);
  // Joined only after run() returns, since the worker is the one that quits the loop.
  worker.join();
  EXPECT_TRUE(cleared);
  auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  auto closed = server.closed();
  // Sorted so the check does not depend on the order of the close calls.
  std::sort(closed.begin(), closed.end());
  EXPECT_EQ(closed, (std::vector<std::uint32_t>{received[0].id, received[1].id}));
}

// Once run() has returned, a call from another thread must fail rather than block, and post()
// reports false.
TEST(Notifications, CallsAfterTheLoopEndedFailWithoutHanging) {
  GtkBackend backend;
  ServiceHost host;
  host.ready = [&] { backend.quit(0); };
  EXPECT_EQ(backend.run(host), 0);
  std::thread worker([&] { EXPECT_FALSE(backend.show_notification({"x", "y", ""}).ok()); });
  worker.join();
  EXPECT_FALSE(backend.post([] {}));
}

// 16 pixels of 4 bytes each, opaque red, fill a 4×4 image: 64 bytes.
framework::RgbaImage red_icon() {
  framework::RgbaImage::Pixels rgba;
  for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {255, 0, 0, 255});
  return framework::RgbaImage(std::move(rgba), 4, 4);
}

TEST(Tray, MenuItemsReportClicksButNotProgramChanges) {
  // The tray builds GTK widgets, which need GTK initialised; this test runs no backend loop.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  framework::TrayDefinition def;
  def.id = "social-tray";
  def.icon = red_icon();
  def.tooltip = "The Vessmark";
  using framework::MenuEntryKind;
  def.menu = {{MenuEntryKind::Item, "social-open", "Abrir", true, false},
              {MenuEntryKind::Check, "social-mute", "Silenciar", true, false},
              {MenuEntryKind::Separator, "", "", true, false},
              {MenuEntryKind::Item, "social-quit", "Salir", true, false}};
  std::vector<std::string> clicked;
  auto tray = Tray::create(def, [&](const std::string& id) { clicked.push_back(id); });
  ASSERT_TRUE(tray.ok()) << tray.error().message();
  auto& t = *tray.value();
  // A definition without a title gives an empty one.
  EXPECT_EQ(t.title(), "");
  ASSERT_TRUE(t.activate("social-open").ok());
  ASSERT_TRUE(t.set_item_checked("social-mute", true).ok());  // not a click
  ASSERT_TRUE(t.activate("social-mute").ok());
  // Only the two activate calls are reported, in order.
  EXPECT_EQ(clicked, (std::vector<std::string>{"social-open", "social-mute"}));

  ASSERT_TRUE(t.set_item_text("social-open", "Abrir (3)").ok());
  // The menu has one child per entry, separator included, so four. The returned list is a new
  // allocation and is freed below.
  GList* children = gtk_container_get_children(GTK_CONTAINER(t.menu()));
  ASSERT_EQ(g_list_length(children), 4u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(children->data)), "Abrir (3)");
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(g_list_nth_data(children, 2)));
  g_list_free(children);

  EXPECT_FALSE(t.set_item_checked("social-open", true).ok());  // not a check item
  EXPECT_FALSE(t.set_item_text("missing", "x").ok());
  // Three bytes cannot fill a 2×2 image, which needs 16.
  EXPECT_FALSE(t.set_icon(framework::RgbaImage{{1, 2, 3}, 2, 2}).ok());  // not a whole image
  EXPECT_TRUE(t.set_icon(red_icon()).ok());
}

TEST(Tray, DuplicateItemIdsAreRefused) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  framework::TrayDefinition def;
  def.id = "dup-tray";
  def.icon = red_icon();
  using framework::MenuEntryKind;
  // Ids must be unique within a menu even when the labels differ.
  def.menu = {{MenuEntryKind::Item, "a", "A", true, false}, {MenuEntryKind::Item, "a", "B", true, false}};
  EXPECT_FALSE(Tray::create(def, [](const std::string&) {}).ok());
}

// No handler takes this scheme, so open_url fails, and its message must name the URL.
TEST(OpenUrl, AnUnhandledSchemeIsAnError) {
  GtkBackend backend;
  auto r = backend.open_url("vessmark-nothing-handles-this:x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("vessmark-nothing-handles-this:x"), std::string::npos);
}

}  // namespace
}  // namespace vessmark::platform::gtk
