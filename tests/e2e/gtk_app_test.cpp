// The framework on the GTK backend, end to end: a window on a page of the
// local origin calls commands through __DESKTOP_BRIDGE__, a refused command
// rejects with the ACL text, child frames get only their parent's trust, an
// event emitted to the webview reaches the page's listener, a denied
// navigation stays put, and the window is shown on the display; texts of
// every kind and size cross the channel both ways unchanged.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "framework/app.h"
#include "framework/ipc.h"
#include "platform/gtk/gtk_backend.h"
#include "screenshot.h"
#include "support/authority.h"
#include "support/map_assets.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;

// The pages' policy: scripts of the local origin, frames of it and data: URLs.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; frame-src 'self' data:";

// Admits the test commands and the event subscription from the local pages of
// the window "main"; everything else is refused.
std::shared_ptr<fw::CommandAuthority> test_authority() {
  static const std::set<std::string, std::less<>> allowed = {"test_echo", "test_emit", "test_text",
                                                             std::string(fw::kListenCommand),
                                                             std::string(fw::kUnlistenCommand)};
  return std::make_shared<vessmark::testing::FnAuthority>(
      [](const fw::AccessRequest& request) {
        return request.document.local && request.window_label == "main" && allowed.contains(request.command);
      },
      fw::MatchedGrant{"test", "e2e test grant"});
}

// The test application's context, serving `assets` with the pages' policy.
fw::Context test_context(std::shared_ptr<vessmark::testing::MapAssets> assets) {
  assets->policy = kPagePolicy;
  fw::Context context;
  context.product_name = "Vessmark e2e";
  context.identifier = "app.vessmark.e2e";
  context.authority = test_authority();
  context.assets = std::move(assets);
  return context;
}

// Builds the application on the GTK backend (the channel on the local
// origin) and runs it: its exit code (3 when it has not ended within 90 s), or
// the failure to build or run it.
Result<int> run_on_gtk(fw::Builder& builder, fw::Context context) {
  GtkBackendOptions options;
  options.ipc_origins = {"vessmark://localhost"};
  VM_TRY_ASSIGN(fw::App app, builder.build(std::move(context), std::make_unique<GtkBackend>(options)));
  (void)app.loop().post_delayed(std::chrono::seconds(90), [app] { app.exit(3); });
  return app.run();
}

constexpr const char* kIndex = R"(<!DOCTYPE html>
<html style="background:#1e3a8a;color:#fff;font:24px sans-serif"><head><title>app</title>
<script src="app.js"></script></head>
<body><h1>Vessmark e2e</h1><p id="state">waiting</p>
<iframe src="frame.html" style="width:200px;height:80px"></iframe>
<iframe src="data:text/html,%3Cscript%3Etry%7Bparent.__DESKTOP_BRIDGE__.invoke('test_echo',%7Bvalue:'cross-frame'%7D)%7Dcatch(e)%7B%7D%3C/script%3E"
 style="width:200px;height:80px"></iframe>
</body></html>)";

constexpr const char* kApp = R"JS(
const B = window.__DESKTOP_BRIDGE__;
const results = {};
function done(key, value) {
  results[key] = value;
  if (Object.keys(results).length === 4) {
    document.getElementById('state').textContent = 'done';
    document.title = 'results:' + JSON.stringify(results);
  }
}
B.invoke('test_echo', { value: 'hello' }).then((v) => done('echo', v), (e) => done('echo', 'rejected ' + e));
B.invoke('test_refused', {}).then((v) => done('refused', 'resolved ' + v), (e) => done('refused', String(e)));
const callback = B.registerCallback((event) => done('event', event.payload));
B.invoke('plugin:event|listen', { event: 'test://ping', target: { kind: 'Webview', label: 'main' }, handler: callback })
  .then(() => B.invoke('test_emit', {}))
  .then(() => {}, (e) => done('event', 'rejected ' + e));
done('webkit', typeof window.webkit);
)JS";

constexpr const char* kFrame = R"(<!DOCTYPE html><script src="frame.js"></script>)";
constexpr const char* kFrameJs = R"JS(
parent.__DESKTOP_BRIDGE__.invoke('test_echo', { value: 'same-frame' });
if (window.__DESKTOP_BRIDGE__) window.__DESKTOP_BRIDGE__.invoke('test_echo', { value: 'frame-own-bridge' });
)JS";

TEST(AppOnGtk, PageCallsCommandsReceivesEventsAndStaysOnDeniedNavigations) {
  auto assets = std::make_shared<vessmark::testing::MapAssets>();
  assets->files = {{"index.html", {"text/html", kIndex}},
                   {"app.js", {"text/javascript", kApp}},
                   {"frame.html", {"text/html", kFrame}},
                   {"frame.js", {"text/javascript", kFrameJs}}};

  std::mutex mutex;
  std::vector<std::string> echoed;
  std::string results;
  std::vector<fw::NavigationCompletion> completions;
  std::string url_after_denial;
  e2e::Image shot;
  const std::string denied = "https://denied.invalid/";

  fw::Builder builder;
  builder.invoke_handler([&](fw::Invoke call) {
    if (call.command() == "test_echo") {
      auto value = call.required_arg("value");
      if (!value.ok()) {
        call.reject(value.error().message());
        return true;
      }
      {
        std::lock_guard lock(mutex);
        echoed.push_back(value.value().get<std::string>());
      }
      call.resolve("echo:" + value.value().get<std::string>());
      return true;
    }
    if (call.command() == "test_emit") {
      auto emitted = call.app().emit_to("main", "test://ping", OrderedJson("pong"));
      if (emitted.ok()) {
        call.resolve(nullptr);
      } else {
        call.reject(emitted.error().message());
      }
      return true;
    }
    return false;
  });
  builder.setup([&](fw::App& app) -> Result<void> {
    fw::WindowDefinition def;
    def.label = "main";
    def.url = fw::WebviewUrl::app("index.html");
    def.title = "Vessmark e2e";
    def.inner_size = {800, 600};
    def.position = fw::LogicalPosition{0, 0};
    fw::App handle = app;
    VM_TRY(fw::WebviewWindowBuilder(app, def)
               .on_navigation([denied](const std::string& url) { return url != denied; })
               .on_document_title_changed([&, handle](fw::Webview view, const std::string& title) {
                 if (!title.starts_with("results:") || !results.empty()) return;
                 results = title.substr(8);
                 // Give the frames' calls time to arrive, then leave.
                 (void)handle.loop().post_delayed(std::chrono::milliseconds(800), [view] {
                   (void)view.eval("location.href = 'https://denied.invalid/';");
                 });
               })
               .on_navigation_completed([&, handle](fw::Webview view, const fw::NavigationCompletion& c) {
                 completions.push_back(c);
                 if (results.empty() || c.success) return;
                 url_after_denial = view.url().value_or("");
                 (void)handle.loop().post_delayed(std::chrono::milliseconds(700), [&, handle] {
                   shot = e2e::screenshot("gtk_app_window.png");
                   handle.exit(0);
                 });
               })
               .build());
    return {};
  });
  auto code = run_on_gtk(builder, test_context(assets));
  ASSERT_TRUE(code.ok()) << code.error().message();
  ASSERT_EQ(code.value(), 0) << "results: " << results;

  auto parsed = OrderedJson::parse(results);
  EXPECT_EQ(parsed["echo"], "echo:hello");
  EXPECT_EQ(parsed["refused"], "Command test_refused not allowed by ACL");
  EXPECT_EQ(parsed["event"], "pong");
  EXPECT_EQ(parsed["webkit"], "undefined");
  {
    std::lock_guard lock(mutex);
    auto has = [&](const std::string& v) { return std::find(echoed.begin(), echoed.end(), v) != echoed.end(); };
    EXPECT_TRUE(has("hello"));
    EXPECT_TRUE(has("same-frame"));   // the parent's own bridge: its trust
    EXPECT_FALSE(has("cross-frame"));  // cannot reach the parent
    EXPECT_FALSE(has("frame-own-bridge"));  // child frames get no bridge
  }
  ASSERT_FALSE(completions.empty());
  EXPECT_FALSE(completions.back().success);
  EXPECT_EQ(completions.back().web_error_status, fw::web_error::kOperationCanceled);
  EXPECT_EQ(url_after_denial, "vessmark://localhost/index.html");

  ASSERT_TRUE(shot.ok()) << "no screenshot at " << shot.path();
  EXPECT_FALSE(shot.blank());
  // The page's background fills the window at the top left of the display.
  auto c = shot.at(700, 500);
  EXPECT_TRUE(c.r == 0x1e && c.g == 0x3a && c.b == 0x8a) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// Texts that the channel writes as UTF-8 into its reused buffer, sized on a
// guess of one byte per character and written again when they need more:
// each case calls test_text, which answers its value `times` times over, so
// that some answers are larger than the calls that asked for them.
constexpr const char* kTextsJs = R"JS(
const B = window.__DESKTOP_BRIDGE__;
const cases = [
  ['ascii', 'hello', 1],
  ['latin', 'ñandú, pingüino; ', 3000],
  ['three-byte characters beyond the first guess', '日本語のテキスト'.repeat(60000), 1],
  ['four-byte characters', '😀🎮'.repeat(20000), 1],
  ['escapes and controls', '"\\\n\t\u0001\u2028\u007f', 50],
  ['an answer far larger than its call', 'añ', 400000],
  ['a small call after it', 'x', 1],
  ['a large call after a large answer', 'ñ'.repeat(300000), 2],
  ['empty', '', 1],
];
(async () => {
  const out = {};
  for (const [name, value, times] of cases) {
    try {
      const answer = await B.invoke('test_text', { value, times });
      out[name] = answer === value.repeat(times) ? 'same' : 'differs: ' + answer.length + ' of ' + value.length * times;
    } catch (e) {
      out[name] = 'rejected ' + e;
    }
  }
  document.title = 'texts:' + JSON.stringify(out);
})();
)JS";

TEST(AppOnGtk, TextsOfEveryKindAndSizeCrossTheChannelUnchanged) {
  auto assets = std::make_shared<vessmark::testing::MapAssets>();
  assets->files = {{"index.html", {"text/html", R"(<!DOCTYPE html><title>texts</title><script src="texts.js"></script>)"}},
                   {"texts.js", {"text/javascript", kTextsJs}}};
  std::string results;
  fw::Builder builder;
  builder.invoke_handler([&](fw::Invoke call) {
    if (call.command() != "test_text") return false;
    call.app().spawn([call] {
      auto value = call.required_arg("value");
      auto times = call.required_arg("times");
      if (!value.ok() || !times.ok() || !value->is_string() || !times->is_number_unsigned())
        return call.reject("bad arguments");
      std::string answer;
      const auto& text = value->get_ref<const std::string&>();
      for (std::uint64_t i = 0; i < times->get<std::uint64_t>(); ++i) answer += text;
      call.resolve(OrderedJson(std::move(answer)));
    });
    return true;
  });
  builder.setup([&](fw::App& app) -> Result<void> {
    fw::App handle = app;
    VM_TRY(fw::WebviewWindowBuilder(app, "main", fw::WebviewUrl::app("index.html"))
               .title("Vessmark e2e")
               .inner_size(640, 480)
               .on_document_title_changed([&, handle](fw::Webview, const std::string& title) {
                 if (!title.starts_with("texts:") || !results.empty()) return;
                 results = title.substr(6);
                 handle.exit(0);
               })
               .build());
    return {};
  });
  auto code = run_on_gtk(builder, test_context(assets));
  ASSERT_TRUE(code.ok()) << code.error().message();
  ASSERT_EQ(code.value(), 0) << "results: " << results;
  auto parsed = OrderedJson::parse(results);
  ASSERT_EQ(parsed.size(), 9u) << results;
  for (const auto& [name, verdict] : parsed.items()) EXPECT_EQ(verdict, "same") << name;
}

}  // namespace
}  // namespace vessmark::platform::gtk
