// The command channel of the real application against the stand-in site: a
// download window showing a page of the site can call no command and leaves
// the main page its channel; a site page the user goes back to can call
// commands again.
#include <gtest/gtest.h>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

constexpr const char* kPopupPath = "/any-site-page";
constexpr const char* kWindowState = R"({"maximized":false,"customChrome":false,"fullscreen":false})";

std::function<bool(const Json&)> is_pageshow_at(const std::string& url) {
  return [url](const Json& r) {
    return r.value("type", "") == "report" && r.value("kind", "") == "pageshow" && r.value("url", "") == url;
  };
}

// Calls made from the page of the download window through the framework's
// bridge, which every window's pages have. One application start serves
// them all.
struct PopupCall {
  const char* name;
  const char* command;
  Json args;
};

TEST(DownloadWindow, ASitePageThereCallsNothingAndTheMainPageKeepsItsChannel) {
  const PopupCall calls[] = {
      {"maximize", "desktop_control", {{"action", "toggle_maximize"}}},
      {"ui state", "desktop_ui_state", {{"preferences", {{"locale", "en"}}}}},
      {"social sync", "desktop_social_sync", {{"unread", 42}}},
      {"pending navigation", "take_pending_navigation", Json::object()},
  };
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();

  std::size_t from = site.mark();
  auto opened = site.ask({{"page", "/"}, {"action", "open_download_window"}, {"args", {{"url", site_url(kPopupPath)}}}});
  ASSERT_TRUE(opened) << site.describe();
  ASSERT_EQ((*opened)["text"], "true") << opened->dump();
  auto shown = site.wait_for(is_page_at(site_url(kPopupPath)), kLoadTimeout, from);
  ASSERT_TRUE(shown) << site.describe() << app.output();
  // The page bridge of the site is the main window's only.
  EXPECT_EQ((*shown)["desktop"], false) << shown->dump();
  EXPECT_TRUE((*shown)["mark"].is_null()) << shown->dump();

  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    auto refused = site.ask({{"page", kPopupPath}, {"via", "bridge"}, {"command", c.command}, {"args", c.args}});
    ASSERT_TRUE(refused) << site.describe() << app.output();
    EXPECT_EQ((*refused)["ok"], false) << refused->dump();
    EXPECT_EQ((*refused)["error"], std::string("Command ") + c.command + " not allowed by ACL") << refused->dump();
    // The main page still calls as itself, and nothing of the refused call
    // happened.
    auto state = site.ask({{"page", "/"}, {"command", "desktop_control"}, {"args", {{"action", "state"}}}});
    ASSERT_TRUE(state) << site.describe() << app.output();
    EXPECT_EQ((*state)["ok"], true) << state->dump();
    EXPECT_EQ((*state)["text"], kWindowState) << state->dump();
  }
  EXPECT_EQ(read_text_file(app_config_file("ui-state.json")), "");
}

// The pages here may be kept in the engine's back/forward cache.
TEST(BackForward, TheSitePageGoneBackToCallsCommands) {
  const std::string first = "/cacheable/a", second = "/cacheable/b";
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();

  std::size_t from = site.mark();
  ASSERT_TRUE(site.ask({{"page", "/"}, {"action", "navigate"}, {"args", {{"url", site_url(first)}}}}));
  ASSERT_TRUE(site.wait_for(is_page_at(site_url(first)), kLoadTimeout, from)) << site.describe() << app.output();
  ASSERT_TRUE(site.ask({{"page", first}, {"action", "navigate"}, {"args", {{"url", site_url(second)}}}}));
  ASSERT_TRUE(site.wait_for(is_page_at(site_url(second)), kLoadTimeout, from)) << site.describe() << app.output();

  from = site.mark();
  ASSERT_TRUE(site.ask({{"page", second}, {"action", "back"}}));
  auto shown = site.wait_for(is_pageshow_at(site_url(first)), kLoadTimeout, from);
  ASSERT_TRUE(shown) << site.describe() << app.output();
  auto state = site.ask({{"page", first}, {"command", "desktop_control"}, {"args", {{"action", "state"}}}});
  ASSERT_TRUE(state) << site.describe() << app.output();
  EXPECT_EQ((*state)["ok"], true) << state->dump() << " after " << shown->dump();
  EXPECT_EQ((*state)["text"], kWindowState) << state->dump();
}

}  // namespace
}  // namespace vessmark::e2e
