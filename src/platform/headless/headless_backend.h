#pragma once
// An in-process backend with no windowing system: deterministic and driven
// from tests. It keeps a model of every window, webview, tray and
// notification, records every operation and evaluated script, and plays the
// page side of the IPC channel (the relay's hello at each document start, and
// calls with the document's key).
//
// Loop: `run` processes one FIFO queue (plus due delayed tasks) on the calling
// thread. The test API below may be called from any other thread while the
// loop runs: each step is posted to the loop and waited for (up to
// kWaitLimit), so a test thread never runs framework code itself.
//
// Page loads are modelled like an engine does them: a navigation (initial
// URL, navigate(), load()) asks the navigation decision, then for an allowed
// one reports Started, starts a new document (the relay's hello), reports
// Finished and a completion. A URL matching a failure set with
// fail_urls_starting_with() starts but completes with that status and keeps
// the previous document's URL.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/backend.h"
#include "framework/ipc.h"

namespace vessmark::platform::headless {

namespace fw = vessmark::framework;

inline constexpr std::chrono::seconds kWaitLimit{10};
inline constexpr std::string_view kHeadlessOrigin = "vessmark://localhost";

struct WindowModel {
  fw::NativeWindowConfig config;
  bool visible = false;
  bool focused = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorations = true;
  std::string title;
  fw::PhysicalSize inner_size;
  fw::PhysicalPosition position;
  double scale_factor = 1.0;
};

struct WebviewModel {
  fw::NativeWebviewConfig config;
  std::string url;          // current document's URL ("" before the first load)
  std::string key;          // the key the relay holds for the current document
  std::uint64_t document = 0;  // counts documents
  bool visible = true;
  fw::LogicalRect bounds;
  double page_zoom = 1.0;
  std::vector<std::string> evaluated_scripts;
};

struct TrayModel {
  fw::TrayDefinition definition;
};

// The outcome of a call made from a page.
struct PageReply {
  enum class Kind { Resolved, Rejected, Dropped, TimedOut } kind = Kind::TimedOut;
  OrderedJson value;
  bool resolved() const { return kind == Kind::Resolved; }
  bool rejected() const { return kind == Kind::Rejected; }
};

struct CallOptions {
  std::optional<std::string> key;  // default: the current document's key
  bool top_frame = true;           // what the relay reports
  std::optional<bool> platform_top_frame;       // what the platform reports
  std::optional<std::string> platform_source_url;
  std::optional<std::string> raw_base64;  // send a bytes payload instead of args
  std::optional<std::string> args_text;   // send this JSON text as the args, verbatim
  // Called on the thread on which the framework destroys the call's responder.
  std::function<void()> responder_released;
};

struct LoadOutcome {
  bool allowed = false;
  std::string url;  // the current URL afterwards
};

class HeadlessBackend : public fw::Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---------------- test API (any thread but the loop's) ----------------
  // Waits until every task queued before this call has run.
  bool sync();
  // Waits until the loop has started and the ready callback (the set-up)
  // has returned.
  bool wait_until_running();

  // Navigates the webview as a page or the user would (passes the decision).
  LoadOutcome load(const std::string& webview, const std::string& url);
  // Navigates with a redirect chain: each hop passes the decision again.
  LoadOutcome load_with_redirects(const std::string& webview, const std::string& url,
                                  const std::vector<std::string>& redirects);
  // Navigations to URLs starting with `prefix` fail with `status`.
  void fail_urls_starting_with(const std::string& prefix, int status,
                               bool http_response = false);
  void clear_url_failures();

  // A command call from the current top-level document of the webview.
  // Waits for the answer; Dropped when the framework let go of it unanswered.
  PageReply invoke(const std::string& webview, const std::string& command, const OrderedJson& args,
                   const CallOptions& options = {});
  // The same, returning at once; `get()` waits.
  std::shared_future<PageReply> invoke_async(const std::string& webview, const std::string& command,
                                             const OrderedJson& args, const CallOptions& options = {});
  // Sends any body through the IPC channel (for malformed-message tests).
  PageReply send_raw_message(const std::string& webview, const std::string& body,
                             const fw::IpcSenderFacts& facts);

  fw::NewWindowAnswer request_new_window(const std::string& opener, const std::string& url,
                                         const fw::NewWindowFeatures& features = {});
  bool press_key(const std::string& window, fw::Key key, bool repeat = false);
  void user_close(const std::string& window);
  void send_window_event(const std::string& window, const fw::WindowEvent& event);
  void set_document_title(const std::string& webview, const std::string& title);
  void tray_event(const fw::TrayEvent& event);
  void menu_event(const std::string& tray, const std::string& item);
  void click_notification(std::size_t index);  // of notifications()
  fw::LocalResponse local_request(const std::string& webview, const std::string& url);
  // A page's request for a file of another origin: while site files are
  // served, every such request is first offered to their answerer, which
  // decides it; none means the request went to the network.
  std::optional<fw::LocalResponse> site_request(const std::string& webview, const std::string& method,
                                                const std::string& url);

  // Failure injection: the named operation ("show_window", "create_tray",
  // "show_notification", "open_url", "evaluate_script", ...) fails with
  // `message` until cleared.
  void fail_operation(const std::string& operation, const std::string& message);
  void clear_operation_failure(const std::string& operation);
  void fail_credentials(std::optional<fw::CredentialError> error);
  void set_notifications_enabled(bool enabled);
  void set_scale_factor(const std::string& window, double scale);
  // The page zoom that webview_page_zoom answers for `webview` (1 at first).
  void set_page_zoom(const std::string& webview, double zoom);
  // The monitors that monitors() answers; none (the default): the list is not
  // available.
  void set_monitors(std::optional<std::vector<fw::MonitorInfo>> monitors);

  // Observations (copies, thread-safe).
  std::vector<std::string> operations() const;  // "show_window main", ...
  std::vector<std::string> evaluated_scripts(const std::string& webview) const;
  std::optional<WindowModel> window(const std::string& label) const;
  std::optional<WebviewModel> webview(const std::string& label) const;
  std::optional<TrayModel> tray(const std::string& id) const;
  std::vector<fw::Notification> notifications() const;
  std::size_t notification_clears() const;
  // Tasks handed to the loop so far (post and post_delayed, refused ones not).
  std::size_t posted_tasks() const;
  std::vector<std::string> opened_urls() const;
  // The site files last handed to serve_site_files (none before).
  std::optional<fw::SiteFiles> site_files() const;
  std::map<std::pair<std::string, std::string>, std::string> credentials() const;
  std::vector<std::string> window_labels() const;

  // ---------------- Backend ----------------
  int run(fw::BackendHost& host) override;
  bool post(std::function<void()> task) override;
  bool post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  void quit(int code) override;
  std::string local_origin() const override { return std::string(kHeadlessOrigin); }
  std::string ipc_post_function() const override;

  Result<void> create_window(const fw::NativeWindowConfig& config) override;
  Result<void> destroy_window(const std::string& window) override;
  // Recorded (and failed on demand) under the name of the framework's call:
  // "show_window main", "set_window_fullscreen main true", ...
  Result<void> change_window(const std::string& window, fw::WindowChange change) override;
  Result<bool> is_window_maximized(const std::string& window) override;
  Result<bool> is_window_minimized(const std::string& window) override;
  Result<bool> is_window_visible(const std::string& window) override;
  Result<bool> is_window_fullscreen(const std::string& window) override;
  Result<void> set_window_title(const std::string& window, const std::string& title) override;
  Result<fw::PhysicalSize> window_inner_size(const std::string& window) override;
  Result<fw::PhysicalPosition> window_outer_position(const std::string& window) override;
  Result<void> set_window_inner_size(const std::string& window, fw::PhysicalSize size) override;
  Result<void> set_window_outer_position(const std::string& window,
                                         fw::PhysicalPosition position) override;
  Result<double> window_scale_factor(const std::string& window) override;
  Result<std::vector<fw::MonitorInfo>> monitors() override;

  Result<void> create_webview(const fw::NativeWebviewConfig& config) override;
  Result<std::string> webview_url(const std::string& webview) override;
  Result<void> navigate_webview(const std::string& webview, const std::string& url) override;
  Result<void> evaluate_script(const std::string& webview, const std::string& script) override;
  Result<void> set_webview_bounds(const std::string& webview, const fw::LogicalRect& bounds) override;
  Result<fw::LogicalRect> webview_bounds(const std::string& webview) override;
  Result<double> webview_page_zoom(const std::string& webview) override;
  Result<void> set_webview_initialization_scripts(const std::string& webview,
                                                  const std::vector<std::string>& scripts) override;
  Result<void> show_webview(const std::string& webview) override;
  Result<void> hide_webview(const std::string& webview) override;

  Result<void> create_tray(const fw::TrayDefinition& tray) override;
  Result<void> remove_tray(const std::string& tray) override;
  Result<void> set_tray_tooltip(const std::string& tray, const std::string& tooltip) override;
  Result<void> set_tray_icon(const std::string& tray, const fw::RgbaImage& icon) override;
  Result<void> set_menu_item_text(const std::string& tray, const std::string& item,
                                  const std::string& text) override;
  Result<void> set_menu_item_checked(const std::string& tray, const std::string& item,
                                     bool checked) override;

  Result<void> show_notification(const fw::Notification& notification) override;
  Result<void> clear_notifications() override;
  Result<bool> notifications_enabled() override;
  fw::CredentialResult<std::string> credential_get(const std::string& service,
                                                   const std::string& user) override;
  fw::CredentialResult<void> credential_set(const std::string& service, const std::string& user,
                                            const std::string& secret) override;
  fw::CredentialResult<void> credential_delete(const std::string& service,
                                               const std::string& user) override;
  Result<void> open_url(const std::string& url) override;
  void serve_site_files(fw::SiteFiles files) override;

 private:
  struct Delayed {
    std::chrono::steady_clock::time_point due;
    std::uint64_t order;
    std::function<void()> task;
  };

  // Runs `fn` on the loop and waits for it (false when it could not run).
  template <typename R>
  std::optional<R> on_loop(std::function<R()> fn);
  Result<void> check(const std::string& operation, const std::string& subject);
  void record(std::string entry);
  LoadOutcome run_load(const std::string& webview, const std::string& url,
                       const std::vector<std::string>& redirects);
  void start_document(const std::string& webview, const std::string& url);
  // Records `operation subject`, fails as injected, else applies `change`
  // (void(Model&)) under the lock to the model `label` that `find` finds.
  template <typename Model, typename Change>
  Result<void> change(const std::string& operation, const std::string& subject,
                      Result<Model*> (HeadlessBackend::*find)(const std::string&), const std::string& label,
                      Change change) {
    VM_TRY(check(operation, subject));
    std::lock_guard lock(mutex_);
    VM_TRY_ASSIGN(Model * model, (this->*find)(label));
    change(*model);
    return {};
  }
  Result<WindowModel*> find_window(const std::string& label);
  Result<WebviewModel*> find_webview(const std::string& label);
  Result<TrayModel*> find_tray(const std::string& id);
  fw::MenuEntry* find_item(TrayModel& tray, const std::string& item);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<Delayed> delayed_;
  std::uint64_t delayed_order_ = 0;
  bool running_ = false;
  bool ready_ = false;
  bool ended_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
  std::thread::id loop_thread_;
  fw::BackendHost* host_ = nullptr;

  std::map<std::string, WindowModel> windows_;
  std::map<std::string, WebviewModel> webviews_;
  std::map<std::string, TrayModel> trays_;
  std::vector<fw::Notification> notifications_;
  std::size_t notification_clears_ = 0;
  std::size_t posted_tasks_ = 0;
  bool notifications_enabled_ = true;
  std::vector<std::string> opened_urls_;
  std::optional<fw::SiteFiles> site_files_;
  std::map<std::pair<std::string, std::string>, std::string> credentials_;
  std::optional<fw::CredentialError> credential_failure_;
  std::map<std::string, std::string> failures_;
  std::vector<std::tuple<std::string, int, bool>> url_failures_;
  std::vector<std::string> operations_;
  std::optional<std::vector<fw::MonitorInfo>> monitors_;
  std::uint64_t next_call_id_ = 1;
};

}  // namespace vessmark::platform::headless
