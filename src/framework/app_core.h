#pragma once
// Internal: the shared state behind App and the handles. Not for use outside
// src/framework.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/concurrency.h"
#include "framework/app.h"
#include "framework/bridge.h"

namespace vessmark::framework {

struct PageListener {
  std::uint64_t id = 0;
  std::string event;
  std::string target_kind;  // "Any", "AnyLabel", "App", "Window", "Webview", "WebviewWindow"
  std::string target_label;
  std::uint64_t handler = 0;
};

struct WebviewRecord {
  std::string label;
  std::string window;
  WebviewOptions options;
  std::string document_key;  // empty: no document holds the channel
  std::vector<PageListener> listeners;
};

struct WindowRecord {
  std::string label;
  bool decorated = true;
  std::vector<WindowEventHandler> event_handlers;
  std::vector<KeyHandler> key_handlers;
  bool closing = false;
};

struct TrayRecord {
  TrayEventHandler on_tray_event;
  MenuEventHandler on_menu_event;
};

struct AppCore : BackendHost, std::enable_shared_from_this<AppCore> {
  AppCore(Context ctx, std::unique_ptr<Backend> be);
  ~AppCore() override;

  App app() { return App(shared_from_this()); }

  // ---- BackendHost ----
  void on_loop_ready() override;
  void on_start_failed(const std::string& reason) override;
  void on_quit_requested() override;
  bool on_navigation(const std::string& webview, const std::string& url) override;
  void on_page_load(const std::string& webview, const PageLoad& load) override;
  void on_document_replaced(const std::string& webview) override;
  void on_navigation_completed(const std::string& webview,
                               const NavigationCompletion& completion) override;
  NewWindowAnswer on_new_window(const std::string& opener, const std::string& url,
                                const NewWindowFeatures& features) override;
  void on_title_changed(const std::string& webview, const std::string& title) override;
  bool on_key(const std::string& window, const KeyEvent& key) override;
  void on_close_requested(const std::string& window) override;
  void on_window_event(const std::string& window, const WindowEvent& event) override;
  void on_window_destroyed(const std::string& window) override;
  void on_ipc_message(const std::string& webview, const IpcSenderFacts& sender,
                      std::string_view body, IpcResponder respond) override;
  LocalResponse on_local_request(const std::string& webview, const std::string& url) override;
  void on_tray_event(const TrayEvent& event) override;
  void on_menu_event(const MenuEvent& event) override;
  void on_notification_activated(const std::string& deep_link) override;

  // ---- helpers ----
  // Runs a change on the loop: inline there, posted (fire-and-forget) elsewhere.
  Result<void> change(std::function<Result<void>()> fn);
  template <typename F>
  auto query(F&& fn) {
    return loop.call(std::forward<F>(fn));
  }
  Result<Window> build_window(const WindowDefinition& def, const WebviewOptions& options,
                              const std::optional<std::string>& opener);
  Result<Webview> build_child(const std::string& window, const WebviewBuilder& builder,
                              LogicalRect bounds);
  std::string resolve_url(const WebviewUrl& url) const;
  bool is_local_url(const std::string& url) const;
  void request_close(const std::string& window);
  void dispatch_window_event(const std::string& window, const WindowEvent& event);
  void begin_exit(int code);
  void deliver_reply(const std::string& webview, const std::string& key, IpcResponder& respond,
                     std::string text);
  void handle_call(const std::string& webview, const IpcSenderFacts& sender, bridge::Call& call,
                   IpcResponder respond);
  void handle_listen(const Invoke& invoke);
  std::optional<WebviewRecord> webview_record(const std::string& label);
  // What runs at the start of a webview's documents: the page bridge, the
  // services' scripts, then the webview's own `scripts`.
  std::vector<std::string> document_scripts(const std::vector<std::string>& scripts) const;

  Context context;
  std::unique_ptr<Backend> backend;
  EventLoop loop;
  StateRegistry states;
  TaskPool pool;  // elastic: one thread per running command task

  // Command tasks of a webview's documents from outside the local origin run
  // one after another, in the order they came, on at most one thread per
  // webview: a page that floods calls waits for its own calls, holding no
  // thread while it waits. The calls of the application's own pages (which
  // may wait for hours on the engine) each get a thread of their own.
  // A task in a lane never waits for another task of a lane.
  struct CallLane {
    std::deque<std::function<void()>> waiting;
  };
  void run_call(const std::string& webview, bool local, std::function<void()> task);
  static void run_lane(std::weak_ptr<AppCore> weak, std::string webview, std::function<void()> task);
  std::mutex lanes_mutex;
  std::map<std::string, CallLane> lanes;  // webviews whose lane runs a task
  std::vector<std::unique_ptr<Service>> services;
  CommandHandler handler;
  SetupHook setup;

  std::mutex mutex;  // guards the maps below; never held while calling out
  std::map<std::string, WindowRecord> windows;
  std::map<std::string, WebviewRecord> webviews;
  std::map<std::string, TrayRecord> trays;
  std::map<EventListenerId, std::pair<std::string, AppEventListener>> app_listeners;
  std::uint64_t next_id = 1;

  std::optional<Error> setup_error;
  std::atomic<bool> exiting{false};
  bool ran = false;
};

}  // namespace vessmark::framework
