/*
 * Fourteen typed cases check one backend against the framework's contract, using three pieces that
 * fit together. ContractHost stores each callback in its own field and, for most callbacks, as a
 * line in a shared log. ContractDriver posts closures to the running loop and blocks for their
 * results. The BackendContract fixture builds the rig, the host and a driver over both, then run()
 * starts the loop on the test thread and the case body on a worker. The body begins only after the
 * host reports the loop ready. Once run() returns, the loop has ended and the worker is joined, so
 * a case reads the host's fields directly on the test thread.
 */
#pragma once
// What every backend promises the framework (framework/backend.h), as one
// typed suite: each backend's test program instantiates it with a rig of its
// own. A new backend passes this suite before the framework runs on it.
//
// The loop runs on the test's own thread (the GTK backend needs it there);
// each case's body runs on a second thread and reaches the loop the way the
// framework's tasks do: by posting and waiting. Everything the host is told is
// read on the loop thread, where it is written.
//
// A rig supplies what a page, a user or the desktop does on its backend, which
// framework/backend.h does not let a caller do:
//   struct Rig {
//     using Backend = ...;  Backend& backend();
//     std::string page_url(std::string_view name);  // a page the host serves
//     std::string unreachable_url();                // a URL whose load fails
//     std::string relay_script();                   // says hello at document start
//     // From the body's thread: a message from the webview's current document;
//     // the reply the page got, or none.
//     std::optional<std::string> page_call(ContractDriver&, const std::string& webview,
//                                          const std::string& body);
//     void page_sets_title(ContractDriver&, const std::string& webview, const std::string& title);
//     void user_closes(ContractDriver&, const std::string& window, const std::string& title);
//     // The titles the platform shows on its windows now.
//     std::vector<std::string> window_titles(ContractDriver&);
//     bool start_notification_service();            // false: the case is skipped
//   };
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/concurrency.h"
#include "framework/backend.h"

namespace vessmark::framework::contract {

// A host that records what it is told, one line a callback in `log` as well,
// so that a case can check the order of different callbacks.
class ContractHost : public BackendHost {
 public:
  // Fulfilled by on_loop_ready. run() takes its future once, and a promise's future can be taken
  // only once, so each fixture can call run() only one time.
  std::promise<void> ready;
  // Filled before run() and read only by on_navigation. Any URL in the set makes that navigation
  // return false.
  std::set<std::string> denied;  // URLs whose navigation the host cancels
  // Recorded when the loop reports ready. note() and the per-thread checks in the cases compare
  // against it.
  std::thread::id loop_thread;

  // One line per noted callback, in arrival order, shaped as "kind label rest". lines() parses
  // this shape.
  std::vector<std::string> log;
  std::vector<std::string> navigations_asked;
  // Each entry pairs a webview label with its load. A webview label can appear many times.
  std::vector<std::pair<std::string, PageLoad>> loads;
  std::vector<std::pair<std::string, NavigationCompletion>> completions;
  // Holds only the latest title per webview, so a case sees the last value and not the history.
  std::map<std::string, std::string> titles;
  struct Message {
    std::string webview;
    IpcSenderFacts facts;
    std::string body;
  };
  // Keeps the sender facts exactly as the backend gave them. The IPC case checks them only where
  // the platform fills them in.
  std::vector<Message> messages;
  std::vector<std::string> close_requests;
  std::vector<std::string> destroyed;
  // Atomic because a callback that arrives on the wrong thread increments it from that thread,
  // while the loop may be counting at the same time.
  std::atomic<int> off_loop_callbacks{0};

  void on_loop_ready() override {
    loop_thread = std::this_thread::get_id();
    // The worker in run() waits on this before it starts the body, so no post reaches a loop that
    // is not yet running.
    ready.set_value();
  }
  bool on_navigation(const std::string& webview, const std::string& url) override {
    note("navigation " + webview + " " + url);
    navigations_asked.push_back(url);
    // Returning true lets the navigation go ahead. A URL in `denied` makes the backend cancel it,
    // which the cancellation case checks through its completion status.
    return !denied.contains(url);
  }
  void on_page_load(const std::string& webview, const PageLoad& load) override {
    // Logs "started" or "finished" followed by the webview and URL. The load case uses lines() to
    // check where these sit relative to the other kinds.
    note((load.kind == PageLoadKind::Started ? "started " : "finished ") + webview + " " + load.url);
    loads.emplace_back(webview, load);
  }
  void on_document_replaced(const std::string& webview) override { note("replaced " + webview); }
  void on_navigation_completed(const std::string& webview, const NavigationCompletion& c) override {
    note("completed " + webview + " " + c.url);
    completions.emplace_back(webview, c);
  }
  NewWindowAnswer on_new_window(const std::string&, const std::string&, const NewWindowFeatures&) override {
    // A default-constructed answer. None of the cases opens a new window.
    return {};
  }
  void on_title_changed(const std::string& webview, const std::string& title) override {
    note("title " + webview);
    titles[webview] = title;
  }
  // Reports every key as unhandled.
  bool on_key(const std::string&, const KeyEvent&) override { return false; }
  void on_close_requested(const std::string& window) override {
    note("close " + window);
    close_requests.push_back(window);
  }
  // An empty line is never logged, but note() still counts it if it arrives off the loop thread.
  // Callbacks no case orders still count toward the thread check.
  void on_window_event(const std::string&, const WindowEvent&) override { note(""); }
  void on_window_destroyed(const std::string& window) override {
    note("destroyed " + window);
    destroyed.push_back(window);
  }
  void on_ipc_message(const std::string& webview, const IpcSenderFacts& facts, std::string_view body,
                      IpcResponder respond) override {
    note("ipc " + webview);
    messages.push_back({webview, facts, std::string(body)});
    // Answers every message with its own body prefixed by "echo:". The IPC case expects this
    // reply, for example "echo:from two".
    respond("echo:" + std::string(body));
  }
  LocalResponse on_local_request(const std::string&, const std::string&) override {
    // Any thread: answers every request with the same small page.
    static const std::string page = "<!DOCTYPE html><html><head><title>page</title></head><body>page</body></html>";
    // It skips note(), so requests served from other threads neither log nor count as off-loop.
    LocalResponse r;
    r.headers = {{"Content-Type", "text/html"}};
    r.body.assign(page.begin(), page.end());
    return r;
  }
  void on_tray_event(const TrayEvent&) override { note(""); }
  void on_menu_event(const MenuEvent&) override { note(""); }
  void on_notification_activated(const std::string&) override { note(""); }

  // The log's lines for one webview or window that start with one of `kinds`.
  std::vector<std::string> lines(const std::string& label, std::initializer_list<std::string_view> kinds) const {
    std::vector<std::string> out;
    for (const auto& line : log) {
      auto space = line.find(' ');
      // A line with no space has no label, so it can match nothing.
      if (space == std::string::npos) continue;
      std::string_view kind(line.data(), space);
      std::string_view rest = std::string_view(line).substr(space + 1);
      bool for_label = rest == label || rest.starts_with(label + " ");
      if (for_label && std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) out.push_back(std::string(kind));
    }
    return out;
  }

 private:
  // Runs for each callback, so a single off-thread call makes off_loop_callbacks nonzero.
  void note(std::string line) {
    if (std::this_thread::get_id() != loop_thread) ++off_loop_callbacks;
    if (!line.empty()) log.push_back(std::move(line));
  }
};

// Reaches a running loop from another thread.
class ContractDriver {
 public:
  // Holds references only. The fixture declares rig and host before the driver, so both outlive
  // it.
  ContractDriver(Backend& backend, ContractHost& host) : backend_(backend), host_(host) {}

  // Runs `fn` on the loop and waits for its answer; none when the loop ended
  // before it ran.
  template <typename F>
  auto on_loop(F fn) -> std::optional<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    // The reply slot carries the closure's result from the loop thread back to this thread.
    auto [tx, rx] = make_reply_slot<R>();
    auto sender = std::make_shared<ReplySender<R>>(std::move(tx));
    // The shared sender is copied into the task. A failed post means the loop is ending or has
    // ended, so there is no answer.
    if (!backend_.post([sender, fn = std::move(fn)]() mutable { sender->send(fn()); })) return std::nullopt;
    // Dropping this thread's copy leaves the posted task as the sender's only owner. The sender
    // now lives exactly as long as the task, whether the task runs or is destroyed unrun.
    sender.reset();
    // Waits at most 30 seconds, so a wedged loop fails the case instead of blocking the test
    // forever.
    auto reply = rx.wait_for(std::chrono::seconds(30));
    return std::move(reply.value);
  }
  // Waits until `done` (run on the loop, where the host is written) holds.
  bool eventually(std::function<bool(const ContractHost&)> done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // The deadline is checked after each attempt, so even a zero limit tries once.
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // An attempt the ended loop never answers counts as not done. With a 300 ms limit there are
      // about fifteen attempts before it gives up.
      if (on_loop([&] { return done(host_); }).value_or(false)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // A copy of what the host was told, read on the loop.
  template <typename F>
  auto read(F fn) {
    // Calls value() on the optional. Reading after the loop has ended throws
    // std::bad_optional_access instead of returning nothing.
    return on_loop([&] { return fn(host_); }).value();
  }
  Backend& backend() { return backend_; }

 private:
  Backend& backend_;
  ContractHost& host_;
};

// Each case is a TYPED_TEST_P on this fixture. Rig is the type a backend's test program supplies.
template <typename Rig>
class BackendContract : public ::testing::Test {
 protected:
  // Declared first so that the driver, initialised last, can take rig.backend() and host by
  // reference.
  Rig rig;
  ContractHost host;
  ContractDriver driver{rig.backend(), host};

  Backend& backend() { return rig.backend(); }

  // Runs the loop here and `body` on a thread of its own; the loop ends with
  // 0 when the body returns (or sooner, when the body ends it). Answers the
  // loop's exit code.
  int run(std::function<void()> body) {
    // Taken before the worker starts, so the worker only waits and never touches the promise
    // itself.
    auto ready = host.ready.get_future();
    std::thread worker([&] {
      // If the loop never reports ready within 30 seconds, the body is skipped and the worker only
      // quits.
      if (ready.wait_for(std::chrono::seconds(30)) == std::future_status::ready) body();
      // Runs after the body returns. The quit case expects exit code 7 from its own earlier
      // quit(7), so a backend must keep the first quit's code and not replace it with this 0.
      backend().quit(0);
    });
    (void)backend().post_delayed(std::chrono::seconds(120), [this] { backend().quit(99); });
    // Blocks this thread until the loop ends. The host's callbacks all run inside this call.
    int code = backend().run(host);
    // After the join, the body's writes and the loop's writes to the host are all complete before
    // run() returns.
    worker.join();
    return code;
  }

  // On the loop: a window `label` holding the webview `label` at `url`.
  Result<void> open(const std::string& label, const std::string& url, bool visible = true) {
    // Must be called on the loop, like every backend call the cases make through on_loop.
    NativeWindowConfig w;
    w.label = label;
    // The title is "Contract " plus the label. TheUsersCloseIsOnlyAskedTheWindowStays passes
    // "Contract main" to the rig to find the window.
    w.title = "Contract " + label;
    w.inner_size = {400, 300};
    w.position = LogicalPosition{0, 0};
    w.visible = visible;
    VM_TRY(backend().create_window(w));
    // The webview reuses the window's label, so each case names both window and webview with one
    // string.
    return backend().create_webview(webview(label, label, url));
  }
  NativeWebviewConfig webview(const std::string& label, const std::string& window, const std::string& url) {
    NativeWebviewConfig v;
    v.label = label;
    v.window_label = window;
    v.url = url;
    // Each webview gets the rig's relay script. That script's hello at document start is the "ipc"
    // line the load case orders after "replaced".
    v.ipc_relay_script = rig.relay_script();
    return v;
  }
  // Waits for `count` completions of `webview`.
  bool completed(const std::string& webview, std::size_t count) {
    // Counts only this webview's completions and accepts more than `count`. The cancellation case
    // waits for 2 and then 3 on "main".
    return driver.eventually([&](const ContractHost& h) {
      return std::count_if(h.completions.begin(), h.completions.end(),
                           [&](const auto& c) { return c.first == webview; }) >= static_cast<long>(count);
    });
  }
};

// A tray "tray" with a violet icon of 16 pixels and no menu.
inline TrayDefinition violet_tray() {
  // No menu is set. Cases that need one assign tray.menu before create_tray.
  TrayDefinition tray;
  tray.id = "tray";
  tray.tooltip = "The Vessmark";
  RgbaImage::Pixels violet;
  // Appends four bytes per pixel for 16 × 16 pixels, 1024 bytes in all, matching the 16 × 16 size
  // given to RgbaImage.
  for (int i = 0; i < 16 * 16; ++i) violet.insert(violet.end(), {0x7C, 0x3A, 0xED, 0xFF});
  tray.icon = RgbaImage(std::move(violet), 16, 16);
  return tray;
}

// Declares the parameterised suite. Each backend's test program instantiates it with its own Rig.
TYPED_TEST_SUITE_P(BackendContract);

// ---- loop ----

TYPED_TEST_P(BackendContract, TasksRunInOrderOnTheLoopThreadAndDelayedOnesWhenDue) {
  // Both vectors are written by tasks on the loop. They are read after run() returns, once the
  // loop has ended.
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  int code = this->run([&] {
    auto& be = this->backend();
    // The 80 ms task is posted before the 10 ms task, so the expected order 50 then 100 shows that
    // delayed tasks run by due time and not by the order they were posted.
    ASSERT_TRUE(be.post_delayed(std::chrono::milliseconds(80), [&] { order.push_back(100); }));
    ASSERT_TRUE(be.post_delayed(std::chrono::milliseconds(10), [&] { order.push_back(50); }));
    // The 20 immediate tasks are posted after both delayed ones, yet must run first and in posting
    // order, 0 to 19.
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(be.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    // The check itself runs on the loop, so it reads `order` only on the thread that writes it. 22
    // is 20 immediate tasks plus 2 delayed ones.
    ASSERT_TRUE(this->driver.eventually([&](const ContractHost&) { return order.size() == 22; }));
  });
  EXPECT_EQ(code, 0);
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  expected.push_back(50);
  expected.push_back(100);
  EXPECT_EQ(order, expected);
  for (auto id : threads) EXPECT_EQ(id, this->host.loop_thread);
}

TYPED_TEST_P(BackendContract, QuitDropsQueuedTasksUnrunAndRefusesNewOnes) {
  // Both tasks capture a copy of `witness`. Once the body resets its own copy, only the tasks keep
  // it alive, so `alive` expiring shows they were destroyed.
  auto witness = std::make_shared<int>(0);
  std::weak_ptr<int> alive = witness;
  std::atomic<bool> ran{false};
  std::atomic<bool> refused_while_ending{false};
  int code = this->run([&] {
    auto& be = this->backend();
    // One task queues another and ends the loop: the second never runs.
    ASSERT_TRUE(be.post([&, witness] {
      (void)be.post([&, witness] { ran = true; });
      // Ends the loop from inside a task while the inner task is still queued.
      be.quit(7);
      // Checked right after quit, before the loop has returned, so refusal must begin at quit and
      // not only once run() has ended.
      refused_while_ending = !be.post([] {}) && !be.post_delayed(std::chrono::milliseconds(1), [] {});
    }));
    // Drops the body's copy of the pointer, leaving the posted tasks as its only owners.
    witness.reset();
    // A query posted now gets no answer, and does not hang.
    EXPECT_FALSE(this->driver.eventually([](const ContractHost&) { return false; }, std::chrono::milliseconds(300)));
  });
  // The worker's later quit(0) must not replace the code from the first quit.
  EXPECT_EQ(code, 7);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(refused_while_ending);
  EXPECT_TRUE(alive.expired()) << "the dropped task is destroyed";
  // After the end: refused, and the task is destroyed, not run.
  auto late = std::make_shared<int>(0);
  std::weak_ptr<int> late_alive = late;
  // The backend outlives its loop as a fixture member, so posting after run() is still valid and
  // must be refused.
  EXPECT_FALSE(this->backend().post([late, &ran] { ran = true; }));
  EXPECT_FALSE(this->backend().post_delayed(std::chrono::milliseconds(1), [late, &ran] { ran = true; }));
  late.reset();
  EXPECT_TRUE(late_alive.expired());
  EXPECT_FALSE(ran);
}

TYPED_TEST_P(BackendContract, ScriptDoneRunsOnceOnTheLoopAlsoForAMissingWebview) {
  std::vector<std::pair<std::string, std::thread::id>> done;
  this->run([&] {
    auto& be = this->backend();
    // Every backend call here goes through on_loop, because backend calls are made on the loop
    // thread.
    ASSERT_TRUE(this->driver.on_loop([&] { return this->open("main", this->rig.page_url("a.html")).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 1));
    this->driver.on_loop([&] {
      be.evaluate_script_then("main", "1 + 1", [&] { done.emplace_back("main", std::this_thread::get_id()); });
      // "nowhere" names no webview. Its callback must still run, once, and on the loop.
      be.evaluate_script_then("nowhere", "1 + 1", [&] { done.emplace_back("nowhere", std::this_thread::get_id()); });
      return true;
    });
    ASSERT_TRUE(this->driver.eventually([&](const ContractHost&) { return done.size() >= 2; }));
    // A pause before the final count, so a callback run a second time would show as a third entry
    // in `done`.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The plain evaluate_script must succeed for an existing webview and fail for a missing one.
    EXPECT_TRUE(this->driver.on_loop([&] { return be.evaluate_script("main", "2 + 2").ok(); }).value());
    EXPECT_FALSE(this->driver.on_loop([&] { return be.evaluate_script("nowhere", "2 + 2").ok(); }).value());
  });
  // `done` was written on the loop and is read here after run() joined the worker.
  ASSERT_EQ(done.size(), 2u);
  for (const auto& [label, thread] : done) EXPECT_EQ(thread, this->host.loop_thread) << label;
}

// ---- windows ----

TYPED_TEST_P(BackendContract, AWindowShowsHidesKeepsItsTitleAndReportsItsEndOnce) {
  this->run([&] {
    auto& be = this->backend();
    auto& d = this->driver;
    // Opened hidden, so the first visibility query must be false.
    ASSERT_TRUE(d.on_loop([&] { return this->open("main", this->rig.page_url("a.html"), false).ok(); }).value());
    EXPECT_FALSE(d.on_loop([&] { return be.is_window_visible("main").value(); }).value());
    EXPECT_TRUE(d.on_loop([&] { return be.change_window("main", WindowChange::Show).ok(); }).value());
    EXPECT_TRUE(d.on_loop([&] { return be.is_window_visible("main").value(); }).value());
    // A title with non-ASCII text. It is checked through what the platform shows, via the rig, and
    // not through the backend's own state.
    EXPECT_TRUE(d.on_loop([&] { return be.set_window_title("main", "Día — 日本").ok(); }).value());
    auto titles = this->rig.window_titles(d);
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Día — 日本"), titles.end());
    EXPECT_TRUE(d.on_loop([&] { return be.change_window("main", WindowChange::Hide).ok(); }).value());
    EXPECT_FALSE(d.on_loop([&] { return be.is_window_visible("main").value(); }).value());
    EXPECT_TRUE(d.on_loop([&] { return be.destroy_window("main").ok(); }).value());
    ASSERT_TRUE(d.eventually([](const ContractHost& h) { return !h.destroyed.empty(); }));
    // Waits so that a second destroyed report would be seen before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(d.read([](const ContractHost& h) { return h.destroyed; }), std::vector<std::string>{"main"});
    EXPECT_FALSE(d.on_loop([&] { return be.set_window_title("main", "gone").ok(); }).value());
    // The webview shares the window's label. Its URL query failing shows it was destroyed along
    // with the window.
    EXPECT_FALSE(d.on_loop([&] { return be.webview_url("main").ok(); }).value()) << "its webview went with it";
  });
}

TYPED_TEST_P(BackendContract, TheUsersCloseIsOnlyAskedTheWindowStays) {
  this->run([&] {
    auto& be = this->backend();
    auto& d = this->driver;
    ASSERT_TRUE(d.on_loop([&] { return this->open("main", this->rig.page_url("a.html")).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 1));
    // Acts as the user, through the platform. The title passed is the one open() gave the window.
    this->rig.user_closes(d, "main", "Contract main");
    ASSERT_TRUE(d.eventually([](const ContractHost& h) { return !h.close_requests.empty(); }));
    // Leaves time for a wrongly made destruction or a second close request to arrive before the
    // checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(d.read([](const ContractHost& h) { return h.close_requests; }), std::vector<std::string>{"main"});
    EXPECT_TRUE(d.read([](const ContractHost& h) { return h.destroyed.empty(); }));
    // The window must still be visible, because only the host may act on a close request.
    EXPECT_TRUE(d.on_loop([&] { return be.is_window_visible("main").value(); }).value());
  });
}

TYPED_TEST_P(BackendContract, UnknownLabelsAndTakenLabelsAreErrors) {
  this->run([&] {
    auto& be = this->backend();
    auto& d = this->driver;
    ASSERT_TRUE(d.on_loop([&] { return this->open("main", this->rig.page_url("a.html")).ok(); }).value());
    TrayDefinition tray = violet_tray();
    // "open" is a plain Item, so the "checking a plain item" case below must fail.
    tray.menu = {{MenuEntryKind::Item, "open", "Open", true, false}};
    ASSERT_TRUE(d.on_loop([&] { return be.create_tray(tray).ok(); }).value());
    // Each case returns whether its call succeeded. Every case here must fail on its own.
    struct Case {
      const char* what;
      std::function<bool()> ok;
    };
    const std::vector<Case> cases = {
        {"destroy_window", [&] { return be.destroy_window("nowhere").ok(); }},
        {"set_window_title", [&] { return be.set_window_title("nowhere", "t").ok(); }},
        {"is_window_visible", [&] { return be.is_window_visible("nowhere").ok(); }},
        {"window_inner_size", [&] { return be.window_inner_size("nowhere").ok(); }},
        {"webview_url", [&] { return be.webview_url("nowhere").ok(); }},
        {"navigate_webview", [&] { return be.navigate_webview("nowhere", this->rig.page_url("b.html")).ok(); }},
        {"set_webview_bounds", [&] { return be.set_webview_bounds("nowhere", {0, 0, 10, 10}).ok(); }},
        {"show_webview", [&] { return be.show_webview("nowhere").ok(); }},
        {"a webview in no window",
         [&] { return be.create_webview(this->webview("other", "nowhere", this->rig.page_url("a.html"))).ok(); }},
        {"remove_tray", [&] { return be.remove_tray("nowhere").ok(); }},
        {"set_tray_tooltip", [&] { return be.set_tray_tooltip("nowhere", "t").ok(); }},
        {"an unknown menu item", [&] { return be.set_menu_item_text("tray", "nowhere", "t").ok(); }},
        {"checking a plain item", [&] { return be.set_menu_item_checked("tray", "open", true).ok(); }},
        // Labels in use.
        {"a second window main",
         [&] {
           NativeWindowConfig w;
           w.label = "main";
           w.visible = false;
           return be.create_window(w).ok();
         }},
        {"a second webview main",
         [&] {
           // Has bounds, so it can fail only because the label "main" is taken.
           auto v = this->webview("main", "main", this->rig.page_url("a.html"));
           v.bounds = LogicalRect{0, 0, 10, 10};
           return be.create_webview(v).ok();
         }},
        {"a second webview filling main",
         [&] { return be.create_webview(this->webview("other", "main", this->rig.page_url("a.html"))).ok(); }},
        {"a second tray", [&] { return be.create_tray(tray).ok(); }},
        {"a tray whose items share an id",
         [&] {
           // Gets a fresh tray id, so the duplicate item id is the only reason for it to fail.
           TrayDefinition twice = tray;
           twice.id = "twice";
           twice.menu.push_back(twice.menu.front());
           return be.create_tray(twice).ok();
         }},
    };
    // Each call runs on the loop through on_loop. `what` names the failing case in the test
    // output.
    for (const auto& c : cases) EXPECT_FALSE(d.on_loop(c.ok).value()) << c.what;
    using C = WindowChange;
    // Every WindowChange listed must fail on an unknown window.
    for (C change : {C::Show, C::Hide, C::Focus, C::Minimize, C::Unminimize, C::Maximize, C::Unmaximize,
                     C::EnterFullscreen, C::LeaveFullscreen, C::Decorate, C::Undecorate, C::StartDragging})
      EXPECT_FALSE(d.on_loop([&] { return be.change_window("nowhere", change).ok(); }).value())
          << "change " << static_cast<int>(change);
    EXPECT_TRUE(d.on_loop([&] { return be.remove_tray("tray").ok(); }).value());
    // The first removal succeeds, and a second removal of the same tray must fail.
    EXPECT_FALSE(d.on_loop([&] { return be.remove_tray("tray").ok(); }).value()) << "removed once";
  });
}

// ---- webviews and navigation ----

TYPED_TEST_P(BackendContract, ALoadStartsFinishesAndCompletesOnceAfterTheDecision) {
  std::string url = this->rig.page_url("a.html");
  this->run([&] {
    ASSERT_TRUE(this->driver.on_loop([&] { return this->open("main", url).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 1));
    // Waits so that a late second completion or an out-of-order callback reaches the log before it
    // is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(this->driver.on_loop([&] { return this->backend().webview_url("main").value(); }).value(), url);
  });
  // Read after run() returns. The five kinds for "main" must appear exactly once each and in this
  // order.
  EXPECT_EQ(this->host.lines("main", {"navigation", "started", "replaced", "finished", "completed"}),
            (std::vector<std::string>{"navigation", "started", "replaced", "finished", "completed"}));
  ASSERT_EQ(this->host.completions.size(), 1u);
  EXPECT_TRUE(this->host.completions[0].second.success);
  EXPECT_EQ(this->host.completions[0].second.url, url);
  // The new document's relay speaks only after the document was replaced.
  auto order = this->host.lines("main", {"replaced", "ipc"});
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "replaced");
  // Every noted callback, including those with empty lines, arrived on the loop thread.
  EXPECT_EQ(this->host.off_loop_callbacks, 0);
}

TYPED_TEST_P(BackendContract, ACancelledOrFailedNavigationCompletesOnceAndKeepsTheDocument) {
  std::string first = this->rig.page_url("a.html");
  std::string denied = this->rig.page_url("denied.html");
  std::string unreachable = this->rig.unreachable_url();
  // Added before run(), so on_navigation refuses the denied URL when the backend asks.
  this->host.denied.insert(denied);
  this->run([&] {
    auto& be = this->backend();
    auto& d = this->driver;
    ASSERT_TRUE(d.on_loop([&] { return this->open("main", first).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 1));
    ASSERT_TRUE(d.on_loop([&] { return be.navigate_webview("main", denied).ok(); }).value());
    // A refused navigation must still produce a completion, the second one here.
    ASSERT_TRUE(this->completed("main", 2));
    ASSERT_TRUE(d.on_loop([&] { return be.navigate_webview("main", unreachable).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 3));
    // Gives a failed or refused navigation time to change the document before the URL is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(d.on_loop([&] { return be.webview_url("main").value(); }).value(), first);
  });
  const auto& c = this->host.completions;
  // Exactly three completions: the first load, the cancelled navigation and the failed one. On
  // failure the log is printed.
  ASSERT_EQ(c.size(), 3u) << "one completion for each navigation\n" << ::testing::PrintToString(this->host.log);
  EXPECT_FALSE(c[1].second.success);
  // A navigation the host refused must report a cancelled status.
  EXPECT_EQ(c[1].second.web_error_status, web_error::kOperationCanceled);
  EXPECT_FALSE(c[2].second.success);
  // A load that fails at the network must report some status other than cancellation, so the two
  // outcomes can be told apart.
  EXPECT_NE(c[2].second.web_error_status, web_error::kOperationCanceled);
  // The refused URL must never show up as a started or finished load.
  for (const auto& [view, load] : this->host.loads) EXPECT_NE(load.url, denied) << "a cancelled load never starts";
  // Only the first load replaced the document. Neither the refused navigation nor the failed one
  // did.
  EXPECT_EQ(this->host.lines("main", {"replaced"}).size(), 1u)
      << "neither replaced the document\n" << ::testing::PrintToString(this->host.log);
}

TYPED_TEST_P(BackendContract, IpcNamesTheWebviewThatSentItAndAnswersIt) {
  std::string one = this->rig.page_url("one.html");
  std::string two = this->rig.page_url("two.html");
  this->run([&] {
    auto& d = this->driver;
    ASSERT_TRUE(d.on_loop([&] { return this->open("one", one).ok() && this->open("two", two).ok(); }).value());
    ASSERT_TRUE(this->completed("one", 1));
    ASSERT_TRUE(this->completed("two", 1));
    // Calls the second webview first, so the order of `calls` shows each message was matched to
    // its own sender.
    EXPECT_EQ(this->rig.page_call(d, "two", "from two"), "echo:from two");
    EXPECT_EQ(this->rig.page_call(d, "one", "from one"), "echo:from one");
  });
  std::vector<std::pair<std::string, std::string>> calls;
  for (const auto& m : this->host.messages) {
    // Skips other messages, such as the relay script's hello at document start.
    if (m.body != "from one" && m.body != "from two") continue;
    calls.emplace_back(m.webview, m.body);
    // What the platform observed, where it tells: the sender's own document.
    if (m.facts.source_url) {
      EXPECT_EQ(*m.facts.source_url, m.webview == "one" ? one : two);
    }
    if (m.facts.top_frame) {
      EXPECT_TRUE(*m.facts.top_frame);
    }
  }
  // Both messages must have arrived, in the order they were sent, each tagged with its own
  // webview.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::string>>{{"two", "from two"}, {"one", "from one"}}));
}

TYPED_TEST_P(BackendContract, AChildWebviewKeepsItsBoundsAndVisibility) {
  this->run([&] {
    auto& be = this->backend();
    auto& d = this->driver;
    ASSERT_TRUE(d.on_loop([&] { return this->open("main", this->rig.page_url("a.html")).ok(); }).value());
    auto child = this->webview("child", "main", this->rig.page_url("child.html"));
    // With bounds set, the child sits inside "main" instead of filling it.
    child.bounds = LogicalRect{10, 20, 200, 100};
    ASSERT_TRUE(d.on_loop([&] { return be.create_webview(child).ok(); }).value());
    // The bounds read back must equal the bounds given, with no rounding or offset.
    EXPECT_EQ(d.on_loop([&] { return be.webview_bounds("child").value(); }).value(), (LogicalRect{10, 20, 200, 100}));
    EXPECT_TRUE(d.on_loop([&] { return be.set_webview_bounds("child", {5, 6, 150, 80}).ok(); }).value());
    EXPECT_EQ(d.on_loop([&] { return be.webview_bounds("child").value(); }).value(), (LogicalRect{5, 6, 150, 80}));
    EXPECT_TRUE(d.on_loop([&] { return be.hide_webview("child").ok() && be.show_webview("child").ok(); }).value());
    // Waited for last, so the child's page loads while its bounds and visibility are being
    // changed.
    ASSERT_TRUE(this->completed("child", 1));
  });
}

TYPED_TEST_P(BackendContract, ThePagesTitleReachesTheHost) {
  this->run([&] {
    ASSERT_TRUE(this->driver.on_loop([&] { return this->open("main", this->rig.page_url("a.html")).ok(); }).value());
    ASSERT_TRUE(this->completed("main", 1));
    // The page sets the title itself, through the rig. Only the callback can carry it to the host.
    this->rig.page_sets_title(this->driver, "main", "Día 2");
    EXPECT_TRUE(this->driver.eventually([](const ContractHost& h) {
      auto it = h.titles.find("main");
      return it != h.titles.end() && it->second == "Día 2";
    })) << this->driver.read([](const ContractHost& h) { return h.titles.count("main") ? h.titles.at("main") : ""; });
  });
}

// ---- tray, notifications, secrets ----

TYPED_TEST_P(BackendContract, ATraysTextsAndItemsChangeUntilItIsRemoved) {
  this->run([&] {
    auto& be = this->backend();
    TrayDefinition tray = violet_tray();
    // One entry of each kind: a plain item, a separator and a check item.
    tray.menu = {{MenuEntryKind::Item, "open", "Open", true, false},
                 {MenuEntryKind::Separator, "", "", true, false},
                 {MenuEntryKind::Check, "mute", "Mute", true, false}};
    ASSERT_TRUE(this->driver.on_loop([&] { return be.create_tray(tray).ok(); }).value());
    struct Case {
      const char* what;
      std::function<Result<void>()> call;
    };
    // Each change must succeed while the tray exists.
    const std::vector<Case> cases = {
        {"tooltip", [&] { return be.set_tray_tooltip("tray", "Dos mensajes"); }},
        {"icon", [&] { return be.set_tray_icon("tray", violet_tray().icon); }},
        {"item text", [&] { return be.set_menu_item_text("tray", "open", "Abrir"); }},
        {"check", [&] { return be.set_menu_item_checked("tray", "mute", true); }},
    };
    for (const auto& c : cases) {
      auto ok = this->driver.on_loop([&] {
        auto r = c.call();
        // Returns the error message as the result, so a failing change prints its reason next to
        // `what`.
        return r.ok() ? std::string() : r.error().message();
      });
      EXPECT_EQ(ok.value(), "") << c.what;
    }
    EXPECT_TRUE(this->driver.on_loop([&] { return be.remove_tray("tray").ok(); }).value());
    // After removal, changes to the tray must fail.
    EXPECT_FALSE(this->driver.on_loop([&] { return be.set_tray_tooltip("tray", "gone").ok(); }).value());
  });
}

TYPED_TEST_P(BackendContract, NotificationsAreShownAndClearedFromAnyThread) {
  // Skipped when the rig cannot start a notification service.
  if (!this->rig.start_notification_service()) GTEST_SKIP() << "no notification service";
  this->run([&] {
    auto& be = this->backend();
    // From the body's own thread, not the loop's.
    auto enabled = be.notifications_enabled();
    ASSERT_TRUE(enabled.ok()) << enabled.error().message();
    EXPECT_TRUE(enabled.value());
    Notification n;
    n.title = "Mensaje nuevo";
    n.body = "Ana: ¿vienes?";
    n.deep_link = "vessmark://social/chat/1";
    auto shown = be.show_notification(n);
    EXPECT_TRUE(shown.ok()) << shown.error().message();
    auto cleared = be.clear_notifications();
    EXPECT_TRUE(cleared.ok()) << cleared.error().message();
  });
}

TYPED_TEST_P(BackendContract, SecretsAreKeptPerServiceAndUserFromAnyThread) {
  this->run([&] {
    auto& be = this->backend();
    // A service name of the test's own, so it does not touch any other entries.
    const std::string service = "contract.vessmark.test";
    auto missing = be.credential_get(service, "ana");
    ASSERT_FALSE(missing.ok());
    // A missing entry must fail with the specific no-entry error and not with some other failure.
    EXPECT_EQ(missing.error(), credential_no_entry());
    ASSERT_TRUE(be.credential_set(service, "ana", "first").ok());
    // Setting the same service and user a second time replaces the value and does not add a second
    // entry.
    ASSERT_TRUE(be.credential_set(service, "ana", "sécret 2").ok());
    ASSERT_TRUE(be.credential_set(service, "bo", "other").ok());
    auto got = be.credential_get(service, "ana");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got.value(), "sécret 2");
    // A different service name must not see the user's entry.
    EXPECT_FALSE(be.credential_get(service + ".other", "ana").ok()) << "another service's";
    // From the loop thread as well.
    EXPECT_EQ(this->driver.on_loop([&] { return be.credential_get(service, "bo").value(); }).value(), "other");
    EXPECT_TRUE(be.credential_delete(service, "ana").ok());
    // Deleting an entry that is already gone must fail with no-entry.
    auto again = be.credential_delete(service, "ana");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), credential_no_entry());
    EXPECT_EQ(be.credential_get(service, "ana").error(), credential_no_entry());
    // Removes the last entry, so the service holds no entries at the end.
    EXPECT_TRUE(be.credential_delete(service, "bo").ok());
  });
}

// Lists every case of the suite. Each TYPED_TEST_P must be registered here before a backend's
// program can instantiate the suite.
REGISTER_TYPED_TEST_SUITE_P(BackendContract, TasksRunInOrderOnTheLoopThreadAndDelayedOnesWhenDue,
                            QuitDropsQueuedTasksUnrunAndRefusesNewOnes,
                            ScriptDoneRunsOnceOnTheLoopAlsoForAMissingWebview,
                            AWindowShowsHidesKeepsItsTitleAndReportsItsEndOnce,
                            TheUsersCloseIsOnlyAskedTheWindowStays, UnknownLabelsAndTakenLabelsAreErrors,
                            ALoadStartsFinishesAndCompletesOnceAfterTheDecision,
                            ACancelledOrFailedNavigationCompletesOnceAndKeepsTheDocument,
                            IpcNamesTheWebviewThatSentItAndAnswersIt, AChildWebviewKeepsItsBoundsAndVisibility,
                            ThePagesTitleReachesTheHost, ATraysTextsAndItemsChangeUntilItIsRemoved,
                            NotificationsAreShownAndClearedFromAnyThread,
                            SecretsAreKeptPerServiceAndUserFromAnyThread);

}  // namespace vessmark::framework::contract
