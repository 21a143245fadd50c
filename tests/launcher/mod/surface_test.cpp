/*
 * Tests the embedded launcher view. The first part covers the pure rules: which URL counts as its
 * page, which rectangle and appearance are valid, and the appearance scripts. The second runs the
 * launcher_surface command on a LauncherApp with a headless backend. Command tests set the main
 * view's page with `show_main`, call the command, and then inspect the backend's recorded
 * webviews, operations and evaluated scripts. The cases fix the order in which refusals are
 * reported, and show that repeated or concurrent shows create the launcher view once.
 */
#include "launcher/mod/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <vector>

#include "launcher_app.h"

namespace vessmark::launcher {
namespace {

using testing::kLauncherPage;
using testing::kShell;
using testing::LauncherApp;
using testing::reply_text;
namespace fw = framework;

// The application's own origin, the only one whose launcher page is trusted.
constexpr const char* kOrigin = "vessmark://localhost";
// The library route, from which the main view may show the launcher surface.
constexpr const char* kLibrary = "https://thevessmark.com/launchers/vessmark-client";

// Builds the command's arguments: a `surface` object holding the seven fields in declared order.
OrderedJson surface(bool visible, double x, double y, double w, double h, const char* locale = "es",
             const char* theme = "dark") {
  return OrderedJson{{"surface",
               {{"visible", visible}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"locale", locale},
                {"theme", theme}}}};
}
// An 800×600 rectangle at the smallest allowed corner, (76, 56), which the cases accept.
OrderedJson good_surface() { return surface(true, 76, 56, 800, 600); }

// ---- the pure rules

struct TrustedCase {
  const char* name;
  const char* url;
  bool trusted;
};

class TrustedLauncherView : public ::testing::TestWithParam<TrustedCase> {};

TEST_P(TrustedLauncherView, OnlyTheEmbeddedPageItself) {
  // The URL must parse, so each case tests the trust rule and not the parser.
  auto parsed = url::parse(GetParam().url);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(is_trusted_launcher_view(*parsed, kOrigin), GetParam().trusted);
  // The navigation policy gives the same answer as the trust check, working from the raw text.
  EXPECT_EQ(launcher_view_navigation_policy(GetParam().url, kOrigin), GetParam().trusted);
}

// Only the exact page URL is trusted. An empty query or fragment, a port, a user or password,
// another path, another host and another scheme are all refused.
INSTANTIATE_TEST_SUITE_P(
    Surface, TrustedLauncherView,
    ::testing::Values(TrustedCase{"page", "vessmark://localhost/launcher/index.html", true},
                    TrustedCase{"bare_query", "vessmark://localhost/launcher/index.html?", false},
                    TrustedCase{"bare_hash", "vessmark://localhost/launcher/index.html#", false},
                    TrustedCase{"query", "vessmark://localhost/launcher/index.html?a=1", false},
                    TrustedCase{"port", "vessmark://localhost:8080/launcher/index.html", false},
                    TrustedCase{"user", "vessmark://ana@localhost/launcher/index.html", false},
                    TrustedCase{"password", "vessmark://:pw@localhost/launcher/index.html", false},
                    TrustedCase{"folder", "vessmark://localhost/launcher/", false},
                    TrustedCase{"shell_page", "vessmark://localhost/index.html", false},
                    TrustedCase{"other_host", "vessmark://example/launcher/index.html", false},
                    TrustedCase{"site", "https://thevessmark.com/launcher/index.html", false},
                    TrustedCase{"http_localhost", "http://localhost/launcher/index.html", false}),
    [](const auto& info) { return info.param.name; });

TEST(TrustedLauncherWebview, UnreadableUrlIsNotTrusted) {
  // An error in place of the URL, or text that does not parse as one, is never trusted. The third
  // line shows the expected page passes.
  EXPECT_FALSE(is_trusted_launcher_webview(Result<std::string>(Error("gone")), kOrigin));
  EXPECT_FALSE(is_trusted_launcher_webview(Result<std::string>(std::string("not a url")), kOrigin));
  EXPECT_TRUE(is_trusted_launcher_webview(Result<std::string>(std::string(kLauncherPage)), kOrigin));
}

struct PlacementCase {
  const char* name;
  // The rectangle in the caller's pixels, before any zoom is applied.
  double x, y, w, h;
  const char* locale;
  const char* theme;
  bool ok;
};

class SurfacePlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SurfacePlacement, FitsTheClientAreaWithTolerance) {
  const auto& c = GetParam();
  Surface s{true, c.x, c.y, c.w, c.h, c.locale, c.theme};
  // The client area for every case is 1280×850.
  EXPECT_EQ(surface_placement_valid(s, 1280, 850), c.ok);
}

// NaN and infinity must be refused in any coordinate.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The corner must be at least (76, 56), and the size at least 200×200. At that corner, width 1206
// (right edge 1282) and height 796 (bottom 852) pass, while 1206.5 and 797 fail, so up to 2 pixels
// past the client area are tolerated. Locales and themes other than the lowercase es, en, dark and
// light are refused.
INSTANTIATE_TEST_SUITE_P(Surface, SurfacePlacement,
                         ::testing::Values(PlacementCase{"at_the_limits", 76, 56, 1206, 796, "es", "dark", true},
                                         PlacementCase{"half_pixel_wide", 76, 56, 1206.5, 796, "es", "dark", false},
                                         PlacementCase{"one_tall", 76, 56, 1206, 797, "es", "dark", false},
                                         PlacementCase{"x_75_99", 75.99, 56, 400, 400, "es", "dark", false},
                                         PlacementCase{"y_55", 76, 55, 400, 400, "es", "dark", false},
                                         PlacementCase{"width_200", 76, 56, 200, 400, "en", "light", true},
                                         PlacementCase{"width_199_9", 76, 56, 199.9, 400, "en", "light", false},
                                         PlacementCase{"height_199", 76, 56, 400, 199, "en", "light", false},
                                         PlacementCase{"nan", kNan, 56, 400, 400, "es", "dark", false},
                                         PlacementCase{"infinite", 76, 56, kInf, 400, "es", "dark", false},
                                         PlacementCase{"upper_locale", 76, 56, 400, 400, "EN", "dark", false},
                                         PlacementCase{"capital_theme", 76, 56, 400, 400, "en", "Dark", false},
                                         PlacementCase{"other_locale", 76, 56, 400, 400, "fr", "dark", false}),
                         [](const auto& info) { return info.param.name; });

TEST(LauncherAppearance, ScriptsCarryTheCompactAppearance) {
  // The appearance goes out as compact JSON, locale first.
  EXPECT_EQ(appearance_json("en", "light"), R"({"locale":"en","theme":"light"})");
  EXPECT_EQ(appearance_init_script("es", "dark"),
            R"(window.__VESSMARK_LAUNCHER_APPEARANCE__ = {"locale":"es","theme":"dark"};)");
  // The update script sets the same global and also dispatches an event, so an already loaded page
  // can react; the init script only sets the global.
  EXPECT_EQ(appearance_update_script("en", "dark"),
            R"(window.__VESSMARK_LAUNCHER_APPEARANCE__ = {"locale":"en","theme":"dark"}; )"
            R"(window.dispatchEvent(new CustomEvent('launcher:appearance',{detail:window.__VESSMARK_LAUNCHER_APPEARANCE__})))");
}

// ---- the command on the running application

class LauncherSurface : public LauncherApp {
 protected:
  // Records the current version before starting, so the command is not refused as not installed.
  void start_installed() {
    put_installed(R"({"vessmark-client": "0.1.0"})");
    start();
  }
  // The launcher view exists once the backend knows a webview with that label.
  bool launcher_exists() { return backend->webview("vessmark-client").has_value(); }
};

TEST_F(LauncherSurface, HidingNeedsNothingElse) {
  start();
  show_main("https://thevessmark.com/social");
  // Hiding answers null before any other check. Not installed, a page off the library route, an
  // empty rectangle and an unknown locale and theme all pass, and no view is created.
  auto reply = call("launcher_surface", surface(false, 0, 0, 0, 0, "xx", "pink"));
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  EXPECT_TRUE(reply.value.is_null());
  EXPECT_FALSE(launcher_exists());
}

TEST_F(LauncherSurface, FirstShowCreatesPlacesStylesAndShowsOnce) {
  start_installed();
  show_main(kLibrary);
  auto reply = call("launcher_surface", surface(true, 76, 56, 1206, 796, "en", "light"));
  ASSERT_TRUE(reply.resolved()) << reply_text(reply);
  ASSERT_TRUE(launcher_exists());
  auto view = *backend->webview("vessmark-client");
  EXPECT_EQ(view.url, kLauncherPage);
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.bounds, (fw::LogicalRect{76, 56, 1206, 796}));
  // True only when the script appears exactly once among the view's initialization scripts.
  auto has_init = [](const platform::headless::WebviewModel& v, const std::string& script) {
    const auto& all = v.config.initialization_scripts;
    return std::count(all.begin(), all.end(), script) == 1;
  };
  EXPECT_TRUE(has_init(view, appearance_init_script("en", "light")));
  auto scripts = backend->evaluated_scripts("vessmark-client");
  ASSERT_FALSE(scripts.empty());
  // The last evaluated script applies the requested appearance to the page already loaded.
  EXPECT_EQ(scripts.back(), appearance_update_script("en", "light"));

  // Keeps the operation name (the text before the first space) of each backend operation on the
  // launcher view.
  std::vector<std::string> ops;
  for (const auto& op : backend->operations())
    if (op.find("vessmark-client") != std::string::npos) ops.push_back(op.substr(0, op.find(' ')));
  // First show order: create, place, install the init script, apply the appearance, and only then
  // show.
  EXPECT_EQ(ops, (std::vector<std::string>{"create_webview", "set_webview_bounds", "set_webview_initialization_scripts",
                                           "evaluate_script", "show_webview"}));

  // A second call places and restyles the same view.
  ASSERT_TRUE(call("launcher_surface", surface(true, 100, 60, 500, 400, "es", "dark")).resolved());
  int created = 0;
  for (const auto& op : backend->operations()) created += op == "create_webview vessmark-client";
  // The second show reused the view instead of creating another.
  EXPECT_EQ(created, 1);
  EXPECT_EQ(backend->webview("vessmark-client")->bounds, (fw::LogicalRect{100, 60, 500, 400}));
  EXPECT_EQ(backend->evaluated_scripts("vessmark-client").back(), appearance_update_script("es", "dark"));
  // A reload of its page starts from the appearance shown last.
  const auto restyled = *backend->webview("vessmark-client");
  EXPECT_TRUE(has_init(restyled, appearance_init_script("es", "dark")));
  EXPECT_FALSE(has_init(restyled, appearance_init_script("en", "light")));
  // The page bridge stays with it.
  EXPECT_EQ(restyled.config.initialization_scripts.size(), view.config.initialization_scripts.size());

  ASSERT_TRUE(call("launcher_surface", surface(false, 0, 0, 0, 0)).resolved());
  // Hiding keeps the view and only makes it invisible.
  EXPECT_FALSE(backend->webview("vessmark-client")->visible);
}

TEST_F(LauncherSurface, HideWorksWhileNotInstalledFromAnySitePage) {
  start_installed();
  show_main(kLibrary);
  ASSERT_TRUE(call("launcher_surface", good_surface()).resolved());
  {
    // Holds `installed_mutex` while the `_locked` setter clears the version. The lock is released
    // at the closing brace, before the next command.
    std::lock_guard lock(state().installed_mutex());
    state().set_installed_version_locked(std::nullopt);
  }
  show_main("https://thevessmark.com/tienda");
  // With no install and a page off the route, hiding still succeeds and hides the existing view.
  ASSERT_TRUE(call("launcher_surface", surface(false, 0, 0, 0, 0)).resolved());
  EXPECT_FALSE(backend->webview("vessmark-client")->visible);
}

TEST_F(LauncherSurface, RefusalsComeInOrder) {
  start();
  show_main("https://thevessmark.com/tienda");
  // Not installed comes before the route and the rectangle.
  EXPECT_EQ(reply_text(call("launcher_surface", surface(true, 0, 0, 1, 1))), "Launcher not installed");
  stop();
}

TEST_F(LauncherSurface, RouteAndPlacementTable) {
  start_installed();
  struct Case {
    const char* page;
    OrderedJson args;
    const char* error;  // nullptr: shown
  } cases[] = {
      {"https://thevessmark.com/tienda", surface(true, 0, 0, 1, 1), "Launcher surface requires its library route"},
      {"https://thevessmark.com/launchers/vessmark-client?tab=1#top", good_surface(), nullptr},
      {"https://thevessmark.com/launchers/vessmark-client/", good_surface(), "Launcher surface requires its library route"},
      {"https://thevessmark.com/en/launchers/vessmark-client", good_surface(), nullptr},
      {"https://thevessmark.com/index.html", good_surface(), "Launcher surface requires its library route"},
      {kShell, good_surface(), nullptr},
      // An outside page that the main window opens (a sign-in page).
      {"https://github.com/login/oauth/authorize", good_surface(), "Desktop command not allowed from this document"},
      {kLibrary, surface(true, 76, 56, 1206, 796), nullptr},
      {kLibrary, surface(true, 76, 56, 1206.5, 796), "Invalid launcher surface bounds"},
      {kLibrary, surface(true, 75.99, 56, 400, 400), "Invalid launcher surface bounds"},
      {kLibrary, surface(true, 76, 56, 199.9, 400), "Invalid launcher surface bounds"},
      {kLibrary, surface(true, 76, 56, 400, 400, "EN"), "Invalid launcher surface bounds"},
      {kLibrary, surface(true, 76, 56, 400, 400, "es", "Dark"), "Invalid launcher surface bounds"},
  };
  for (const auto& c : cases) {
    // Each case sets its own main page before calling, so the cases do not depend on each other.
    show_main(c.page);
    auto reply = call("launcher_surface", c.args);
    if (c.error == nullptr) {
      EXPECT_TRUE(reply.resolved()) << c.page << ": " << reply_text(reply);
    } else {
      EXPECT_TRUE(reply.rejected()) << c.page;
      EXPECT_EQ(reply_text(reply), c.error) << c.page;
    }
  }
}

TEST_F(LauncherSurface, ClientAreaIsInLogicalPixels) {
  start_installed();
  // A scale factor of 2 leaves the limits in logical pixels: 76 + 1206 = 1282 passes, while 1207
  // (right edge 1283) fails.
  backend->set_scale_factor("main", 2.0);
  show_main(kLibrary);
  EXPECT_TRUE(call("launcher_surface", surface(true, 76, 56, 1206, 796)).resolved());
  EXPECT_TRUE(call("launcher_surface", surface(true, 76, 56, 1207, 796)).rejected());
}

// The desktop's text scale zooms the calling page: its CSS pixels are
// checked against the client area in those pixels and placed in the window's.
TEST_F(LauncherSurface, PageZoomConvertsTheRectangle) {
  start_installed();
  backend->set_page_zoom("main", 1.25);
  show_main(kLibrary);
  // 1280 × 850 logical pixels are 1024 × 680 CSS pixels.
  ASSERT_TRUE(call("launcher_surface", surface(true, 232, 84, 792, 596)).resolved());
  EXPECT_EQ(backend->webview("vessmark-client")->bounds, (fw::LogicalRect{290, 105, 990, 745}));
  // 232 + 795 = 1027 runs 3 CSS pixels past 1024, beyond the tolerance.
  auto wider = call("launcher_surface", surface(true, 232, 84, 795, 596));
  EXPECT_TRUE(wider.rejected());
  EXPECT_EQ(reply_text(wider), "Invalid launcher surface bounds");
  // The smallest edges stay the page's own.
  EXPECT_TRUE(call("launcher_surface", surface(true, 76, 56, 200, 200)).resolved());
  EXPECT_EQ(backend->webview("vessmark-client")->bounds, (fw::LogicalRect{95, 70, 250, 250}));

  backend->set_page_zoom("main", 0.8);
  // At zoom 0.8 the client area is 1600×1062.5 CSS pixels. 76 + 1524 = 1600 and 56 + 1006 = 1062
  // pass; 1527 gives a right edge of 1603 and fails.
  EXPECT_TRUE(call("launcher_surface", surface(true, 76, 56, 1524, 1006)).resolved());
  EXPECT_TRUE(call("launcher_surface", surface(true, 76, 56, 1527, 1006)).rejected());
}

TEST_F(LauncherSurface, DecodingTable) {
  start_installed();
  show_main(kLibrary);
  struct Case {
    const char* name;
    OrderedJson args;
    const char* reply;  // nullptr: accepted
  } cases[] = {
      {"array_seven", OrderedJson{{"surface", OrderedJson::array({true, 76, 56, 400, 400, "es", "dark"})}}, nullptr},
      {"integers_and_fractions", OrderedJson{{"surface", OrderedJson::array({true, 76.5, 56, 400, 400.25, "es", "dark"})}}, nullptr},
      {"array_six", OrderedJson{{"surface", OrderedJson::array({true, 76, 56, 400, 400, "es"})}},
       "invalid args `surface` for command `launcher_surface`: invalid length 6, expected struct Surface with 7 elements"},
      {"array_eight", OrderedJson{{"surface", OrderedJson::array({true, 76, 56, 400, 400, "es", "dark", 1})}},
       "invalid args `surface` for command `launcher_surface`: invalid length 8, expected fewer elements in array"},
      {"eighth_key",
       OrderedJson{{"surface", {{"visible", true}, {"x", 76}, {"y", 56}, {"width", 400}, {"height", 400}, {"locale", "es"},
                         {"theme", "dark"}, {"z", 1}}}},
       "invalid args `surface` for command `launcher_surface`: unknown field `z`, expected one of `visible`, `x`, "
       "`y`, `width`, `height`, `locale`, `theme`"},
      {"missing_theme",
       OrderedJson{{"surface", {{"visible", true}, {"x", 76}, {"y", 56}, {"width", 400}, {"height", 400}, {"locale", "es"}}}},
       "invalid args `surface` for command `launcher_surface`: missing field `theme`"},
      {"string", OrderedJson{{"surface", "show"}},
       "invalid args `surface` for command `launcher_surface`: invalid type: string \"show\", expected struct Surface"},
      {"no_surface", OrderedJson::object(),
       "invalid args `surface` for command `launcher_surface`: command launcher_surface missing required key surface"},
  };
  // Every failure names the argument and the command ahead of the decoder's message.
  for (const auto& c : cases) {
    auto reply = call("launcher_surface", c.args);
    if (c.reply == nullptr) {
      EXPECT_TRUE(reply.resolved()) << c.name << ": " << reply_text(reply);
    } else {
      EXPECT_EQ(reply_text(reply), c.reply) << c.name;
    }
  }
}

TEST_F(LauncherSurface, MalformedArgumentIsReportedBeforeTheDocumentCheck) {
  start_installed();
  show_main("https://github.com/login/oauth/authorize");
  // Even from an outside page, an argument that cannot be decoded is reported first.
  EXPECT_EQ(reply_text(call("launcher_surface", OrderedJson{{"surface", 5}})),
            "invalid args `surface` for command `launcher_surface`: invalid type: integer `5`, expected struct Surface");
  // With a well-formed argument, the same page gets the document refusal.
  EXPECT_EQ(reply_text(call("launcher_surface", good_surface())), "Desktop command not allowed from this document");
}

TEST_F(LauncherSurface, OnlyTheMainViewMayCall) {
  start_installed();
  show_main(kLibrary);
  ASSERT_TRUE(call("launcher_surface", good_surface()).resolved());
  // A call from the launcher view itself is refused, even when its arguments are valid.
  EXPECT_EQ(reply_text(call("launcher_surface", good_surface(), "vessmark-client")), "Desktop command requires main view");
}

TEST_F(LauncherSurface, FailedWindowQueryAnswersItsTextAndCreatesNothing) {
  start_installed();
  show_main(kLibrary);
  // Each failing window query answers with that query's own error text.
  for (const char* query : {"window_inner_size", "window_scale_factor"}) {
    backend->fail_operation(query, std::string(query) + " failed");
    EXPECT_EQ(reply_text(call("launcher_surface", good_surface())), std::string(query) + " failed");
    backend->clear_operation_failure(query);
  }
  // Neither failure left a view behind.
  EXPECT_FALSE(launcher_exists());
  // Once the view exists, a failing creation no longer matters.
  ASSERT_TRUE(call("launcher_surface", good_surface()).resolved());
  // With the view already present, showing again does not create it, so a failing creation is
  // never reached.
  backend->fail_operation("create_webview", "cannot create");
  EXPECT_TRUE(call("launcher_surface", good_surface()).resolved());
}

TEST_F(LauncherSurface, FailedCreationIsRetriedByTheNextShow) {
  start_installed();
  show_main(kLibrary);
  backend->fail_operation("create_webview", "cannot create");
  // The creation error is passed back as the reply text, and no view is kept.
  EXPECT_EQ(reply_text(call("launcher_surface", good_surface())), "cannot create");
  EXPECT_FALSE(launcher_exists());
  backend->clear_operation_failure("create_webview");
  // Once creation works again, the next show creates the view.
  EXPECT_TRUE(call("launcher_surface", good_surface()).resolved());
  EXPECT_TRUE(launcher_exists());
}

TEST_F(LauncherSurface, LauncherViewStaysOnItsPageAndOpensNoWindows) {
  start_installed();
  show_main(kLibrary);
  ASSERT_TRUE(call("launcher_surface", good_surface()).resolved());
  // The launcher view may not load the site or even its own page with a query added, and it stays
  // on its page.
  EXPECT_FALSE(backend->load("vessmark-client", "https://thevessmark.com/").allowed);
  EXPECT_FALSE(backend->load("vessmark-client", "vessmark://localhost/launcher/index.html?x").allowed);
  EXPECT_EQ(backend->webview("vessmark-client")->url, kLauncherPage);
  // A request for a new window creates no webview and opens nothing outside the application.
  auto answer = backend->request_new_window("vessmark-client", "https://thevessmark.com/");
  EXPECT_FALSE(answer.created_webview_label.has_value());
  EXPECT_TRUE(backend->opened_urls().empty());
}

TEST_F(LauncherSurface, ShowsCloseTogetherMakeOneView) {
  start_installed();
  show_main(kLibrary);
  // The calls arrive while the loop is busy, and run side by side from there.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Blocks the event loop until `release` is set, so all twelve invocations queue up behind this
  // task.
  ASSERT_TRUE(backend->post([released] { released.wait(); }));
  std::vector<std::shared_future<platform::headless::PageReply>> calls;
  for (int i = 0; i < 12; ++i)
    calls.push_back(backend->invoke_async("main", "launcher_surface", surface(true, 76 + i, 56, 800, 600)));
  // Set before waiting on any reply, since the replies can complete only once the loop is free.
  release.set_value();
  for (auto& reply : calls) EXPECT_TRUE(reply.get().resolved()) << reply_text(reply.get());
  int created = 0;
  for (const auto& op : backend->operations()) created += op == "create_webview vessmark-client";
  // Twelve shows arriving together created the view only once.
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(backend->webview("vessmark-client")->visible);
}

}  // namespace
}  // namespace vessmark::launcher
