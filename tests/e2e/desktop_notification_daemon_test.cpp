// The application's notifications in the real notification-daemon of the
// test session, with the application's desktop entry installed for the
// session's user: the daemon shows the title and the body; a click on the
// notification (its default action) brings the hidden window back on the
// notification's site page; after the application quit, the click starts it
// on that page.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "desktop_components.h"
#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kDaemonApp = "notification-daemon";

const Json kNotify = {{"account", "u-1"},
                      {"id", "n-1"},
                      {"category", "messages"},
                      {"deepLink", "thevessmark://messages/chat-7"},
                      {"english", false}};

// The application's desktop entry installed, notification-daemon on the
// session bus and the stand-in site serving.
class DesktopNotificationDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    auto installed = run_command(VESSMARK_E2E_INSTALL_ENTRY, {VESSMARK_E2E_APP}, kShortTimeout);
    ASSERT_EQ(installed.code, 0) << installed.output;
    daemon.emplace(kNotificationDaemon, std::vector<std::string>{}, /*accessible=*/true);
    ASSERT_TRUE(wait_for_bus_name("org.freedesktop.Notifications", kShortTimeout)) << daemon->output();
    ASSERT_TRUE(site.start()) << site.describe();
  }

  // Once `app` shows the site, account u-1 signs in with close to tray as given.
  void sign_in(RunningApp& app, bool close_to_tray) {
    ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
    ASSERT_EQ(reply_text(site.invoke("desktop_social_sync", {{"account", "u-1"},
                                                              {"unread", 1},
                                                              {"preferences", {{"closeToTray", close_to_tray}}}})),
              "null")
        << site.describe();
  }

  std::optional<DesktopProgram> daemon;
  StandInSite site;
};

TEST_F(DesktopNotificationDaemon, ShowsTheNotificationAndItsClickOpensTheSitePage) {
  RunningApp app({});
  ASSERT_NO_FATAL_FAILURE(sign_in(app, /*close_to_tray=*/true));
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_no_window(app.pid(), kShortTimeout));

  ASSERT_EQ(reply_text(site.invoke("desktop_notify", kNotify)), "null") << site.describe() << app.output();
  EXPECT_TRUE(windows_of(app.pid()).empty()) << "the notification showed the window by itself";

  // The daemon takes the notification down after a few seconds, the pointer
  // on it or not: title and body are read in one look, and the click follows.
  auto shown = wait_for_accessibles(kDaemonApp, "label", {"The Vessmark", "Tienes un nuevo mensaje privado"},
                                    kShortTimeout);
  ASSERT_TRUE(shown) << "the daemon shows no label with the title and one with the body\n" << daemon->output();
  const Accessible body = (*shown)[1];
  screenshot("notification-daemon.png");

  // A click on the notification's text is its default action.
  std::size_t from = site.mark();
  ASSERT_TRUE(click_button_at(body.box.x + body.box.width / 2, body.box.y + body.box.height / 2, 1));
  const std::string chat = site_url("/social/mensajes?chat=chat%2D7");
  auto arrived = site.wait_for(is_pending_report(chat), kLoadTimeout, from);
  EXPECT_TRUE(arrived) << site.describe() << app.output();
  EXPECT_TRUE(wait_for_window(app.pid(), kShortTimeout)) << "the click left the window hidden";
}

// Processes of the application's program in this test's session (its bus):
// the notification relays (`relays`) or the others.
std::vector<pid_t> application_processes(bool relays = false) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string session = std::string("DBUS_SESSION_BUS_ADDRESS=") + (bus != nullptr ? bus : "") + '\0';
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code link_error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_error);
    if (link_error || exe != std::filesystem::path(VESSMARK_E2E_APP)) continue;
    const bool relay =
        read_text_file((entry.path() / "cmdline").string()).find("--notification-relay") != std::string::npos;
    if (relay != relays) continue;
    if (read_text_file((entry.path() / "environ").string()).find(session) == std::string::npos) continue;
    out.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return out;
}

TEST_F(DesktopNotificationDaemon, AClickAfterTheApplicationQuitStartsItOnTheNotificationsPage) {
  std::optional<RunningApp> app(std::in_place, std::vector<std::string>{});
  ASSERT_NO_FATAL_FAILURE(sign_in(*app, /*close_to_tray=*/false));
  ASSERT_EQ(reply_text(site.invoke("desktop_notify", kNotify)), "null") << site.describe() << app->output();

  // Closing the window (close to tray is off) quits the application; its
  // notification stays on screen.
  site.post("desktop_control", {{"action", "close"}});
  ASSERT_EQ(app->wait_exit(kShortTimeout), 0) << app->output();
  const std::string output = app->output();
  app.reset();
  ASSERT_TRUE(application_processes().empty());
  ASSERT_EQ(application_processes(true).size(), 1u) << "no notification relay outlived the application";

  auto shown = wait_for_accessibles(kDaemonApp, "label", {"The Vessmark", "Tienes un nuevo mensaje privado"},
                                    kShortTimeout);
  ASSERT_TRUE(shown) << "the notification is gone with the application\n" << daemon->output() << output;
  const Accessible body = (*shown)[1];
  std::size_t from = site.mark();
  ASSERT_TRUE(click_button_at(body.box.x + body.box.width / 2, body.box.y + body.box.height / 2, 1));
  const std::string chat = site_url("/social/mensajes?chat=chat%2D7");
  auto arrived = site.wait_for(is_pending_report(chat), kLoadTimeout, from);
  EXPECT_TRUE(arrived) << "the click started nothing on the notification's page\n" << site.describe() << output;
  screenshot("notification-click-after-quit.png");

  // The relay that outlived the application ends with its last notification.
  const auto deadline = std::chrono::steady_clock::now() + kShortTimeout;
  while (!application_processes(true).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(application_processes(true).empty()) << "the relay stayed after its last notification";
  // The application the click started is no child of this test.
  const auto started = application_processes();
  EXPECT_EQ(started.size(), 1u);
  for (pid_t pid : started) ::kill(pid, SIGTERM);
}

}  // namespace
}  // namespace vessmark::e2e
