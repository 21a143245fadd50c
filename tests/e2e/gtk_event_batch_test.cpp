// Events to a real WebKitGTK page as batches of plain calls: every event of
// every batch reaches the callback of its own name, in order, and each batch
// says when the page has run it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "framework/app.h"
#include "framework/ipc.h"
#include "platform/gtk/gtk_backend.h"
#include "support/authority.h"
#include "support/map_assets.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;

// The page and its script; the page admits its own scripts only.
const vessmark::testing::MapAssets::Files kPageFiles = {
    {"index.html", {"text/html", R"(<!DOCTYPE html><title>page</title><script src="page.js"></script>)"}},
    {"page.js", {"text/javascript", R"JS(
const B = window.__DESKTOP_BRIDGE__;
const got = [];
const other = [];
const batch = B.registerCallback((e) => got.push(e.payload.n));
const elsewhere = B.registerCallback((e) => other.push(e.payload.n));
// A title holds about a thousand characters: the lists are summed up.
const summary = (list) => ({ count: list.length, sum: list.reduce((a, n) => a + n, 0),
                             ordered: list.every((n, i) => i === 0 || n > list[i - 1]), last: list[list.length - 1] });
window.report = () => { document.title = 'got:' + JSON.stringify({ got: summary(got), other: summary(other) }); };
Promise.all([
  B.invoke('plugin:event|listen', { event: 'test://batch', target: { kind: 'Any' }, handler: batch }),
  B.invoke('plugin:event|listen', { event: 'test://other', target: { kind: 'Any' }, handler: elsewhere }),
]).then(() => { document.title = 'listening'; });
)JS"}}};

// Once both subscriptions resolve, the page titles itself "listening". The test then sends three
// batches of 100 events each, and when the last batch completes it asks the page to report.
TEST(EventBatchOnGtk, EveryEventReachesThePageInOrderAndEachBatchSaysWhenItRan) {
  fw::Context context;
  context.product_name = "Vessmark e2e";
  context.identifier = "app.vessmark.e2e";
  // Admits only the listen command, from local pages.
  context.authority =
      vessmark::testing::admit_local({std::string(fw::kListenCommand)}, {"test", "e2e test grant"});
  context.assets =
      std::make_shared<vessmark::testing::MapAssets>(kPageFiles, "default-src 'self'; script-src 'self'");
  std::string result;
  int answered = 0;
  fw::Builder builder;
  builder.setup([&](fw::App& app) -> Result<void> {
    fw::App handle = app;
    VM_TRY(fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
               .inner_size(400, 300)
               .on_document_title_changed([&, handle](fw::Webview view, const std::string& title) {
                 if (title == "listening") {
                   for (int b = 0; b < 3; ++b) {
                     std::vector<fw::App::PageEvent> events;
                     for (int i = 0; i < 100; ++i) {
                       const int n = b * 100 + i;
                       events.push_back({n % 10 == 9 ? "test://other" : "test://batch", OrderedJson{{"n", n}}.dump()});
                     }
                     (void)handle.emit_batch_to("main", std::move(events), [&, view, b] {
                       ++answered;
                       if (b == 2) (void)view.eval("report()");
                     });
                   }
                 } else if (title.starts_with("got:")) {
                   result = title.substr(4);
                   handle.exit(0);
                 }
               })
               .build());
    (void)app.loop().post_delayed(std::chrono::seconds(60), [handle] { handle.exit(3); });
    return {};
  });
  GtkBackendOptions options;
  // Lets pages of the local origin use the channel.
  options.ipc_origins = {"vessmark://localhost"};
  auto built = builder.build(std::move(context), std::make_unique<GtkBackend>(options));
  ASSERT_TRUE(built.ok()) << built.error().message();
  auto code = built.value().run();
  ASSERT_TRUE(code.ok()) << code.error().message();
  ASSERT_EQ(code.value(), 0) << "no report from the page";
  EXPECT_EQ(answered, 3);
  // Rebuilds the page's summaries. Here `other` holds 9, 19, …, 299, so its count is 30, its sum
  // is 4620 and its last value is 299. `got` takes the remaining 270 numbers, so its sum is 44850
  // − 4620 = 40230 and its last value is 298.
  OrderedJson got = {{"count", 0}, {"sum", 0}, {"ordered", true}, {"last", 0}};
  OrderedJson other = got;
  for (int n = 0; n < 300; ++n) {
    OrderedJson& list = n % 10 == 9 ? other : got;
    list["count"] = list["count"].get<int>() + 1;
    list["sum"] = list["sum"].get<int>() + n;
    list["last"] = n;
  }
  auto parsed = OrderedJson::parse(result);
  EXPECT_EQ(parsed["got"], got);
  EXPECT_EQ(parsed["other"], other);
}

}  // namespace
}  // namespace vessmark::platform::gtk
