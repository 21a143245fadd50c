// Loop calls from the loop thread and from tasks, window operations, close
// handling and the decorations flag, on the headless backend.
#include <atomic>
#include <future>

#include "headless_app.h"

namespace vessmark::framework::testing {
namespace {

// start adds the invoke handler only when one is given and by default uses main_window_setup;
// main() dereferences the lookup, so the set-up must have created "main".
struct WindowTest : ::testing::Test {
  HeadlessApp h;
  void start(CommandHandler handler = {}, SetupHook setup = main_window_setup()) {
    Builder b;
    if (handler) b.invoke_handler(std::move(handler));
    b.setup(std::move(setup));
    h.start(std::move(b));
  }
  Window main() { return *h.app->get_window("main"); }
};

TEST_F(WindowTest, HandlerOnLoopThreadQueriesWindowInline) {
  start([](Invoke call) {
    // The handler runs on the loop thread: a query must run inline.
    auto window = call.app().get_window("main");
    auto maximized = window->is_maximized();
    call.resolve(OrderedJson{{"loop", call.app().on_loop_thread()}, {"ok", maximized.ok()}});
    return true;
  });
  auto reply = h.backend->invoke("main", "q", OrderedJson::object());
  ASSERT_TRUE(reply.resolved()) << reply.value.dump();
  EXPECT_EQ(reply.value, (OrderedJson{{"loop", true}, {"ok", true}}));
}

TEST_F(WindowTest, TaskQueriesAreAnsweredThroughTheLoop) {
  start([](Invoke call) {
    // spawn runs the lambda off the loop thread, so the reply reports loop false and both window
    // calls must go across to the loop.
    call.app().spawn([call] {
      auto window = call.app().get_window("main");
      auto maximize = window->maximize();  // posted
      auto maximized = window->is_maximized();  // waits, runs after the change
      call.resolve(OrderedJson{{"loop", call.app().on_loop_thread()},
                        {"maximized", maximized.ok() && maximized.value()},
                        {"posted", maximize.ok()}});
    });
    return true;
  });
  auto reply = h.backend->invoke("main", "q", OrderedJson::object());
  ASSERT_TRUE(reply.resolved()) << reply.value.dump();
  EXPECT_EQ(reply.value, (OrderedJson{{"loop", false}, {"maximized", true}, {"posted", true}}));
}

TEST_F(WindowTest, CallsAfterTheLoopEndedFailAtOnce) {
  start();
  Window window = main();
  Webview webview = *h.app->get_webview("main");
  h.stop();
  auto start = std::chrono::steady_clock::now();
  // After stop, queries, commands, webview calls and posts all return errors within the two-second
  // bound instead of blocking.
  auto q = window.is_fullscreen();
  auto c = window.show();
  auto u = webview.url();
  auto p = h.app->loop().post([] {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().message(), "the event loop has ended");
  EXPECT_FALSE(c.ok());
  EXPECT_FALSE(u.ok());
  EXPECT_FALSE(p.ok());
}

TEST_F(WindowTest, QueryQueuedWhenTheLoopEndsFailsInsteadOfHanging) {
  start();
  Window w = main();
  std::promise<void> gate;
  auto opened = gate.get_future().share();
  // The loop is held busy; the query queues behind it; then the loop ends.
  ASSERT_TRUE(h.app->loop().post([this, opened] {
    opened.wait();
    h.app->exit(0);
  }).ok());
  std::promise<Result<bool>> out;
  auto answer = out.get_future();
  // The asker blocks on a query queued behind the held task. The 100 ms sleep gives it time to
  // queue before the gate opens and the task calls exit.
  std::thread asker([&] { out.set_value(w.is_visible()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate.set_value();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto r = answer.get();
  asker.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "the event loop has ended");
}

// Entering and leaving fullscreen leaves the decorations flag as it was set: false throughout the
// fullscreen phase, and true once it is set again.
TEST_F(WindowTest, DecorationsFlagIsNotChangedByFullscreen) {
  start();
  Window w = main();
  ASSERT_TRUE(w.set_decorations(false).ok());
  ASSERT_TRUE(w.set_fullscreen(true).ok());
  h.backend->sync();
  EXPECT_EQ(w.is_decorated().value(), false);
  ASSERT_TRUE(w.set_fullscreen(false).ok());
  ASSERT_TRUE(w.set_decorations(true).ok());
  h.backend->sync();
  EXPECT_EQ(w.is_fullscreen().value(), false);
  EXPECT_EQ(w.is_decorated().value(), true);
}

TEST_F(WindowTest, PreventedCloseKeepsTheWindow) {
  start();
  Window w = main();
  std::atomic<int> requests{0};
  ASSERT_TRUE(w.on_window_event([&](Window, const WindowEvent& e) {
                 if (auto* c = std::get_if<WindowCloseRequested>(&e)) {
                   ++requests;
                   c->request->prevent_close();
                 }
               }).ok());
  h.backend->user_close("main");
  ASSERT_TRUE(w.close().ok());
  h.backend->sync();
  // Two requests arrive, one from the user close and one from close(). Both are prevented, so the
  // window stays in both the backend and the app.
  EXPECT_EQ(requests.load(), 2);
  EXPECT_TRUE(h.backend->window("main").has_value());
  EXPECT_TRUE(h.app->get_window("main").has_value());
}

TEST_F(WindowTest, CloseIsQueuedEvenOnTheLoopThread) {
  start();
  Window w = main();
  std::atomic<bool> asked{false};
  ASSERT_TRUE(w.on_window_event([&](Window, const WindowEvent& e) {
                 if (std::holds_alternative<WindowCloseRequested>(e)) asked = true;
               }).ok());
  // It starts as true, so the check only passes if the lambda ran and saw no close request yet,
  // which shows that close on the loop thread is queued rather than handled inline.
  bool asked_inline = true;
  ASSERT_TRUE(h.app->loop()
                  .call([&]() -> Result<void> {
                    VM_TRY(w.close());
                    asked_inline = asked.load();
                    return {};
                  })
                  .ok());
  EXPECT_FALSE(asked_inline);
}

TEST_F(WindowTest, LastWindowClosedEndsTheApplication) {
  start();
  std::atomic<bool> destroyed{false};
  ASSERT_TRUE(main().on_window_event([&](Window, const WindowEvent& e) {
                 if (std::holds_alternative<WindowDestroyed>(e)) destroyed = true;
               }).ok());
  h.backend->user_close("main");
  // No exit call is made: closing the last window ends the loop by itself, with outcome 0 and the
  // window gone.
  h.loop.join();
  EXPECT_TRUE(destroyed.load());
  ASSERT_TRUE(h.outcome && h.outcome->ok());
  EXPECT_EQ(h.outcome->value(), 0);
  EXPECT_FALSE(h.app->get_window("main").has_value());
}

TEST_F(WindowTest, ChildWebviewAtLogicalBoundsAndWindowMetrics) {
  start();
  Window w = main();
  h.backend->set_scale_factor("main", 2.0);
  // Child bounds stay in logical units even at scale 2.0, while inner_size reports physical
  // pixels, 1600 x 1200.
  auto child = w.add_child(WebviewBuilder("vessmark-client", WebviewUrl::app("launcher/index.html")),
                           LogicalPosition{76, 56}, LogicalSize{400, 300});
  ASSERT_TRUE(child.ok()) << child.error().message();
  h.backend->sync();
  auto model = h.backend->webview("vessmark-client");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->config.window_label, "main");
  EXPECT_EQ(model->url, "vessmark://localhost/launcher/index.html");
  EXPECT_EQ(model->bounds, (LogicalRect{76, 56, 400, 300}));
  ASSERT_TRUE(child->set_bounds(LogicalRect{80, 60, 500, 400}).ok());
  ASSERT_TRUE(child->hide().ok());
  h.backend->sync();
  EXPECT_EQ(child->bounds().value(), (LogicalRect{80, 60, 500, 400}));
  EXPECT_FALSE(h.backend->webview("vessmark-client")->visible);
  EXPECT_EQ(w.scale_factor().value(), 2.0);
  EXPECT_EQ(w.inner_size().value(), (PhysicalSize{1600, 1200}));
  EXPECT_EQ(child->window_label().value(), "main");
  // A second child with the same label is refused.
  EXPECT_FALSE(w.add_child(WebviewBuilder("vessmark-client", WebviewUrl::app("x")),
                           LogicalPosition{}, LogicalSize{})
                   .ok());
}

TEST_F(WindowTest, KeysGoToHandlersUntilOneTakesThem) {
  start();
  std::vector<Key> seen;
  ASSERT_TRUE(main().on_key([&](Window, const KeyEvent& k) {
                 seen.push_back(k.key);
                 return k.key == Key::F11;
               }).ok());
  // press_key reports whether a handler took the key. The handler takes only F11, yet it sees both
  // keys.
  EXPECT_TRUE(h.backend->press_key("main", Key::F11));
  EXPECT_FALSE(h.backend->press_key("main", Key::Escape));
  EXPECT_EQ(seen, (std::vector<Key>{Key::F11, Key::Escape}));
}

TEST_F(WindowTest, PlatformErrorsReachTheCaller) {
  start();
  // The failure message the backend is given for this operation reaches the caller unchanged.
  h.backend->fail_operation("is_window_visible", "display gone");
  auto r = main().is_visible();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "display gone");
  EXPECT_EQ(h.app->get_window("nope"), std::nullopt);
}

TEST_F(WindowTest, SetupFailureEndsTheStartWithItsError) {
  Builder b;
  bool after = false;
  b.setup([](App&) -> Result<void> { return Error("Unexpected production site origin"); });
  auto built = b.build(Context{}, std::make_unique<HeadlessBackend>());
  ASSERT_TRUE(built.ok());
  App app = built.value();
  // Posting is accepted before run starts, but the failed set-up ends the loop before this task
  // can run.
  ASSERT_TRUE(app.loop().post([&] { after = true; }).ok());
  auto outcome = app.run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "Unexpected production site origin");
  EXPECT_FALSE(after);  // the loop ended with the set-up; queued work never ran
}

TEST_F(WindowTest, DelayedActionRunsOnTheLoopLater) {
  start();
  std::promise<bool> ran;
  auto f = ran.get_future();
  auto t0 = std::chrono::steady_clock::now();
  // post_delayed runs the action on the loop thread no earlier than 50 ms after the call.
  ASSERT_TRUE(h.app->loop()
                  .post_delayed(std::chrono::milliseconds(50),
                                [&] { ran.set_value(h.app->on_loop_thread()); })
                  .ok());
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(f.get());
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace vessmark::framework::testing
