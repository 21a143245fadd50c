// Navigation decisions, page loads, completions, new windows and titles on the
// headless backend.
#include <mutex>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

// Fixture that opens one main window; its navigation, page-load, completion and title handlers
// append to the vectors below under mutex.
struct NavigationTest : ::testing::Test {
  HeadlessApp h;
  std::mutex mutex;
  std::vector<std::string> asked;      // targets the handler saw
  std::vector<std::string> loads;      // "started URL" / "finished URL"
  std::vector<NavigationCompletion> completions;
  std::vector<std::string> titles;
  // Per-test hook for new-window requests; while it is empty every request is denied.
  std::function<NewWindowResponse(App&, const NewWindowRequest&)> new_window;

  // Builds the main window with the handlers and syncs with the backend. It then clears the
  // records so each test sees only the events it causes, not the first load of index.html.
  void start() {
    Builder b;
    b.setup([this](App& app) -> Result<void> {
      WebviewWindowBuilder builder(app, "main", WebviewUrl::app("index.html"));
      builder.initialization_script("window.__APP_SCRIPT__ = 1;")
          .on_navigation([this](const std::string& url) {
            std::lock_guard lock(mutex);
            asked.push_back(url);
            return url.find("deny") == std::string::npos;
          })
          .on_page_load([this](Webview, const PageLoad& load) {
            std::lock_guard lock(mutex);
            loads.push_back((load.kind == PageLoadKind::Started ? "started " : "finished ") +
                            load.url);
          })
          .on_navigation_completed([this](Webview, const NavigationCompletion& c) {
            std::lock_guard lock(mutex);
            completions.push_back(c);
          })
          .on_document_title_changed([this](Webview, const std::string& title) {
            std::lock_guard lock(mutex);
            titles.push_back(title);
          });
      // The new-window hook receives only the request, so a copy of the App is captured for tests
      // that build a popup.
      App copy = app;
      builder.on_new_window([this, copy](const NewWindowRequest& r) mutable {
        return new_window ? new_window(copy, r) : NewWindowResponse::deny();
      });
      VM_TRY(builder.build());
      return {};
    });
    h.start(std::move(b));
    ASSERT_TRUE(h.backend->sync());
    std::lock_guard lock(mutex);
    asked.clear();
    loads.clear();
    completions.clear();
  }
};

// Builds its own app instead of calling start, so it can observe the very first navigation that
// start would clear.
TEST_F(NavigationTest, FirstLoadPassesTheDecisionAndInjectsScriptsInOrder) {
  Builder b;
  std::vector<std::string> first;
  b.setup(main_window_setup("index.html", [&](WebviewWindowBuilder& wb) {
    wb.initialization_script("app();").on_navigation([&](const std::string& url) {
      first.push_back(url);
      return true;
    });
  }));
  h.start(std::move(b));
  ASSERT_TRUE(h.backend->sync());
  EXPECT_EQ(first, (std::vector<std::string>{"vessmark://localhost/index.html"}));
  auto model = h.backend->webview("main");
  ASSERT_TRUE(model);
  // Two scripts: the framework's own, recognisable by __DESKTOP_BRIDGE__, then the app's script.
  ASSERT_EQ(model->config.initialization_scripts.size(), 2u);
  EXPECT_NE(model->config.initialization_scripts[0].find("__DESKTOP_BRIDGE__"), std::string::npos);
  EXPECT_EQ(model->config.initialization_scripts[1], "app();");
  EXPECT_FALSE(model->config.ipc_relay_script.empty());
  EXPECT_EQ(model->url, "vessmark://localhost/index.html");
  EXPECT_FALSE(model->key.empty());
}

// An allowed load asks the handler once, emits started then finished, and completes with success.
TEST_F(NavigationTest, AllowedNavigationStartsFinishesAndCompletes) {
  start();
  auto out = h.backend->load("main", "https://site.example/a");
  EXPECT_TRUE(out.allowed);
  EXPECT_EQ(out.url, "https://site.example/a");
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://site.example/a"}));
  EXPECT_EQ(loads, (std::vector<std::string>{"started https://site.example/a",
                                             "finished https://site.example/a"}));
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_TRUE(completions[0].success);
}

// A denied target leaves the document at index.html, emits no page load, and completes
// unsuccessfully with the cancel status.
TEST_F(NavigationTest, DeniedNavigationCompletesCancelledWithoutPageLoad) {
  start();
  auto out = h.backend->load("main", "https://deny.example/");
  EXPECT_FALSE(out.allowed);
  EXPECT_EQ(out.url, "vessmark://localhost/index.html");
  std::lock_guard lock(mutex);
  EXPECT_TRUE(loads.empty());
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_FALSE(completions[0].success);
  EXPECT_EQ(completions[0].web_error_status, web_error::kOperationCanceled);
}

// The parse check comes before the handler, so the handler is never asked and no load starts.
TEST_F(NavigationTest, TargetThatIsNotAnAbsoluteUrlIsDeniedWithoutAskingTheHandler) {
  start();
  EXPECT_FALSE(h.backend->load("main", "not a url").allowed);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(loads.empty());
}

struct TargetCase {
  const char* name;
  const char* url;
  bool parses;  // by the URL parser: only then does a handler decide
};

class NavigationTarget : public NavigationTest, public ::testing::WithParamInterface<TargetCase> {};

// A load and a new-window request both reach their handlers exactly when the target parses.
// Schemes such as mailto, javascript and a custom deep-link scheme parse, so they are left to the
// handler.
TEST_P(NavigationTarget, ReachesTheHandlersOnlyWhenItParses) {
  start();
  bool new_window_asked = false;
  new_window = [&](App&, const NewWindowRequest&) {
    new_window_asked = true;
    return NewWindowResponse::deny();
  };
  auto out = h.backend->load("main", GetParam().url);
  (void)h.backend->request_new_window("main", GetParam().url);
  EXPECT_EQ(out.allowed, GetParam().parses);
  EXPECT_EQ(new_window_asked, GetParam().parses);
  std::lock_guard lock(mutex);
  // Only the load consults on_navigation, so a target that parses adds exactly one entry.
  EXPECT_EQ(asked.size(), GetParam().parses ? 1u : 0u);
  if (!GetParam().parses) {
    EXPECT_TRUE(loads.empty());
    ASSERT_EQ(completions.size(), 1u);
    // A target that does not parse still ends in one completion with the cancel status.
    EXPECT_EQ(completions[0].web_error_status, web_error::kOperationCanceled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, NavigationTarget,
    ::testing::Values(TargetCase{"web_page", "https://site.example/a?b#c", true},
                      TargetCase{"deep_link", "thevessmark://social/mensajes", true},
                      TargetCase{"mailto", "mailto:someone@example.com", true},
                      TargetCase{"script_url", "javascript:void(0)", true},
                      TargetCase{"space_in_host", "https://exa mple.com/", false},
                      TargetCase{"no_host", "http://", false},
                      TargetCase{"port_out_of_range", "https://site.example:99999/", false},
                      TargetCase{"unclosed_ipv6", "https://[::1/", false},
                      TargetCase{"bad_ipv4", "http://1.2.3.4.5/", false},
                      TargetCase{"relative", "/index.html", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each redirect hop goes back through on_navigation. The deny on the last hop refuses the whole
// load and gives a single cancelled completion.
TEST_F(NavigationTest, EveryRedirectHopPassesTheDecision) {
  start();
  auto out = h.backend->load_with_redirects("main", "https://site.example/go",
                                            {"https://site.example/b", "https://deny.example/c"});
  EXPECT_FALSE(out.allowed);
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://site.example/go", "https://site.example/b",
                                             "https://deny.example/c"}));
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].web_error_status, web_error::kOperationCanceled);
}

// A load the backend fails after the handler allowed it emits started but no finished. It
// completes with the failure status and keeps the previous URL.
TEST_F(NavigationTest, FailedLoadCompletesWithItsStatusAndKeepsTheDocument) {
  start();
  h.backend->fail_urls_starting_with("https://site.example/", web_error::kHostNameNotResolved);
  auto out = h.backend->load("main", "https://site.example/");
  EXPECT_TRUE(out.allowed);
  EXPECT_EQ(out.url, "vessmark://localhost/index.html");
  std::lock_guard lock(mutex);
  EXPECT_EQ(loads, (std::vector<std::string>{"started https://site.example/"}));
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_FALSE(completions[0].success);
  EXPECT_EQ(completions[0].web_error_status, web_error::kHostNameNotResolved);
}

// A navigate call made by the app is decided by the same handler; here it is denied, so no page
// load follows.
TEST_F(NavigationTest, NavigateFromTheApplicationPassesTheDecisionToo) {
  start();
  ASSERT_TRUE(h.app->get_webview("main")->navigate("https://deny.example/x").ok());
  ASSERT_TRUE(h.backend->sync());
  ASSERT_TRUE(h.backend->sync());
  std::lock_guard lock(mutex);
  EXPECT_EQ(asked, (std::vector<std::string>{"https://deny.example/x"}));
  EXPECT_TRUE(loads.empty());
}

TEST_F(NavigationTest, NewWindowIsRefusedByDefault) {
  start();
  auto answer = h.backend->request_new_window("main", "https://site.example/x");
  EXPECT_FALSE(answer.created_webview_label.has_value());
}

// opener(r) ties the popup to the webview that asked, seen as related_to main. The requested
// position and size carry over to the new window.
TEST_F(NavigationTest, NewWindowCreatedWithTheOpenersContextAndFeatures) {
  start();
  new_window = [](App& app, const NewWindowRequest& r) {
    WebviewWindowBuilder b(app, "popup-1", WebviewUrl::external("about:blank"));
    b.title("The Vessmark").opener(r);
    auto w = b.build();
    return w.ok() ? NewWindowResponse::create(*w) : NewWindowResponse::deny();
  };
  NewWindowFeatures features;
  features.position = LogicalPosition{10, 20};
  features.size = LogicalSize{300, 200};
  auto answer = h.backend->request_new_window("main", "about:blank", features);
  ASSERT_EQ(answer.created_webview_label, "popup-1");
  auto wv = h.backend->webview("popup-1");
  ASSERT_TRUE(wv);
  EXPECT_EQ(wv->config.related_to, "main");
  EXPECT_EQ(wv->config.url, "about:blank");
  auto win = h.backend->window("popup-1");
  ASSERT_TRUE(win);
  EXPECT_EQ(win->config.inner_size, (LogicalSize{300, 200}));
  EXPECT_EQ(win->config.position, (LogicalPosition{10, 20}));
}

// "::" does not parse, so the hook is never called and no webview is created.
TEST_F(NavigationTest, NewWindowForTargetThatDoesNotParseNeverReachesTheHandler) {
  start();
  bool called = false;
  new_window = [&](App&, const NewWindowRequest&) {
    called = true;
    return NewWindowResponse::deny();
  };
  EXPECT_FALSE(h.backend->request_new_window("main", "::").created_webview_label);
  EXPECT_FALSE(called);
}

// Each title change reaches the handler in order, including an empty title.
TEST_F(NavigationTest, DocumentTitleReachesTheHandler) {
  start();
  h.backend->set_document_title("main", "Inicio");
  h.backend->set_document_title("main", "");
  std::lock_guard lock(mutex);
  EXPECT_EQ(titles, (std::vector<std::string>{"Inicio", ""}));
}

// A second build with the label main fails because the label is taken. Next, a backend failure to
// create the webview fails the build with the backend's message and leaves no window named second
// in the app or the backend.
TEST_F(NavigationTest, LabelsAreUniqueAcrossWindowsAndWebviews) {
  start();
  auto again = h.app->loop().call(
      [&] { return WebviewWindowBuilder(*h.app, "main", WebviewUrl::app("x")).build(); });
  EXPECT_FALSE(again.ok());
  h.backend->fail_operation("create_webview", "no engine");
  auto failed = WebviewWindowBuilder(*h.app, "second", WebviewUrl::app("x")).build();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no engine");
  EXPECT_FALSE(h.app->get_window("second").has_value());
  EXPECT_FALSE(h.backend->window("second").has_value());
}

}  // namespace
}  // namespace vessmark::framework::testing
