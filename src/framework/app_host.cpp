// The application's side of the backend: the host callbacks (start, navigation,
// windows, tray, notifications, local requests) and the way out.
#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/bridge.h"
#include "framework/local_origin.h"

namespace vessmark::framework {

AppCore::AppCore(Context ctx, std::unique_ptr<Backend> be)
    : context(std::move(ctx)), backend(std::move(be)), loop(*backend) {}

AppCore::~AppCore() = default;

// On the loop thread `fn` runs at once and its result is returned. From any other thread it is
// posted, so the result only tells whether the post succeeded, and `fn`'s own error is dropped.
Result<void> AppCore::change(std::function<Result<void>()> fn) {
  if (loop.on_loop_thread()) return fn();
  return loop.post([fn = std::move(fn)] { (void)fn(); });
}

std::optional<WebviewRecord> AppCore::webview_record(const std::string& label) {
  std::lock_guard lock(mutex);
  auto it = webviews.find(label);
  if (it == webviews.end()) return std::nullopt;
  return it->second;
}

// The order is fixed: the bridge's page script first, then each service's page scripts in service
// order, then the caller's scripts. For example, two services with one script each plus one caller
// script give four entries.
std::vector<std::string> AppCore::document_scripts(const std::vector<std::string>& scripts) const {
  std::vector<std::string> out{bridge::page_script()};
  for (const auto& service : services)
    for (auto& s : service->page_scripts()) out.push_back(s);
  out.insert(out.end(), scripts.begin(), scripts.end());
  return out;
}

// External URLs pass through unchanged. A local path loses every leading slash before it is joined
// to the origin, so "//app/index.html" becomes origin + "/app/index.html", and an empty path gives
// origin + "/".
std::string AppCore::resolve_url(const WebviewUrl& url) const {
  if (url.is_external()) return url.value;
  std::string path = url.value;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return backend->local_origin() + "/" + path;
}

bool AppCore::is_local_url(const std::string& url) const {
  return is_local_origin_url(backend->local_origin(), url);
}

// Setup runs in three stages: service setup, then windows marked `create`, then the application's
// own `setup`. The first failure records `setup_error`, sets `exiting` and quits with 1, and the
// later stages never run. Because `exiting` is set directly, a later `begin_exit` returns early
// and services get no `on_exit`.
void AppCore::on_loop_ready() {
  App self = app();
  for (auto& service : services) {
    auto r = service->on_setup(self);
    if (!r.ok()) {
      setup_error = std::move(r).error();
      exiting = true;
      backend->quit(1);
      return;
    }
  }
  for (const auto& def : context.windows) {
    if (!def.create) continue;
    auto r = build_window(def, WebviewOptions{}, std::nullopt);
    if (!r.ok()) {
      setup_error = r.error();
      exiting = true;
      backend->quit(1);
      return;
    }
  }
  if (setup) {
    auto r = setup(self);
    if (!r.ok()) {
      setup_error = std::move(r).error();
      exiting = true;
      backend->quit(1);
    }
  }
}

// There is no `quit` call here: the backend's `run` returns without a loop in this case.
void AppCore::on_start_failed(const std::string& reason) {
  setup_error = Error(reason);
  exiting = true;
}

void AppCore::on_quit_requested() { begin_exit(0); }

// Invalid URLs and unknown webviews are refused. A webview without its own handler allows every
// valid URL.
bool AppCore::on_navigation(const std::string& webview, const std::string& url) {
  if (!is_valid_url(url)) return false;
  auto rec = webview_record(webview);
  if (!rec) return false;
  if (!rec->options.on_navigation) return true;
  return rec->options.on_navigation(url);
}

void AppCore::on_page_load(const std::string& webview, const PageLoad& load) {
  // The handler is copied under the lock and called after it is released. The handler may then
  // call back into the core, which takes the same mutex, without blocking on itself.
  PageLoadHandler handler;
  {
    std::lock_guard lock(mutex);
    auto it = webviews.find(webview);
    if (it == webviews.end()) return;
    handler = it->second.options.on_page_load;
  }
  if (handler) handler(Webview(weak_from_this(), webview), load);
}

void AppCore::on_document_replaced(const std::string& webview) {
  // The previous document is gone: its key, its pending replies and its
  // listeners go with it. A navigation that fails before this point leaves
  // the document in place, and it keeps its channel.
  std::lock_guard lock(mutex);
  auto it = webviews.find(webview);
  if (it == webviews.end()) return;
  // With the key cleared, `deliver_reply` drops replies meant for the old document, and
  // `handle_call` refuses calls until the new document's hello sets a fresh key.
  it->second.document_key.clear();
  it->second.listeners.clear();
}

void AppCore::on_navigation_completed(const std::string& webview,
                                      const NavigationCompletion& completion) {
  auto rec = webview_record(webview);
  if (rec && rec->options.on_navigation_completed)
    rec->options.on_navigation_completed(Webview(weak_from_this(), webview), completion);
}

NewWindowAnswer AppCore::on_new_window(const std::string& opener, const std::string& url,
                                       const NewWindowFeatures& features) {
  // An empty answer denies the new window, both for an invalid URL and for an opener that has no
  // `on_new_window` handler.
  if (!is_valid_url(url)) return {};
  auto rec = webview_record(opener);
  if (!rec || !rec->options.on_new_window) return {};
  NewWindowRequest request{url, features, opener};
  NewWindowResponse response = rec->options.on_new_window(request);
  return NewWindowAnswer{response.webview_label()};
}

void AppCore::on_title_changed(const std::string& webview, const std::string& title) {
  auto rec = webview_record(webview);
  if (rec && rec->options.on_document_title_changed)
    rec->options.on_document_title_changed(Webview(weak_from_this(), webview), title);
}

// Handlers run in order, and the first one that returns true consumes the key and skips the rest.
// An unknown window returns false, so the page still sees the key.
bool AppCore::on_key(const std::string& window, const KeyEvent& key) {
  std::vector<KeyHandler> handlers;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end()) return false;
    handlers = it->second.key_handlers;
  }
  for (auto& h : handlers)
    if (h(Window(weak_from_this(), window), key)) return true;
  return false;
}

void AppCore::dispatch_window_event(const std::string& window, const WindowEvent& event) {
  std::vector<WindowEventHandler> handlers;
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    if (it == windows.end()) return;
    handlers = it->second.event_handlers;
  }
  App self = app();
  Window handle(weak_from_this(), window);
  // Services see each event before the window's own handlers do.
  for (auto& service : services) service->on_window_event(self, handle, event);
  for (auto& h : handlers) h(handle, event);
}

void AppCore::request_close(const std::string& window) {
  {
    std::lock_guard lock(mutex);
    auto it = windows.find(window);
    // A window that is unknown or already closing is left alone, so a repeated close request while
    // destruction is pending does nothing.
    if (it == windows.end() || it->second.closing) return;
  }
  CloseRequest request;
  dispatch_window_event(window, WindowCloseRequested{&request});
  // A handler can stop the close through the `CloseRequest` it receives.
  if (request.prevented()) return;
  {
    std::lock_guard lock(mutex);
    // The window is looked up again because handlers ran without the lock and may have removed it.
    auto it = windows.find(window);
    if (it == windows.end()) return;
    it->second.closing = true;
  }
  (void)backend->destroy_window(window);
}

void AppCore::on_close_requested(const std::string& window) { request_close(window); }

void AppCore::on_window_event(const std::string& window, const WindowEvent& event) {
  dispatch_window_event(window, event);
}

void AppCore::on_window_destroyed(const std::string& window) {
  // The event is dispatched while the window's record still exists; `dispatch_window_event`
  // returns without calling anyone once the record is erased.
  dispatch_window_event(window, WindowDestroyed{});
  bool last = false;
  {
    std::lock_guard lock(mutex);
    // An unknown window, for example one already erased, ends here before any exit decision.
    if (windows.erase(window) == 0) return;
    // Every webview placed in this window goes with it, both the window's main webview and any
    // child webviews.
    for (auto it = webviews.begin(); it != webviews.end();) {
      if (it->second.window == window)
        it = webviews.erase(it);
      else
        ++it;
    }
    last = windows.empty();
  }
  // The last window closing starts a normal exit with code 0, unless an exit is already under way.
  if (last && !exiting) begin_exit(0);
}

void AppCore::begin_exit(int code) {
  // `exchange` lets only the first caller through, so services get `on_exit` once and `quit` is
  // called once.
  if (exiting.exchange(true)) return;
  App self = app();
  for (auto& service : services) service->on_exit(self, code);
  backend->quit(code);
}

LocalResponse AppCore::on_local_request(const std::string& webview, const std::string& url) {
  (void)webview;
  return serve_local_request(backend->local_origin(), context.assets.get(), url);
}

namespace {

// A copy of one handler of the tray, taken under the lock (none once the tray
// is gone), so that it runs without the lock.
template <typename Handler>
Handler tray_handler(AppCore& core, const std::string& tray, Handler TrayRecord::*which) {
  std::lock_guard lock(core.mutex);
  auto it = core.trays.find(tray);
  // `which` selects one handler member of the record, so both tray callbacks share this lookup.
  return it == core.trays.end() ? Handler{} : it->second.*which;
}

}  // namespace

void AppCore::on_tray_event(const TrayEvent& event) {
  if (auto handler = tray_handler(*this, event.tray_id, &TrayRecord::on_tray_event)) handler(app(), event);
}

void AppCore::on_menu_event(const MenuEvent& event) {
  if (auto handler = tray_handler(*this, event.tray_id, &TrayRecord::on_menu_event)) handler(app(), event);
}

void AppCore::on_notification_activated(const std::string& deep_link) {
  // An activation without a deep link does nothing.
  if (deep_link.empty()) return;
  app().activate({context.package.crate_name, deep_link}, "");
}

}  // namespace vessmark::framework
