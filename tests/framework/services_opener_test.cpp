/*
 * Tests the Opener service on the headless backend. Each test builds an app whose only service is
 * Opener, plus a main window with its own initialization script. Tests then call Opener::open_url
 * directly or invoke the page command through the backend, and check the backend's recorded URLs,
 * the window's script order and the command replies.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/services/opener.h"
#include "headless_app.h"

namespace vessmark::framework::services {
namespace {

using testing::FnAuthority;
using testing::HeadlessApp;
using testing::main_window_setup;

class OpenerService : public ::testing::Test {
 protected:
  // A given authority is placed in the context, so the access check for page commands goes through
  // it.
  void start(std::shared_ptr<CommandAuthority> authority = nullptr) {
    Builder builder;
    builder.service(std::make_unique<Opener>())
        .setup(main_window_setup("index.html", [](WebviewWindowBuilder& b) {
          b.initialization_script("window.own = 1;");
        }));
    Context context;
    context.identifier = "org.example.opener";
    context.authority = std::move(authority);
    harness_.start(std::move(builder), std::move(context));
  }
  HeadlessApp harness_;
};

TEST_F(OpenerService, OpensTheSerializedUrlThroughTheBackend) {
  start();
  struct Case {
    const char* given;
    const char* opened;
  };
  // The expected strings show the URL normalized before it reaches the backend: the host is
  // lower-cased and spaces are percent-encoded (for example "a b" becomes "a%20b"), while the
  // quote, semicolon and tilde pass unchanged.
  const Case cases[] = {
      {"https://EXAMPLE.org/a b?q=1", "https://example.org/a%20b?q=1"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"https://example.org/'; rm -rf ~", "https://example.org/';%20rm%20-rf%20~"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    auto r = Opener::open_url(*harness_.app, c.given);
    EXPECT_TRUE(r.ok()) << c.given;
    expected.push_back(c.opened);
  }
  // Comparing the whole list checks the order, and that each call opened exactly one URL.
  EXPECT_EQ(harness_.backend->opened_urls(), expected);
}

TEST_F(OpenerService, UnparsableUrlAndBackendFailureAreErrors) {
  start();
  EXPECT_FALSE(Opener::open_url(*harness_.app, "not a url").ok());
  // The failure is injected only after the unparsable URL was tried, so that first refusal comes
  // from parsing and not from the backend.
  harness_.backend->fail_operation("open_url", "no handler");
  auto failed = Opener::open_url(*harness_.app, "https://example.org/");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "no handler");
  EXPECT_TRUE(harness_.backend->opened_urls().empty());
}

TEST_F(OpenerService, ClickScriptRunsAfterTheBridgeAndBeforeTheWebviewsOwnScripts) {
  start();
  auto view = harness_.backend->webview("main");
  ASSERT_TRUE(view.has_value());
  const auto& scripts = view->config.initialization_scripts;
  // Three scripts: the one at index 0 is not the opener's, the click script comes next, and the
  // window's own script comes last.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[1], opener_click_script());
  EXPECT_EQ(scripts[2], "window.own = 1;");
}

TEST_F(OpenerService, PageCallWithoutAGrantIsRefusedAndOpensNothing) {
  start(std::make_shared<FnAuthority>(
      [](const AccessRequest& r) { return r.command != kOpenUrlCommand; }));
  auto reply = harness_.backend->invoke("main", std::string(kOpenUrlCommand),
                                        {{"url", "https://example.org/"}});
  ASSERT_TRUE(reply.rejected());
  EXPECT_EQ(reply.value, "Command plugin:opener|open_url not allowed by ACL");
  EXPECT_TRUE(harness_.backend->opened_urls().empty());
}

TEST_F(OpenerService, AdmittedPageCallOpensOnlyOutsideSchemes) {
  start();
  struct Case {
    OrderedJson args;
    bool opened;
  };
  // Only the https and tel links open; javascript, file and the app's own scheme are refused, as
  // are a url that is not a string and a missing url.
  const Case cases[] = {
      {{{"url", "https://example.org/x"}}, true},
      {{{"url", "tel:+34600000000"}}, true},
      {{{"url", "javascript:alert(1)"}}, false},
      {{{"url", "file:///etc/passwd"}}, false},
      {{{"url", "thevessmark://user/a"}}, false},
      {{{"url", 5}}, false},
      {OrderedJson::object(), false},
  };
  std::size_t opened = 0;
  for (const auto& c : cases) {
    auto reply = harness_.backend->invoke("main", std::string(kOpenUrlCommand), c.args);
    EXPECT_EQ(reply.resolved(), c.opened) << c.args.dump();
    if (c.opened) ++opened;
    // Checking the count after each case pins down which invocation opened something, not just the
    // total.
    EXPECT_EQ(harness_.backend->opened_urls().size(), opened) << c.args.dump();
  }
}

}  // namespace
}  // namespace vessmark::framework::services
