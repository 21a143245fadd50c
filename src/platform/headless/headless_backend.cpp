// The headless backend's loop and its test API: what pages, users and the
// desktop do, played on the loop; and the loads every navigation runs.
#include "platform/headless/headless_backend.h"

#include <algorithm>
#include <cmath>

#include "base/concurrency.h"
#include "framework/bridge.h"

namespace vessmark::platform::headless {
namespace {

// Appends `b` after a space, or gives `a` alone when `b` is empty: join("quit", "") is "quit", and
// join("show_window", "main") is "show_window main".
std::string join(const std::string& a, const std::string& b) { return b.empty() ? a : a + " " + b; }

// Settles a page call once; when every copy of the responder is gone without
// an answer, the call counts as dropped.
struct Probe {
  std::promise<PageReply> promise;
  // The shared future is taken at construction, so callers can keep it after the Probe itself is
  // gone.
  std::shared_future<PageReply> future = promise.get_future().share();
  // exchange lets the first settle win; later ones, the destructor's included, do nothing, so
  // set_value is never called twice.
  std::atomic<bool> settled{false};
  void settle(PageReply reply) {
    if (!settled.exchange(true)) promise.set_value(std::move(reply));
  }
  // Runs when the last shared_ptr to the probe goes, usually along with the responder that
  // captured it; if no reply came first, the future becomes Dropped.
  ~Probe() { settle(PageReply{PageReply::Kind::Dropped, OrderedJson()}); }
};

// Parses without exceptions. Text that is not a JSON object is a rejection carrying the raw text.
// An object with "ok": true resolves with its "value"; any other object rejects with its "error",
// and a missing field becomes null. Example: {"ok":false,"error":"x"} rejects with "x".
PageReply decode_reply(const std::string& text) {
  OrderedJson r = OrderedJson::parse(text, nullptr, false);
  if (r.is_discarded() || !r.is_object()) return PageReply{PageReply::Kind::Rejected, OrderedJson(text)};
  bool ok = r.value("ok", false);
  return PageReply{ok ? PageReply::Kind::Resolved : PageReply::Kind::Rejected,
                   ok ? r.value("value", OrderedJson()) : r.value("error", OrderedJson())};
}

}  // namespace

HeadlessBackend::HeadlessBackend() = default;

// Pending tasks are moved out under the lock and destroyed only after it is released, because
// their destructors (Probes, reply senders) may call post, which takes the same mutex; ended_
// makes such posts refuse.
HeadlessBackend::~HeadlessBackend() {
  std::deque<std::function<void()>> queue;
  std::vector<Delayed> delayed;
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue.swap(queue_);
    delayed.swap(delayed_);
  }
}

// ---------------- loop ----------------

int HeadlessBackend::run(fw::BackendHost& host) {
  {
    // Published under the lock so that on_loop can tell, from any thread, whether it is running on
    // the loop.
    std::lock_guard lock(mutex_);
    host_ = &host;
    running_ = true;
    loop_thread_ = std::this_thread::get_id();
  }
  // on_loop_ready runs before ready_ is set, so wait_until_running returns only once the host's
  // set-up is done.
  host.on_loop_ready();
  std::unique_lock lock(mutex_);
  ready_ = true;
  cv_.notify_all();
  while (!quitting_) {
    auto now = std::chrono::steady_clock::now();
    // Sorted each round by due time, then by posting order, so delayed tasks due at the same
    // instant keep FIFO order.
    std::sort(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
      return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    // Due delayed tasks go to the back of the ordinary queue rather than running at once, so they
    // follow tasks already queued.
    while (!delayed_.empty() && delayed_.front().due <= now) {
      queue_.push_back(std::move(delayed_.front().task));
      delayed_.erase(delayed_.begin());
    }
    if (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      // The task runs without the lock, so it may post, quit or use the model accessors. One task
      // runs per round, and due delays are moved again before the next.
      lock.unlock();
      task();
      // Destroyed before relocking, because its captures' destructors may post.
      task = nullptr;
      lock.lock();
      continue;
    }
    // Sleeps until the earliest due time or until post, post_delayed or quit notifies.
    if (!delayed_.empty())
      cv_.wait_until(lock, delayed_.front().due);
    else
      cv_.wait(lock);
  }
  // Set before the queues are drained, so tasks destroyed below, and any later post, are refused.
  ended_ = true;
  running_ = false;
  int code = exit_code_;
  std::deque<std::function<void()>> queue;
  std::vector<Delayed> delayed;
  queue.swap(queue_);
  delayed.swap(delayed_);
  lock.unlock();
  // Wakes anyone waiting on cv_, such as wait_until_running callers.
  cv_.notify_all();
  queue.clear();  // destroyed outside the lock: their destructors may post
  delayed.clear();
  return code;
}

bool HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // After quit or the loop's end the task is refused and destroyed when the caller's copy goes;
    // posted_tasks_ counts only accepted tasks.
    if (ended_ || quitting_) return false;
    ++posted_tasks_;
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
  return true;
}

bool HeadlessBackend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || quitting_) return false;
    ++posted_tasks_;
    // delayed_order_ gives each delayed task a unique sequence number, which run's sort uses to
    // break ties.
    delayed_.push_back(Delayed{std::chrono::steady_clock::now() + delay, delayed_order_++,
                               std::move(task)});
  }
  cv_.notify_all();
  return true;
}

void HeadlessBackend::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    // Only the first quit counts: its code becomes the exit code, and only it is recorded.
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    operations_.push_back("quit " + std::to_string(code));
  }
  cv_.notify_all();
}

std::string HeadlessBackend::ipc_post_function() const {
  // Pages of this backend get a post function that always fails.
  return "function (line, text, answered, failed) { failed(new Error('no native side')); }";
}

template <typename R>
std::optional<R> HeadlessBackend::on_loop(std::function<R()> fn) {
  bool on_the_loop;
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock because run sets loop_thread_ and running_.
    on_the_loop = loop_thread_ == std::this_thread::get_id() && running_;
  }
  // Posting and waiting from the loop thread would wait on a task that can only run after this one
  // returns.
  if (on_the_loop) return fn();  // called from a handler on the loop itself
  // The task carries the sender: a task dropped when the loop ends closes the
  // slot, which wakes the waiter at once.
  auto [tx, rx] = make_reply_slot<R>();
  auto sender = std::make_shared<ReplySender<R>>(std::move(tx));
  if (!post([sender, fn] { sender->send(fn()); })) return std::nullopt;
  sender.reset();
  // Waits at most kWaitLimit.
  return std::move(rx.wait_for(kWaitLimit).value);
}

bool HeadlessBackend::sync() {
  // A no-op posted and waited for shows that every earlier task in the FIFO has run; false when
  // the loop refused it or did not answer in time.
  return on_loop<bool>([] { return true; }).value_or(false);
}

bool HeadlessBackend::wait_until_running() {
  std::unique_lock lock(mutex_);
  // True only when the loop became ready and has not ended; a loop that ended before or during the
  // wait, or a timeout, gives false.
  return cv_.wait_for(lock, kWaitLimit, [&] { return ready_ || ended_; }) && ready_ && !ended_;
}

// ---------------- helpers ----------------

void HeadlessBackend::record(std::string entry) {
  std::lock_guard lock(mutex_);
  operations_.push_back(std::move(entry));
}

// Every operation is recorded, failed ones included; an injected failure is looked up by operation
// name alone, without the subject.
Result<void> HeadlessBackend::check(const std::string& operation, const std::string& subject) {
  std::lock_guard lock(mutex_);
  operations_.push_back(join(operation, subject));
  auto it = failures_.find(operation);
  if (it != failures_.end()) return Error(it->second);
  return {};
}

// The find_ helpers return pointers into the maps; the callers shown here hold mutex_ while using
// them.
Result<WindowModel*> HeadlessBackend::find_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return Error("no native window `" + label + "`");
  return &it->second;
}
Result<WebviewModel*> HeadlessBackend::find_webview(const std::string& label) {
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return Error("no native webview `" + label + "`");
  return &it->second;
}
Result<TrayModel*> HeadlessBackend::find_tray(const std::string& id) {
  auto it = trays_.find(id);
  if (it == trays_.end()) return Error("no native tray `" + id + "`");
  return &it->second;
}
// Separators never match, even when their id equals `item`.
fw::MenuEntry* HeadlessBackend::find_item(TrayModel& tray, const std::string& item) {
  for (auto& e : tray.definition.menu)
    if (e.kind != fw::MenuEntryKind::Separator && e.id == item) return &e;
  return nullptr;
}

// The key is cleared and the document counter bumped under the lock; the host is called only after
// it is released, because the host may call back into the backend.
void HeadlessBackend::start_document(const std::string& webview, const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview);
    if (it == webviews_.end()) return;
    it->second.url = url;
    it->second.key.clear();
    ++it->second.document;
  }
  host_->on_document_replaced(webview);
  // The relay's handshake at document start.
  fw::IpcResponder respond = [this, webview](std::string reply) {
    OrderedJson r = OrderedJson::parse(reply, nullptr, false);
    if (r.is_discarded() || !r.is_object() || !r.contains("key") || !r["key"].is_string()) return;
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview);
    if (it != webviews_.end()) it->second.key = r["key"].get<std::string>();
  };
  host_->on_ipc_message(webview, fw::IpcSenderFacts{std::nullopt, true},
                        fw::bridge::make_hello(url, true), std::move(respond));
}

// Runs on the loop: it calls host_ directly.
LoadOutcome HeadlessBackend::run_load(const std::string& webview, const std::string& url,
                                      const std::vector<std::string>& redirects) {
  auto current = [&] {
    std::lock_guard lock(mutex_);
    auto it = webviews_.find(webview);
    return it == webviews_.end() ? std::string() : it->second.url;
  };
  // A refused hop completes as cancelled with that hop's URL; the outcome reports the webview's
  // URL, which is still the previous document's.
  auto cancelled = [&](const std::string& target) {
    host_->on_navigation_completed(
        webview, fw::NavigationCompletion{false, fw::web_error::kOperationCanceled, false, false, target});
    return LoadOutcome{false, current()};
  };
  {
    std::lock_guard lock(mutex_);
    // An unknown webview is not allowed, has an empty URL, and the host hears nothing.
    if (!webviews_.count(webview)) return LoadOutcome{false, ""};
  }
  // The first URL and each redirect hop pass the navigation decision; final_url ends as the last
  // hop.
  if (!host_->on_navigation(webview, url)) return cancelled(url);
  host_->on_page_load(webview, fw::PageLoad{url, fw::PageLoadKind::Started});
  std::string final_url = url;
  for (const auto& hop : redirects) {
    if (!host_->on_navigation(webview, hop)) return cancelled(hop);
    final_url = hop;
  }
  std::optional<std::pair<int, bool>> failure;
  {
    std::lock_guard lock(mutex_);
    for (auto& [prefix, status, http] : url_failures_)
      if (final_url.rfind(prefix, 0) == 0) failure = std::make_pair(status, http);
  }
  // A failed load has started but begins no document, so the webview keeps its previous URL and
  // key; allowed is still true.
  if (failure) {
    host_->on_navigation_completed(
        webview, fw::NavigationCompletion{false, failure->first, failure->second, false, final_url});
    return LoadOutcome{true, current()};
  }
  // The new document and its hello come before Finished and the completion are reported.
  start_document(webview, final_url);
  host_->on_page_load(webview, fw::PageLoad{final_url, fw::PageLoadKind::Finished});
  host_->on_navigation_completed(webview, fw::NavigationCompletion{true, 0, true, false, final_url});
  return LoadOutcome{true, current()};
}

// ---------------- test API ----------------

LoadOutcome HeadlessBackend::load(const std::string& webview, const std::string& url) {
  return load_with_redirects(webview, url, {});
}

LoadOutcome HeadlessBackend::load_with_redirects(const std::string& webview,
                                                 const std::string& url,
                                                 const std::vector<std::string>& redirects) {
  // The default LoadOutcome (not allowed, empty URL) when the loop could not run the load.
  return on_loop<LoadOutcome>([=, this] { return run_load(webview, url, redirects); })
      .value_or(LoadOutcome{});
}

void HeadlessBackend::fail_urls_starting_with(const std::string& prefix, int status,
                                              bool http_response) {
  std::lock_guard lock(mutex_);
  url_failures_.emplace_back(prefix, status, http_response);
}

void HeadlessBackend::clear_url_failures() {
  std::lock_guard lock(mutex_);
  url_failures_.clear();
}

std::shared_future<PageReply> HeadlessBackend::invoke_async(const std::string& webview,
                                                            const std::string& command,
                                                            const OrderedJson& args,
                                                            const CallOptions& options) {
  // The task holds the probe first and the responder after it; whichever drops the last reference
  // without settling makes it Dropped.
  auto probe = std::make_shared<Probe>();
  auto future = probe->future;
  bool posted = post([this, probe, webview, command, args, options]() mutable {
    std::string body;
    fw::IpcSenderFacts facts{options.platform_source_url, options.platform_top_frame};
    {
      std::lock_guard lock(mutex_);
      auto it = webviews_.find(webview);
      // Returning drops the task's probe; with no other holder it settles as Dropped.
      if (it == webviews_.end()) return;  // probe dropped
      // An explicit key replaces the document's current one, so a test can send any key.
      std::string key = options.key.value_or(it->second.key);
      // Call ids start at 1 and rise across all webviews of this backend.
      std::uint64_t id = next_call_id_++;
      const std::string& href = it->second.url;
      // Only one body form is used: raw_base64 first, then args_text, then args.
      if (options.raw_base64)
        body = fw::bridge::make_raw_call(key, href, options.top_frame, id, command,
                                         *options.raw_base64);
      else if (options.args_text)
        body = fw::bridge::make_call_with_args_text(key, href, options.top_frame, id, command,
                                                    *options.args_text);
      else
        body = fw::bridge::make_call(key, href, options.top_frame, id, command, args);
    }
    // Calls responder_released when the last copy of the responder is destroyed, on whatever
    // thread that happens.
    struct Released {
      std::function<void()> fn;
      ~Released() {
        if (fn) fn();
      }
    };
    auto released = std::make_shared<Released>();
    released->fn = options.responder_released;
    fw::IpcResponder respond = [probe, released](std::string reply) { probe->settle(decode_reply(reply)); };
    // The task lets go of its references so the responder holds the only ones: the probe settles
    // as Dropped and the hook fires when the framework discards the responder.
    probe.reset();
    released.reset();
    host_->on_ipc_message(webview, facts, body, std::move(respond));
  });
  // A refused task has been destroyed, but the local copy keeps the probe alive, so it is settled
  // here.
  if (!posted) probe->settle(PageReply{PageReply::Kind::Dropped, OrderedJson()});
  probe.reset();  // the queued task now holds the only reference
  return future;
}

PageReply HeadlessBackend::invoke(const std::string& webview, const std::string& command,
                                  const OrderedJson& args, const CallOptions& options) {
  auto future = invoke_async(webview, command, args, options);
  // TimedOut, the PageReply default, after kWaitLimit.
  if (future.wait_for(kWaitLimit) != std::future_status::ready) return PageReply{};
  return future.get();
}

PageReply HeadlessBackend::send_raw_message(const std::string& webview, const std::string& body,
                                            const fw::IpcSenderFacts& facts) {
  auto probe = std::make_shared<Probe>();
  auto future = probe->future;
  bool posted = post([this, probe, webview, body, facts]() mutable {
    fw::IpcResponder respond = [probe](std::string reply) { probe->settle(decode_reply(reply)); };
    probe.reset();
    host_->on_ipc_message(webview, facts, body, std::move(respond));
  });
  probe.reset();  // the queued task now holds the only reference
  // After the reset above, a refused task leaves no holder, so the Probe's destructor has already
  // marked it Dropped.
  if (!posted) return PageReply{PageReply::Kind::Dropped, OrderedJson()};
  if (future.wait_for(kWaitLimit) != std::future_status::ready) return PageReply{};
  return future.get();
}

fw::NewWindowAnswer HeadlessBackend::request_new_window(const std::string& opener,
                                                        const std::string& url,
                                                        const fw::NewWindowFeatures& features) {
  // The default NewWindowAnswer when the loop could not run the request.
  return on_loop<fw::NewWindowAnswer>([=, this] {
           return host_->on_new_window(opener, url, features);
         })
      .value_or(fw::NewWindowAnswer{});
}

bool HeadlessBackend::press_key(const std::string& window, fw::Key key, bool repeat) {
  return on_loop<bool>([=, this] { return host_->on_key(window, fw::KeyEvent{key, repeat}); })
      .value_or(false);
}

void HeadlessBackend::user_close(const std::string& window) {
  on_loop<bool>([=, this] {
    host_->on_close_requested(window);
    return true;
  });
}

void HeadlessBackend::send_window_event(const std::string& window, const fw::WindowEvent& event) {
  on_loop<bool>([=, this] {
    host_->on_window_event(window, event);
    return true;
  });
}

void HeadlessBackend::set_document_title(const std::string& webview, const std::string& title) {
  on_loop<bool>([=, this] {
    host_->on_title_changed(webview, title);
    return true;
  });
}

void HeadlessBackend::tray_event(const fw::TrayEvent& event) {
  on_loop<bool>([=, this] {
    host_->on_tray_event(event);
    return true;
  });
}

void HeadlessBackend::menu_event(const std::string& tray, const std::string& item) {
  on_loop<bool>([=, this] {
    host_->on_menu_event(fw::MenuEvent{tray, item});
    return true;
  });
}

void HeadlessBackend::click_notification(std::size_t index) {
  // The link is copied under the lock before posting; an index past the list does nothing.
  std::string link;
  {
    std::lock_guard lock(mutex_);
    if (index >= notifications_.size()) return;
    link = notifications_[index].deep_link;
  }
  on_loop<bool>([=, this] {
    host_->on_notification_activated(link);
    return true;
  });
}

fw::LocalResponse HeadlessBackend::local_request(const std::string& webview,
                                                 const std::string& url) {
  // Status 0 with empty parts when the loop could not run the request.
  return on_loop<fw::LocalResponse>([=, this] { return host_->on_local_request(webview, url); })
      .value_or(fw::LocalResponse{0, {}, {}});
}

void HeadlessBackend::fail_operation(const std::string& operation, const std::string& message) {
  std::lock_guard lock(mutex_);
  failures_[operation] = message;
}
void HeadlessBackend::clear_operation_failure(const std::string& operation) {
  std::lock_guard lock(mutex_);
  failures_.erase(operation);
}
void HeadlessBackend::fail_credentials(std::optional<fw::CredentialError> error) {
  std::lock_guard lock(mutex_);
  credential_failure_ = std::move(error);
}
void HeadlessBackend::set_notifications_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  notifications_enabled_ = enabled;
}
void HeadlessBackend::set_scale_factor(const std::string& window, double scale) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  double old = it->second.scale_factor;
  it->second.scale_factor = scale;
  // Rescales the inner size by new/old scale and rounds it: 800x600 going from scale 1 to 1.5
  // becomes 1200x900.
  it->second.inner_size = {static_cast<std::uint32_t>(std::lround(it->second.inner_size.width / old * scale)),
                           static_cast<std::uint32_t>(std::lround(it->second.inner_size.height / old * scale))};
}

void HeadlessBackend::set_page_zoom(const std::string& webview, double zoom) {
  std::lock_guard lock(mutex_);
  // An unknown webview is ignored.
  if (auto v = find_webview(webview); v.ok()) (*v)->page_zoom = zoom;
}

void HeadlessBackend::set_monitors(std::optional<std::vector<fw::MonitorInfo>> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::vector<std::string> HeadlessBackend::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}
std::vector<std::string> HeadlessBackend::evaluated_scripts(const std::string& webview) const {
  std::lock_guard lock(mutex_);
  auto it = webviews_.find(webview);
  return it == webviews_.end() ? std::vector<std::string>{} : it->second.evaluated_scripts;
}
std::optional<WindowModel> HeadlessBackend::window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}
std::optional<WebviewModel> HeadlessBackend::webview(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = webviews_.find(label);
  if (it == webviews_.end()) return std::nullopt;
  return it->second;
}
std::optional<TrayModel> HeadlessBackend::tray(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = trays_.find(id);
  if (it == trays_.end()) return std::nullopt;
  return it->second;
}
std::vector<fw::Notification> HeadlessBackend::notifications() const {
  std::lock_guard lock(mutex_);
  return notifications_;
}
std::size_t HeadlessBackend::notification_clears() const {
  std::lock_guard lock(mutex_);
  return notification_clears_;
}
std::size_t HeadlessBackend::posted_tasks() const {
  std::lock_guard lock(mutex_);
  return posted_tasks_;
}
std::optional<fw::LocalResponse> HeadlessBackend::site_request(const std::string& webview,
                                                              const std::string& method,
                                                              const std::string& url) {
  auto answered = on_loop<std::optional<fw::LocalResponse>>([=, this]() -> std::optional<fw::LocalResponse> {
    fw::SiteFileAnswerer answer;
    {
      std::lock_guard lock(mutex_);
      // With no site files, or empty ones, the answer is none: the request went to the network.
      // The answerer is copied under the lock and called outside it.
      if (!site_files_ || site_files_->empty()) return std::nullopt;
      answer = site_files_->answer;
    }
    return answer(fw::SiteFileRequest{webview, method, url});
  });
  // A loop that could not run the request and an answerer's none both give none.
  return answered ? std::move(*answered) : std::nullopt;
}

std::optional<fw::SiteFiles> HeadlessBackend::site_files() const {
  std::lock_guard lock(mutex_);
  return site_files_;
}

void HeadlessBackend::serve_site_files(fw::SiteFiles files) {
  std::lock_guard lock(mutex_);
  // The origin is recorded as an operation before the files are stored.
  operations_.push_back("serve_site_files " + files.origin);
  site_files_ = std::move(files);
}

std::vector<std::string> HeadlessBackend::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}
std::map<std::pair<std::string, std::string>, std::string> HeadlessBackend::credentials() const {
  std::lock_guard lock(mutex_);
  return credentials_;
}
std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Labels come in the map's sorted key order.
  for (auto& [label, _] : windows_) out.push_back(label);
  return out;
}

}  // namespace vessmark::platform::headless
