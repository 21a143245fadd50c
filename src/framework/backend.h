#pragma once
// The interface between the framework and a platform. A backend owns the
// native event loop, windows, webviews, the tray, notifications, the
// credential store and the system URL opener; it knows nothing about commands,
// grants, states or the page bridge protocol. The framework never includes a
// platform header: platform/headless and platform/gtk implement this file.
//
// Threads: `run` runs the native loop on the calling thread (the loop thread).
// `post`, `post_delayed` and `quit` may be called from any thread. The
// credential store, notifications and `open_url` may be called from any thread
// (the backend marshals to its own thread if the platform needs it). Every
// other method is called on the loop thread only, and every BackendHost
// callback is made on the loop thread.
//
// Windows and webviews are addressed by label. Window labels and webview
// labels are separate namespaces: the window "main" holds the webview "main".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/byte_buffer.h"
#include "base/result.h"
#include "framework/credentials.h"
#include "framework/types.h"

namespace vessmark::framework {

// What the backend needs to create a native top-level window.
struct NativeWindowConfig {
  std::string label;
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  std::optional<LogicalPosition> position;  // none: the platform places it
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
  bool file_drop = true;  // accept files dragged onto the window
  std::optional<RgbaImage> icon;
};

// What the backend needs to create a webview inside a window.
struct NativeWebviewConfig {
  std::string label;
  std::string window_label;
  std::string url;  // absolute URL loaded first (after the navigation decision)
  // Scripts run in the page's main world of every top-level document, at
  // document start, in this order. Never in child frames. A backend may run
  // each inside a block statement, so a script does not rely on being a
  // script's top level (a leading "use strict" directive, or top-level
  // let/const/class meant as globals); assign to `window` instead.
  std::vector<std::string> initialization_scripts;
  // The IPC relay: run at document start of every top-level document, in a
  // script world isolated from the page where the platform has one (else in
  // the main world, before the initialization scripts). It posts messages
  // with the function the backend supplies in `ipc_post_function`.
  std::string ipc_relay_script;
  // None: the webview fills the window's content area. Set: a child webview
  // laid over the window at this logical rectangle.
  std::optional<LogicalRect> bounds;
  // Set for a window created in answer to on_new_window: the label of the
  // opener webview, whose engine context (session, process) the new webview
  // shares so that the opener's request can be handed to it.
  std::optional<std::string> related_to;
  bool visible = true;
};

// Facts about the sender of an IPC message that the platform itself observed
// (never what the message claims). Unknown facts stay empty.
struct IpcSenderFacts {
  std::optional<std::string> source_url;
  std::optional<bool> top_frame;
};

// Answers one IPC message. Called at most once, on the loop thread, and
// destroyed there too, whichever thread the framework let go of it on (so it
// may hold native handles); after the loop has ended it is never destroyed.
// A backend whose webview (or document) is gone when it is called drops it.
using IpcResponder = std::function<void(std::string reply)>;

// The answer to a request of a webview for the local origin.
struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  ByteBuffer body;
};

// A request of a page for a file of another origin that the application
// may answer itself instead of the network (see Backend::serve_site_files).
struct SiteFileRequest {
  std::string webview;
  std::string method;  // "GET", "HEAD", ...
  std::string url;     // the request's full URL on the site's origin
};
// The application's answer, or none: the request goes to the network.
using SiteFileAnswerer = std::function<std::optional<LocalResponse>(const SiteFileRequest& request)>;

// Files of a site origin answered by the application. The backend asks
// `answer` (on any thread: it decompresses files, so off the loop thread
// where the platform can) about requests for `paths` of `origin` and
// may ask about other requests too: the answerer decides every request
// itself. A platform that has to decide before asking (a redirect made in
// another process) relies on every listed path having an answer.
struct SiteFiles {
  // Serialized origin, as a WHATWG URL serializer writes it ("https://host",
  // "https://host:8443"); no trailing "/".
  std::string origin;
  // Paths as serialized in a URL ("/_next/static/chunks/app.js").
  std::unordered_set<std::string> paths;
  SiteFileAnswerer answer;

  bool empty() const { return origin.empty() || paths.empty() || !answer; }
};

// The answer to a new-window request: none (deny), or the label of a window
// whose webview was created with `related_to` set to the opener; the backend
// hands that webview to the request.
struct NewWindowAnswer {
  std::optional<std::string> created_webview_label;
};

// One display of the desktop, in physical pixels of the desktop's space.
struct MonitorInfo {
  PhysicalRect rect;
  double scale_factor = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

// The changes of a window's state that the framework asks a backend for.
enum class WindowChange {
  Show,
  Hide,
  Focus,  // raises the window and gives it the keyboard
  Minimize,
  Unminimize,
  Maximize,
  Unmaximize,
  EnterFullscreen,
  LeaveFullscreen,
  // Native title bar and border. The framework keeps the logical flag; the
  // backend only applies it (fullscreen may hide decorations visually, the
  // flag does not change).
  Decorate,
  Undecorate,
  // Starts a move of the window by the pointer (the button held now).
  StartDragging,
};

// Callbacks from the backend, all made on the loop thread.
class BackendHost {
 public:
  virtual ~BackendHost() = default;

  // The loop runs; called once, first.
  virtual void on_loop_ready() = 0;
  // The backend cannot start (no display, a part of the program missing):
  // `run` then returns without a loop, and the start fails with `reason`.
  virtual void on_start_failed(const std::string& reason) { (void)reason; }
  // The system asks the program to end (SIGTERM at a logout, SIGINT from a
  // terminal): it quits as when the user quits it.
  virtual void on_quit_requested() {}

  // A top-level navigation (link, script, form, redirect, or one the
  // application asked for) is about to start. false cancels it; the backend
  // then reports the completion as cancelled (web_error::kOperationCanceled).
  virtual bool on_navigation(const std::string& webview, const std::string& url) = 0;
  // Started: a navigation that was allowed begins loading. Finished: loaded.
  // The document shown so far stays in place (and may keep calling) until the
  // new one replaces it.
  virtual void on_page_load(const std::string& webview, const PageLoad& load) = 0;
  // A new top-level document replaced the previous one (the navigation
  // committed). Called before the new document's relay says hello.
  virtual void on_document_replaced(const std::string& webview) = 0;
  // Every top-level navigation ends with exactly one completion.
  virtual void on_navigation_completed(const std::string& webview,
                                       const NavigationCompletion& completion) = 0;
  virtual NewWindowAnswer on_new_window(const std::string& opener_webview, const std::string& url,
                                        const NewWindowFeatures& features) = 0;
  virtual void on_title_changed(const std::string& webview, const std::string& title) = 0;

  // Returns true when the key was handled (the page does not see it).
  virtual bool on_key(const std::string& window, const KeyEvent& key) = 0;
  // The user asked to close the window. The framework decides; if the close
  // goes ahead it calls Backend::destroy_window itself. The backend never
  // closes a window on its own.
  virtual void on_close_requested(const std::string& window) = 0;
  // Resized, moved, focused, scale and theme changes (not close or destroy).
  virtual void on_window_event(const std::string& window, const WindowEvent& event) = 0;
  // The native window is gone (after destroy_window or by the system).
  virtual void on_window_destroyed(const std::string& window) = 0;

  // One message from the IPC relay of a webview. The backend names the
  // webview by what sent the message on the platform's side, never by what
  // the message or its page claims. `body` is opaque to the backend;
  // `respond` carries the framework's reply back to the relay.
  virtual void on_ipc_message(const std::string& webview, const IpcSenderFacts& sender,
                              std::string_view body, IpcResponder respond) = 0;
  // A request of a webview to the local origin (any method; full URL). Called
  // on any thread (the lookup decompresses the file), also on several at once.
  virtual LocalResponse on_local_request(const std::string& webview, const std::string& url) = 0;

  virtual void on_tray_event(const TrayEvent& event) = 0;
  virtual void on_menu_event(const MenuEvent& event) = 0;
  // A notification was activated; its deep link (maybe empty).
  virtual void on_notification_activated(const std::string& deep_link) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // ---- loop ----
  // Runs the loop on the calling thread until quit; calls host.on_loop_ready()
  // first. Returns the exit code given to quit. Called once.
  virtual int run(BackendHost& host) = 0;
  // Queues a task (FIFO). false when the loop has ended or is ending; the task
  // is then destroyed without running.
  virtual bool post(std::function<void()> task) = 0;
  virtual bool post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Ends the loop: `run` returns `code` once the current task is done. Tasks
  // still queued are destroyed without running.
  virtual void quit(int code) = 0;

  // ---- properties ----
  // The origin at which local pages are served, without a trailing "/":
  // "vessmark://localhost" on Linux, an http origin on a reserved host on
  // Windows.
  virtual std::string local_origin() const = 0;
  // A JavaScript function expression (line, text, answered, failed) that
  // sends one message, `line` or, when `text` is a string, `line` + "\n" +
  // `text` (the relay passes the page's call text apart, so that it is not
  // copied into a new string first), and calls answered(reply text) when its
  // reply comes, or failed(error) when it cannot be sent; at most one of
  // them, once. A message left unanswered calls neither. The relay script
  // posts with it.
  virtual std::string ipc_post_function() const = 0;

  // Answers pages' requests for these files with `files.answer` from now on;
  // an empty set turns that off. Any thread. A backend that cannot intercept
  // requests ignores it (every request then goes to the network).
  virtual void serve_site_files(SiteFiles files) { (void)files; }

  // ---- windows ----
  virtual Result<void> create_window(const NativeWindowConfig& config) = 0;
  // Destroys the window and its webviews; then reports on_window_destroyed.
  virtual Result<void> destroy_window(const std::string& window) = 0;
  // Asks the platform for one change of the window's state (a platform
  // that shows windows by command, as Windows' ShowWindow does, maps each).
  virtual Result<void> change_window(const std::string& window, WindowChange change) = 0;
  virtual Result<bool> is_window_maximized(const std::string& window) = 0;
  virtual Result<bool> is_window_minimized(const std::string& window) = 0;
  virtual Result<bool> is_window_visible(const std::string& window) = 0;
  virtual Result<bool> is_window_fullscreen(const std::string& window) = 0;
  virtual Result<void> set_window_title(const std::string& window, const std::string& title) = 0;
  virtual Result<PhysicalSize> window_inner_size(const std::string& window) = 0;
  virtual Result<PhysicalPosition> window_outer_position(const std::string& window) = 0;
  virtual Result<void> set_window_inner_size(const std::string& window, PhysicalSize size) = 0;
  virtual Result<void> set_window_outer_position(const std::string& window,
                                                 PhysicalPosition position) = 0;
  virtual Result<double> window_scale_factor(const std::string& window) = 0;
  // The monitors showing the desktop now. A backend that cannot tell answers
  // an error; saved window positions are then left to the platform.
  virtual Result<std::vector<MonitorInfo>> monitors() {
    return Error("the monitor list is not available");
  }

  // ---- webviews ----
  virtual Result<void> create_webview(const NativeWebviewConfig& config) = 0;
  // The URL of the webview's current top-level document.
  virtual Result<std::string> webview_url(const std::string& webview) = 0;
  // Starts a navigation (which passes on_navigation like any other).
  virtual Result<void> navigate_webview(const std::string& webview, const std::string& url) = 0;
  // Runs a script in the main world of the current top-level document.
  virtual Result<void> evaluate_script(const std::string& webview, const std::string& script) = 0;
  // The same, then runs `done` on the loop thread once the page has run the
  // script (or could not), exactly once, unless the loop ends first. A
  // backend that cannot tell when the page is done runs it at once.
  virtual void evaluate_script_then(const std::string& webview, const std::string& script,
                                    std::function<void()> done) {
    (void)evaluate_script(webview, script);
    if (done) done();
  }
  virtual Result<void> set_webview_bounds(const std::string& webview, const LogicalRect& bounds) = 0;
  virtual Result<LogicalRect> webview_bounds(const std::string& webview) = 0;
  // How many logical pixels of its window one CSS pixel of the webview's page
  // covers: the engine's zoom, the text scale of the desktop included.
  virtual Result<double> webview_page_zoom(const std::string& webview) = 0;
  // Puts `scripts` in the place of the webview's initialization scripts, for
  // the documents that load from now on.
  virtual Result<void> set_webview_initialization_scripts(const std::string& webview,
                                                          const std::vector<std::string>& scripts) = 0;
  virtual Result<void> show_webview(const std::string& webview) = 0;
  virtual Result<void> hide_webview(const std::string& webview) = 0;

  // ---- tray and menus ----
  virtual Result<void> create_tray(const TrayDefinition& tray) = 0;
  virtual Result<void> remove_tray(const std::string& tray) = 0;
  virtual Result<void> set_tray_tooltip(const std::string& tray, const std::string& tooltip) = 0;
  virtual Result<void> set_tray_icon(const std::string& tray, const RgbaImage& icon) = 0;
  virtual Result<void> set_menu_item_text(const std::string& tray, const std::string& item,
                                          const std::string& text) = 0;
  virtual Result<void> set_menu_item_checked(const std::string& tray, const std::string& item,
                                             bool checked) = 0;

  // ---- any thread ----
  virtual Result<void> show_notification(const Notification& notification) = 0;
  // Removes every notification of this application from the system's history.
  virtual Result<void> clear_notifications() = 0;
  virtual Result<bool> notifications_enabled() = 0;

  virtual CredentialResult<std::string> credential_get(const std::string& service,
                                                       const std::string& user) = 0;
  virtual CredentialResult<void> credential_set(const std::string& service, const std::string& user,
                                                const std::string& secret) = 0;
  virtual CredentialResult<void> credential_delete(const std::string& service,
                                                   const std::string& user) = 0;

  // Opens the URL with the system's default handler (no shell involved).
  virtual Result<void> open_url(const std::string& url) = 0;
};

}  // namespace vessmark::framework
