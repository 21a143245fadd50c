// The application's notifications in the real notification-daemon of the
// test session, with the application's desktop entry installed for the
// session's user: the daemon shows the title and the body; a click on the
// notification (its default action) brings the hidden window back on the
// notification's site page.
#include <gtest/gtest.h>

#include <optional>

#include "desktop_components.h"
#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kDaemonApp = "notification-daemon";

std::string reply_text(const std::optional<Json>& reply) {
  if (!reply) return "<no reply>";
  if (!reply->value("ok", false)) return "<error " + reply->value("error", "") + ">";
  return reply->value("text", "");
}

TEST(DesktopNotificationDaemon, ShowsTheNotificationAndItsClickOpensTheSitePage) {
  auto installed = run_command(VESSMARK_E2E_INSTALL_ENTRY, {VESSMARK_E2E_APP}, kShortTimeout);
  ASSERT_EQ(installed.code, 0) << installed.output;
  DesktopProgram daemon(kNotificationDaemon, {}, /*accessible=*/true);
  ASSERT_TRUE(wait_for_bus_name("org.freedesktop.Notifications", kShortTimeout)) << daemon.output();

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_pending_report(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  ASSERT_EQ(reply_text(site.invoke("desktop_social_sync",
                                   {{"account", "u-1"}, {"unread", 1}, {"preferences", {{"closeToTray", true}}}})),
            "null")
      << site.describe();
  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "reply")) << site.describe();
  ASSERT_TRUE(wait_for_no_window(app.pid(), kShortTimeout));

  const Json notify = {{"account", "u-1"},
                       {"id", "n-1"},
                       {"category", "messages"},
                       {"deepLink", "thevessmark://messages/chat-7"},
                       {"english", false}};
  ASSERT_EQ(reply_text(site.invoke("desktop_notify", notify)), "null") << site.describe() << app.output();
  EXPECT_TRUE(windows_of(app.pid()).empty()) << "the notification showed the window by itself";

  // The daemon takes the notification down after a few seconds, the pointer
  // on it or not: title and body are read in one look, and the click follows.
  auto shown = wait_for_accessibles(kDaemonApp, "label", {"The Vessmark", "Tienes un nuevo mensaje privado"},
                                    kShortTimeout);
  ASSERT_TRUE(shown) << "the daemon shows no label with the title and one with the body\n" << daemon.output();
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

}  // namespace
}  // namespace vessmark::e2e
