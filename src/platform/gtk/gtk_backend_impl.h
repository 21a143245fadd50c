#pragma once
// The parts of GtkBackend::Impl, one for each concern of the backend, and the
// records they keep. Private to the backend's own files:
// - Loop: the task queue of the loop thread (gtk_backend_loop.cpp);
// - Windows: the GTK windows and their events (gtk_backend_windows.cpp);
// - Webviews: the WebKit views, their loads and page scripts
//   (gtk_backend_webviews.cpp);
// - LocalScheme: the web context, the application's scheme and the site's
//   client files served on it (gtk_backend_scheme.cpp);
// - IpcChannel: the command channel's messages, which the web-process
//   extension carries as user messages (gtk_backend_ipc.cpp).
// gtk_backend.cpp puts them together and holds the trays, the notifications,
// the credentials and the default-handler launcher.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/concurrency.h"
#include "framework/backend.h"
#include "platform/gtk/client_redirect.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/navigation_tracker.h"
#include "platform/gtk/notifier.h"
#include "platform/gtk/tray.h"
#include "platform/gtk/webext_protocol.h"

namespace vessmark::platform::gtk {

inline constexpr const char* kLoopEnded = "The event loop is not running";

Error window_not_found(const std::string& label);
Error webview_not_found(const std::string& label);

// Runs tasks posted from any thread, in order, on the thread that runs the
// GLib main loop; delayed tasks are GLib timers armed on that thread.
struct Loop {
  Loop() = default;
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  GMainLoop* main_loop = nullptr;
  std::thread::id thread;
  int exit_code = 0;

  std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  std::set<guint> timers;  // delayed tasks not yet run (loop thread)
  bool ended = false;
  bool running = false;
  std::function<void()> ready;  // what runs first once the loop runs

  bool on_thread() const { return running && std::this_thread::get_id() == thread; }
  bool has_ended();

  // Queues `task`; false once the loop has ended.
  bool push(std::function<void()> task);
  bool push_delayed(std::chrono::milliseconds delay, std::function<void()> task);
  // Ends the loop with `code`; queued tasks are dropped unrun.
  void quit(int code);

  // Makes the calling thread the loop thread.
  void start();
  // Runs `first`, then every task, until quit; returns its code.
  int run(std::function<void()> first);

  // Runs `fn` on the loop thread and waits for its answer; `if_ended` when
  // the loop has ended before it ran.
  template <typename R>
  R on_loop(std::function<R()> fn, R if_ended) {
    if (!running || on_thread()) {
      if (!running && ended) return if_ended;
      return fn();
    }
    // The task carries the sender: a task dropped at quit closes the slot,
    // which wakes the waiter at once.
    auto [tx, rx] = make_reply_slot<R>();
    auto sender = std::make_shared<ReplySender<R>>(std::move(tx));
    if (!push([sender, fn] { sender->send(fn()); })) return if_ended;
    sender.reset();
    std::optional<R> value = rx.wait();
    if (!value) return if_ended;
    return std::move(*value);
  }

 private:
  static gboolean drain(gpointer self);
};

// ---- windows ----

struct WindowRec {
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  bool fullscreen = false;
  bool maximized = false;
  bool minimized = false;
  bool file_drop = true;
  int last_width = -1;
  int last_height = -1;
  int last_x = INT_MIN;
  int last_y = INT_MIN;
  int last_scale = 0;
  std::set<guint16> keys_down;
  std::uint64_t drag_press = 0;  // counts start_window_dragging calls
};

// The windows by label, and by widget for their signals.
class Windows {
 public:
  bool contains(const std::string& label) const { return by_label_.contains(label); }
  WindowRec* find(const std::string& label);
  WindowRec* of(const GtkWidget* window);
  void add(WindowRec rec);
  void erase(const std::string& label);
  // Disconnects every window's signals that carry `data`.
  void disconnect_all(gpointer data);

 private:
  std::map<std::string, WindowRec> by_label_;
  std::unordered_map<const GtkWidget*, WindowRec*> by_widget_;
};

// ---- webviews ----

struct WebviewRec;

// Connects one webview's navigation events to the host.
class ViewSink final : public NavigationSink {
 public:
  ViewSink(GtkBackend::Impl& impl, WebviewRec& rec) : impl_(impl), rec_(rec) {}
  bool allow(const std::string& url) override;
  void page_load(const std::string& url, framework::PageLoadKind kind) override;
  void completed(const framework::NavigationCompletion& completion) override;

 private:
  GtkBackend::Impl& impl_;
  WebviewRec& rec_;
};

struct WebviewRec {
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::optional<framework::LogicalRect> bounds;  // set for a child webview
  bool ipc = false;                              // carries the relay: its messages are taken
  unsigned script_set = webext::kOwnScriptSet;
  // A webview opened by another shares the opener's content manager (held
  // here); the scripts it added there go when it does.
  bool shares_ucm = false;
  // Its initialization scripts, as added to `ucm`.
  std::vector<WebKitUserScript*> page_scripts;
  std::string committed_uri;
  // The last top-level document its navigation policy let it go to: the
  // one request of the local origin answered while it shows another origin.
  std::string allowed_target;
  std::uint64_t generation = 0;
  std::unique_ptr<ViewSink> sink;
  std::unique_ptr<NavigationTracker> tracker;
};

// The webviews by label, and by view (its widget) for their signals.
class Webviews {
 public:
  bool contains(const std::string& label) const { return by_label_.contains(label); }
  WebviewRec* find(const std::string& label);
  // The record of a view, given as itself or as its widget.
  WebviewRec* of(const void* view);
  WebviewRec& add(std::unique_ptr<WebviewRec> rec);
  // The record of the view whose page has this id.
  WebviewRec* of_page(std::uint64_t page_id);
  // Lets go of the webviews of `window` (it is going or gone), or of all;
  // `data` is what their signals were connected with.
  void drop_window(const std::string& window, gpointer data);
  void drop_all(gpointer data);

  unsigned next_script_set = webext::kOwnScriptSet + 1;

 private:
  void release(WebviewRec& rec, gpointer data);

  std::map<std::string, std::unique_ptr<WebviewRec>> by_label_;
  std::unordered_map<const void*, WebviewRec*> by_view_;
};

// The URL of the document a webview shows now.
std::string document_uri(const WebviewRec& rec);

// A window's overlay asks where a child webview goes ("get-child-position").
gboolean place_child_webview(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* allocation, gpointer impl);

// A download began in a view: its navigation tracker hears of it.
void webview_download_started(GtkBackend::Impl& impl, WebKitWebView* view);

// ---- the web context and the application's scheme ----

struct LocalScheme {
  WebKitWebContext* context = nullptr;

  std::mutex client_mutex;
  ClientFileSet client_files;
  framework::SiteFileAnswerer client_answer;  // none: the host's local-origin lookup

  // Makes the web context, with the scheme and the extension, once.
  void ensure_context(GtkBackend::Impl& impl);
  // Hands the client file set to every web process.
  void send_client_files();
};

// ---- the command channel ----

struct IpcChannel {
  // Where the relay runs (user script patterns); empty: on every top-level
  // document.
  std::vector<std::string> relay_patterns;

  void set_origins(const std::vector<std::string>& origins);
  // Adds the relay script to a webview's own content manager.
  void add_relay(WebKitUserContentManager* ucm, const std::string& script) const;
  // Takes the relay's messages that reach `view`, its sender.
  static void listen(WebKitWebView* view, GtkBackend::Impl& impl);
};

// ---- the top frame's requests ----
// Where the web-process extension asks whether a request of a page's top
// frame may leave (top_request.h): an abstract Unix socket of this process,
// taken only from processes of this user, answered on the loop thread by
// the navigation tracker of the page's webview (gtk_backend_gate.cpp).
struct TopRequestGate {
  TopRequestGate() = default;
  ~TopRequestGate();
  TopRequestGate(const TopRequestGate&) = delete;
  TopRequestGate& operator=(const TopRequestGate&) = delete;

  std::string name;  // empty until opened
  int listen_fd = -1;
  guint listen_watch = 0;
  struct Peer {
    guint watch = 0;
    std::string pending;  // bytes of a line not complete yet
  };
  std::map<int, Peer> peers;

  // Opens the socket once; false when it cannot (the extension then sends
  // every request, and the top frame's responses decide).
  bool open(GtkBackend::Impl& impl);
};

// ---- all of it ----

struct GtkBackend::Impl {
  GtkBackendOptions options;
  framework::BackendHost* host = nullptr;

  Loop loop;
  LocalScheme scheme;
  Windows windows;
  Webviews webviews;
  IpcChannel ipc;
  TopRequestGate gate;
  std::map<std::string, std::unique_ptr<Tray>> trays;
  std::unique_ptr<Notifier> notifier;

  Notifier& notifications() {
    if (!notifier) notifier =
        std::make_unique<Notifier>(options.app_name, options.desktop_entry, options.notification_relay_program);
    return *notifier;
  }
};

}  // namespace vessmark::platform::gtk
