// The application itself under Xvfb against the stand-in site: it opens on
// the shell page and moves to the site, and the site page drives the window
// through desktop_control.
#include <gtest/gtest.h>

#include <thread>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr Rgb kShellCanvas{0x09, 0x09, 0x0B};
constexpr Rgb kSiteBackground{0x2E, 0x8B, 0x57};
constexpr const char* kShellTitle = "The Vessmark";
constexpr const char* kHomeTitle = "Stand-in site /";

long area_of(const WindowRect& rect) { return static_cast<long>(rect.width) * rect.height; }

TEST(DesktopShell, OpensOnTheShellPageAndMovesToTheSite) {
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  // The site answers only once the shell page has been seen waiting for it.
  site.hold();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();

  ASSERT_TRUE(site.wait_for(is_request_for("/"), kLoadTimeout))
      << "the shell page never asked for the site\n" << site.describe() << app.output();
  auto window = wait_for_window(app.pid(), kShortTimeout);
  ASSERT_TRUE(window) << app.output();
  EXPECT_EQ(window_title(*window), kShellTitle);
  auto rect = window_rect(*window);
  ASSERT_TRUE(rect);
  Image connecting = screenshot_when(
      "desktop_connecting.png",
      [&](const Image& shot) { return find_colour(shot, *rect, kShellCanvas).count > area_of(*rect) / 5; },
      kShortTimeout);
  ASSERT_TRUE(connecting.ok());
  EXPECT_GT(find_colour(connecting, *rect, kShellCanvas).count, area_of(*rect) / 5)
      << "the window does not show the shell page: " << connecting.path();
  EXPECT_EQ(find_colour(connecting, *rect, kSiteBackground).count, 0) << connecting.path();

  site.release();
  auto page = site.wait_for(is_page_at(site_url("/")), kLoadTimeout);
  ASSERT_TRUE(page) << site.describe() << app.output();
  // The page bridge runs in the site's document.
  EXPECT_EQ((*page)["desktop"], true);
  EXPECT_EQ((*page)["version"], "0.4.4");
  ASSERT_TRUE((*page)["runtime"].is_string());
  EXPECT_FALSE((*page)["runtime"].get<std::string>().empty());
  EXPECT_EQ((*page)["mark"], (*page)["runtime"]);

  EXPECT_TRUE(wait_for_title(*window, kHomeTitle, kShortTimeout)) << window_title(*window);
  rect = window_rect(*window);
  ASSERT_TRUE(rect);
  Image on_site = screenshot_when(
      "desktop_site.png",
      [&](const Image& shot) { return find_colour(shot, *rect, kSiteBackground).count > area_of(*rect) / 2; },
      kShortTimeout);
  ASSERT_TRUE(on_site.ok());
  EXPECT_GT(find_colour(on_site, *rect, kSiteBackground).count, area_of(*rect) / 2)
      << "the window does not show the site: " << on_site.path();
}

// One desktop_control call from the site page after another, on one window:
// each reply is the window's state after the action.
struct ControlStep {
  const char* name;
  Json action;
  bool ok;
  // The reply's JSON text, or a part of the error text.
  std::string expected;
  // Whether X then sees the window decorated; unset: not looked at.
  std::optional<bool> decorated;
};

TEST(DesktopShell, SitePageControlsTheWindow) {
  const std::string all_false = R"({"maximized":false,"customChrome":false,"fullscreen":false})";
  const std::string custom = R"({"maximized":false,"customChrome":true,"fullscreen":false})";
  const std::string invalid = "invalid args `action` for command `desktop_control`";
  const std::vector<ControlStep> steps = {
      {"state at first", "state", true, all_false, true},
      {"custom chrome", "enable_custom_chrome", true, custom, false},
      {"state shows custom chrome", "state", true, custom, false},
      {"object form of an action", Json{{"state", nullptr}}, true, custom, false},
      {"native chrome again", "restore_native_chrome", true, all_false, true},
      {"leaving fullscreen while not fullscreen", "exit_fullscreen", true, all_false, true},
      {"name in another case", "State", false, invalid, std::nullopt},
      {"object with a value", Json{{"close", true}}, false, invalid, std::nullopt},
      {"empty object", Json::object(), false, invalid, std::nullopt},
      {"state after refusals", "state", true, all_false, true},
  };

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  auto window = wait_for_window(app.pid(), kShortTimeout);
  ASSERT_TRUE(window);

  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto reply = site.invoke("desktop_control", {{"action", step.action}});
    ASSERT_TRUE(reply) << site.describe() << app.output();
    ASSERT_EQ((*reply)["ok"], step.ok) << reply->dump();
    if (step.ok) {
      EXPECT_EQ((*reply)["text"], step.expected);
    } else {
      EXPECT_NE((*reply)["error"].get<std::string>().find(step.expected), std::string::npos) << reply->dump();
    }
    if (step.decorated) {
      EXPECT_EQ(x_decorated(*window), step.decorated);
    }
  }
}

}  // namespace
}  // namespace vessmark::e2e
