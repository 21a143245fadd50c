// The command channel of the real application against the stand-in site: a
// download window showing a page of the site has no channel and leaves the
// main page its own; a site page the user goes back to can call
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

// What a page of the download window can reach of the command channel: nothing.
// The framework's bridge is the main window's only, and a call event made up
// by the page reaches no relay.
TEST(DownloadWindow, ASitePageThereHasNoChannelAndTheMainPageKeepsIts) {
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
  EXPECT_EQ((*shown)["desktop"], false) << shown->dump();
  EXPECT_TRUE((*shown)["mark"].is_null()) << shown->dump();

  auto bridge = site.ask({{"page", kPopupPath}, {"script", "typeof window.__DESKTOP_BRIDGE__"}});
  ASSERT_TRUE(bridge) << site.describe() << app.output();
  EXPECT_EQ((*bridge)["text"], "\"undefined\"") << bridge->dump();
  // A call written the way the bridge writes one, straight to the relay's
  // event: no answer, nothing done.
  auto forged = site.ask(
      {{"page", kPopupPath},
       {"script",
        "new Promise((resolve) => {"
        " document.addEventListener('__desktop_bridge_reply', (e) => resolve(String(e.detail)));"
        " document.dispatchEvent(new CustomEvent('__desktop_bridge_call', { detail: JSON.stringify("
        "{ id: 1, cmd: 'desktop_ui_state', args: { preferences: { locale: 'en' } } }) }));"
        " setTimeout(() => resolve('no answer'), 3000); })"}});
  ASSERT_TRUE(forged) << site.describe() << app.output();
  EXPECT_EQ((*forged)["text"], "\"no answer\"") << forged->dump();

  // The main page still calls as itself.
  auto state = site.ask({{"page", "/"}, {"command", "desktop_control"}, {"args", {{"action", "state"}}}});
  ASSERT_TRUE(state) << site.describe() << app.output();
  EXPECT_EQ((*state)["ok"], true) << state->dump();
  EXPECT_EQ((*state)["text"], kWindowState) << state->dump();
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
