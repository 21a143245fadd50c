// Page listeners through the bridge's listen/unlisten commands, emit_to one
// webview label, and native application events.
#include <atomic>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

// Used both as the child webview's label and as the target label of its listeners.
constexpr const char* kLauncher = "vessmark-client";

// `start` builds a "main" window holding a child webview labelled `kLauncher`, then requires
// `sync` to succeed before any test drives the backend.
struct EventsTest : ::testing::Test {
  HeadlessApp h;
  void start() {
    Builder b;
    b.setup([](App& app) -> Result<void> {
      VM_TRY_ASSIGN(Window w, WebviewWindowBuilder(app, "main", WebviewUrl::app("index.html")).build());
      VM_TRY(w.add_child(WebviewBuilder(kLauncher, WebviewUrl::app("launcher/index.html")),
                         LogicalPosition{76, 56}, LogicalSize{400, 300}));
      return {};
    });
    h.start(std::move(b));
    ASSERT_TRUE(h.backend->sync());
  }
  // `handler` is the page's callback number and comes back as the first argument of `__deliver`.
  // The resolved value is the listener id, which delivered events carry as "id" and `unlisten`
  // takes as "eventId".
  OrderedJson listen(const std::string& webview, const std::string& event, const std::string& target,
              int handler) {
    auto r = h.backend->invoke(webview, "plugin:event|listen",
                               OrderedJson{{"event", event},
                                    {"target", {{"kind", "Webview"}, {"label", target}}},
                                    {"handler", handler}});
    EXPECT_TRUE(r.resolved()) << r.value.dump();
    return r.value;
  }
  // Keeps only scripts that call `__deliver(`, so other scripts evaluated in the webview do not
  // count as deliveries.
  std::vector<std::string> deliveries(const std::string& webview) {
    std::vector<std::string> out;
    for (auto& s : h.backend->evaluated_scripts(webview))
      if (s.find("__deliver(") != std::string::npos) out.push_back(s);
    return out;
  }
};

// The same event is listened to in both webviews; `emit_to` the launcher must reach only its
// listener, with handler 7 and that listener's id.
TEST_F(EventsTest, EmitReachesListenersOfExactlyThatWebview) {
  start();
  OrderedJson id = listen(kLauncher, "sidecar://status", kLauncher, 7);
  ASSERT_TRUE(id.is_number_unsigned());
  listen("main", "sidecar://status", "main", 3);
  ASSERT_TRUE(h.app->emit_to(kLauncher, "sidecar://status", OrderedJson{{"state", "ready"}}).ok());
  // `emit_to` only queues the delivery; the sync lets it run before the evaluated scripts are
  // read.
  ASSERT_TRUE(h.backend->sync());
  auto launcher = deliveries(kLauncher);
  ASSERT_EQ(launcher.size(), 1u);
  EXPECT_NE(launcher[0].find("__deliver(7,{\"event\":\"sidecar://status\",\"id\":" +
                             std::to_string(id.get<std::uint64_t>()) +
                             ",\"payload\":{\"state\":\"ready\"}})"),
            std::string::npos)
      << launcher[0];
  EXPECT_TRUE(deliveries("main").empty());
}

// Of the four events, the one with no listener is skipped. The other three arrive in emit order as
// one script of concatenated statements, each naming its own listener's handler and id. The
// completion callback runs exactly once.
TEST_F(EventsTest, ABatchIsOneScriptOfPlainCallsAndSaysWhenItRan) {
  start();
  OrderedJson status = listen(kLauncher, "sidecar://status", kLauncher, 7);
  OrderedJson line = listen(kLauncher, "sidecar://stderr", kLauncher, 8);
  std::atomic<int> done{0};
  std::vector<App::PageEvent> events = {{"sidecar://stderr", R"({"line":"a"})"},
                                        {"sidecar://event", R"({"event":"progress"})"},  // nobody listens
                                        {"sidecar://status", R"({"state":"ready"})"},
                                        {"sidecar://stderr", R"({"line":"b"})"}};
  ASSERT_TRUE(h.app->emit_batch_to(kLauncher, events, [&] { ++done; }).ok());
  ASSERT_TRUE(h.backend->sync());
  auto launcher = deliveries(kLauncher);
  ASSERT_EQ(launcher.size(), 1u);
  const std::string l = std::to_string(line.get<std::uint64_t>());
  const std::string s = std::to_string(status.get<std::uint64_t>());
  EXPECT_EQ(launcher[0],
            "window.__DESKTOP_BRIDGE__?.__deliver(8,{\"event\":\"sidecar://stderr\",\"id\":" + l +
                ",\"payload\":{\"line\":\"a\"}});"
                "window.__DESKTOP_BRIDGE__?.__deliver(7,{\"event\":\"sidecar://status\",\"id\":" + s +
                ",\"payload\":{\"state\":\"ready\"}});"
                "window.__DESKTOP_BRIDGE__?.__deliver(8,{\"event\":\"sidecar://stderr\",\"id\":" + l +
                ",\"payload\":{\"line\":\"b\"}});");
  EXPECT_EQ(done.load(), 1);
  // Nothing to deliver: no script, and the sender hears at once.
  ASSERT_TRUE(h.app->emit_batch_to("main", events, [&] { ++done; }).ok());
  ASSERT_TRUE(h.app->emit_batch_to("nowhere", events, [&] { ++done; }).ok());
  ASSERT_TRUE(h.backend->sync());
  EXPECT_EQ(done.load(), 3);
  EXPECT_TRUE(deliveries("main").empty());
}

// A listener hears nothing for a different event name. After `unlisten`, which resolves to null,
// it hears nothing for its own event either.
TEST_F(EventsTest, OtherEventNamesAndUnlistenedListenersGetNothing) {
  start();
  OrderedJson id = listen(kLauncher, "sidecar://event", kLauncher, 1);
  ASSERT_TRUE(h.app->emit_to(kLauncher, "sidecar://stderr", OrderedJson{{"line", "x"}}).ok());
  auto r = h.backend->invoke(kLauncher, "plugin:event|unlisten",
                             OrderedJson{{"event", "sidecar://event"}, {"eventId", id}});
  ASSERT_TRUE(r.resolved()) << r.value.dump();
  EXPECT_EQ(r.value, OrderedJson(nullptr));
  ASSERT_TRUE(h.app->emit_to(kLauncher, "sidecar://event", OrderedJson{{"event", "progress"}}).ok());
  ASSERT_TRUE(h.backend->sync());
  EXPECT_TRUE(deliveries(kLauncher).empty());
}

TEST_F(EventsTest, ListenersEndWithTheirDocument) {
  start();
  listen(kLauncher, "sidecar://status", kLauncher, 1);
  // Loading a new document, even the same launcher page again, drops the listeners registered by
  // the old one.
  ASSERT_TRUE(h.backend->load(kLauncher, "vessmark://localhost/launcher/index.html").allowed);
  ASSERT_TRUE(h.app->emit_to(kLauncher, "sidecar://status", OrderedJson(1)).ok());
  ASSERT_TRUE(h.backend->sync());
  EXPECT_TRUE(deliveries(kLauncher).empty());
}

TEST_F(EventsTest, ListenersStayWhenANavigationFailsBeforeANewDocument) {
  start();
  listen(kLauncher, "sidecar://status", kLauncher, 1);
  // The backend makes this URL fail with host-not-resolved, so the load is allowed but no new
  // document arrives; the old document's listener still gets its one delivery.
  h.backend->fail_urls_starting_with("https://site.example/", web_error::kHostNameNotResolved);
  ASSERT_TRUE(h.backend->load(kLauncher, "https://site.example/").allowed);
  ASSERT_TRUE(h.app->emit_to(kLauncher, "sidecar://status", OrderedJson(1)).ok());
  ASSERT_TRUE(h.backend->sync());
  EXPECT_EQ(deliveries(kLauncher).size(), 1u);
}

// `error` is the exact rejection text expected, naming the argument key and the reason.
struct BadListen {
  const char* name;
  OrderedJson args;
  std::string error;
};
class ListenArguments : public EventsTest, public ::testing::WithParamInterface<BadListen> {};
TEST_P(ListenArguments, AreRefusedWithTheirKey) {
  start();
  auto r = h.backend->invoke(kLauncher, "plugin:event|listen", GetParam().args);
  ASSERT_TRUE(r.rejected());
  EXPECT_EQ(r.value, OrderedJson(GetParam().error));
}
// Covers a missing event or handler, an event name with a space, a negative handler and an unknown
// target kind.
INSTANTIATE_TEST_SUITE_P(
    Args, ListenArguments,
    ::testing::Values(
        BadListen{"no_event", OrderedJson{{"target", {{"kind", "Any"}}}, {"handler", 1}},
                  "invalid args `event` for command `plugin:event|listen`: command "
                  "plugin:event|listen missing required key event"},
        BadListen{"bad_name", OrderedJson{{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
                  "invalid args `event` for command `plugin:event|listen`: Event name must include "
                  "only alphanumeric characters, `-`, `/`, `:` and `_`"},
        BadListen{"no_handler", OrderedJson{{"event", "e"}, {"target", {{"kind", "Any"}}}},
                  "invalid args `handler` for command `plugin:event|listen`: command "
                  "plugin:event|listen missing required key handler"},
        BadListen{"negative_handler",
                  OrderedJson{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", -1}},
                  "invalid args `handler` for command `plugin:event|listen`: expected an unsigned "
                  "integer, found number"},
        BadListen{"unknown_kind",
                  OrderedJson{{"event", "e"}, {"target", {{"kind", "Tab"}}}, {"handler", 1}},
                  "invalid args `target` for command `plugin:event|listen`: unknown target kind "
                  "`Tab`"}),
    [](const auto& info) { return std::string(info.param.name); });

// The authority denies only the listen command, so the call is rejected with the ACL text before
// any listener is registered; here only "main" exists.
TEST_F(EventsTest, ListenIsSubjectToTheAuthority) {
  Builder b;
  b.setup(main_window_setup());
  Context c;
  c.authority = std::make_shared<FnAuthority>(
      [](const AccessRequest& r) { return r.command != "plugin:event|listen"; });
  h.start(std::move(b), std::move(c));
  auto r = h.backend->invoke("main", "plugin:event|listen",
                             OrderedJson{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  ASSERT_TRUE(r.rejected());
  EXPECT_EQ(r.value, OrderedJson("Command plugin:event|listen not allowed by ACL"));
}

// `App::listen` registers a native listener. `emit` reaches it with the payload, but not the page
// listener in "main", which gets no delivery. After `unlisten(id)` a second emit leaves the count
// at 1.
TEST_F(EventsTest, NativeApplicationEventsReachNativeListenersOnly) {
  start();
  std::atomic<int> got{0};
  OrderedJson seen;
  auto id = h.app->listen("deep-link://new-url", [&](const OrderedJson& payload) {
    seen = payload;
    ++got;
  });
  listen("main", "deep-link://new-url", "main", 1);
  h.app->emit("deep-link://new-url", OrderedJson::array({"thevessmark://user/abc"}));
  ASSERT_TRUE(h.backend->sync());
  EXPECT_EQ(got.load(), 1);
  EXPECT_EQ(seen, OrderedJson::array({"thevessmark://user/abc"}));
  EXPECT_TRUE(deliveries("main").empty());
  h.app->unlisten(id);
  h.app->emit("deep-link://new-url", OrderedJson::array());
  ASSERT_TRUE(h.backend->sync());
  EXPECT_EQ(got.load(), 1);
}

}  // namespace
}  // namespace vessmark::framework::testing
