// The shell page from the embedded store in a real window: served at the
// local origin with the store's policy (its script runs only when its hash is
// in that policy), its script reaches the application through
// __DESKTOP_BRIDGE__, and the window shows it.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "config/embedded_assets.h"
#include "framework/app.h"
#include "platform/gtk/gtk_backend.h"
#include "screenshot.h"
#include "store_assets.h"
#include "support/authority.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;

// The engine hands the provider the whole request target; the lookup gets
// the path alone ("index.html?state=offline" is the offline shell page).
TEST(ShellPage, StoreAnswersRequestsWithQueryOrFragmentByTheirPath) {
  e2e::StoreAssets assets(config::bundled_assets());
  auto plain = assets.get("/shell.js");
  if (!plain.ok() || plain.value().mime_type != "text/javascript") GTEST_SKIP() << "the store holds no shell page";
  for (std::string_view target : {"/shell.js?v=2", "/shell.js#top", "/shell.js?a=1#b"}) {
    auto found = assets.get(target);
    ASSERT_TRUE(found.ok()) << target;
    EXPECT_EQ(found.value().mime_type, "text/javascript") << target;
    EXPECT_EQ(found.value().bytes, plain.value().bytes) << target;
  }
  auto offline = assets.get("/index.html?state=offline");
  ASSERT_TRUE(offline.ok());
  EXPECT_EQ(offline.value().mime_type, "text/html");
  EXPECT_TRUE(offline.value().content_security_policy.has_value());
}

TEST(ShellPage, ShowsFromTheStoreAndCallsTheApplication) {
  const auto& store = config::bundled_assets();
  auto assets = std::make_shared<e2e::StoreAssets>(store);
  auto page = assets->get("/shell.js");
  if (!page.ok() || page.value().mime_type != "text/javascript") GTEST_SKIP() << "the store holds no shell page";

  fw::Context context;
  context.product_name = "The Vessmark";
  context.identifier = "app.vessmark.e2e";
  context.authority = std::make_shared<vessmark::testing::FnAuthority>(
      [](const fw::AccessRequest& request) { return request.document.local && request.webview_label == "main"; },
      fw::MatchedGrant{"test", "local pages of the main window"});
  context.assets = assets;

  std::mutex mutex;
  std::set<std::string> commands;
  std::string calling_url;
  e2e::Image shot;
  fw::Builder builder;
  builder.invoke_handler([&](fw::Invoke call) {
    {
      std::lock_guard lock(mutex);
      commands.insert(call.command());
      calling_url = call.document().url;
    }
    call.reject("not answered in this test");
    return true;
  });
  builder.setup([&](fw::App& app) -> Result<void> {
    fw::App handle = app;
    fw::WindowDefinition def;
    def.label = "main";
    def.url = fw::WebviewUrl::app("index.html");
    def.title = "The Vessmark";
    def.inner_size = {1280, 850};
    def.position = fw::LogicalPosition{0, 0};
    VM_TRY(fw::WebviewWindowBuilder(app, def)
               .on_page_load([&, handle](fw::Webview, const fw::PageLoad& load) {
                 if (load.kind != fw::PageLoadKind::Finished) return;
                 // Let the page's script run and paint.
                 (void)handle.loop().post_delayed(std::chrono::milliseconds(2500), [&, handle] {
                   shot = e2e::screenshot("gtk_shell_page.png");
                   handle.exit(0);
                 });
               })
               .build());
    (void)app.loop().post_delayed(std::chrono::seconds(90), [handle] { handle.exit(3); });
    return {};
  });
  auto built = builder.build(std::move(context), std::make_unique<GtkBackend>());
  ASSERT_TRUE(built.ok()) << built.error().message();
  fw::App app = built.value();
  auto code = app.run();
  ASSERT_TRUE(code.ok());
  ASSERT_EQ(code.value(), 0);
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(commands.empty()) << "the shell page's script made no call";
    EXPECT_EQ(calling_url, "vessmark://localhost/index.html");
  }
  ASSERT_TRUE(shot.ok());
  EXPECT_FALSE(shot.blank());
}

}  // namespace
}  // namespace vessmark::platform::gtk
