/*
 * Implements the Window, Webview and builder handles as small values that hold a weak AppCore
 * pointer and a label. Changes go through change_of, which hands a job to AppCore::change and
 * stops early once the loop has ended. Queries go through query_of, which runs a job through
 * AppCore::query and returns its answer. Both jobs lock the weak pointer again and check the label
 * in the windows or webviews registry before calling the backend, so a handle to a window that is
 * gone gets a not-found error. Handler registration and plain registry reads lock core->mutex on
 * the calling thread instead. Builders only collect a definition and options; build and add_child
 * create the result on the loop.
 */
#include "framework/window.h"

#include "framework/app_core.h"

namespace vessmark::framework {

std::string window_not_found_text(std::string_view label) {
  return "window `" + std::string(label) + "` not found";
}
std::string webview_not_found_text(std::string_view label) {
  return "webview `" + std::string(label) + "` not found";
}

// Names the new window's label as the webview, which matches main_webview's rule that a window's
// main webview shares its label.
NewWindowResponse NewWindowResponse::create(const Window& window) {
  NewWindowResponse r;
  r.webview_ = window.label();
  return r;
}

namespace {

Error gone() { return Error(std::string(kLoopEndedText)); }

bool has_window(AppCore& core, const std::string& label) {
  std::lock_guard lock(core.mutex);
  return core.windows.count(label) > 0;
}
bool has_webview(AppCore& core, const std::string& label) {
  std::lock_guard lock(core.mutex);
  return core.webviews.count(label) > 0;
}

// The registry check of a call: a window or a webview of that label.
struct WindowTarget {
  // Each target supplies one registry lookup and its error, so change_of and query_of serve
  // windows and webviews with one template each.
  static bool exists(AppCore& core, const std::string& label) { return has_window(core, label); }
  static Error missing(const std::string& label) { return Error(window_not_found_text(label)); }
};
struct WebviewTarget {
  static bool exists(AppCore& core, const std::string& label) { return has_webview(core, label); }
  static Error missing(const std::string& label) { return Error(webview_not_found_text(label)); }
};

// A change of a window or webview: inline on the loop thread, posted elsewhere.
template <typename Target, typename F>
Result<void> change_of(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn) {
  auto core = weak.lock();
  if (!core) return gone();
  // A core that still exists but whose loop has ended also counts as gone, so no change is handed
  // on after the loop has ended.
  if (core->loop.ended()) return gone();
  // The job locks weak again because the core can be released between submission and execution,
  // and it checks the label at run time, not at submission.
  return core->change([weak, label, fn]() -> Result<void> {
    auto c = weak.lock();
    if (!c) return gone();
    if (!Target::exists(*c, label)) return Target::missing(label);
    return fn(*c);
  });
}

// A query of a window or webview: run on the loop thread, its answer returned.
template <typename Target, typename F>
auto query_of(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn)
    -> decltype(fn(std::declval<AppCore&>())) {
  auto core = weak.lock();
  if (!core) return gone();
  // The job returns whatever fn returns, with gone() and the not-found error converted into that
  // Result type.
  return core->query([weak, label, fn]() -> decltype(fn(std::declval<AppCore&>())) {
    auto c = weak.lock();
    if (!c) return gone();
    if (!Target::exists(*c, label)) return Target::missing(label);
    return fn(*c);
  });
}

// These wrappers fix the registry checked for each kind of handle.
template <typename F>
Result<void> window_change(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn) {
  return change_of<WindowTarget>(weak, label, std::move(fn));
}
template <typename F>
auto window_query(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn) {
  return query_of<WindowTarget>(weak, label, std::move(fn));
}
template <typename F>
Result<void> webview_change(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn) {
  return change_of<WebviewTarget>(weak, label, std::move(fn));
}
template <typename F>
auto webview_query(const std::weak_ptr<AppCore>& weak, const std::string& label, F fn) {
  return query_of<WebviewTarget>(weak, label, std::move(fn));
}

}  // namespace

// ---- Webview ----

Result<std::string> Webview::window_label() const {
  // Read directly under core->mutex on the calling thread, without going through the loop.
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  auto it = core->webviews.find(label_);
  if (it == core->webviews.end()) return Error(webview_not_found_text(label_));
  // The label of the window this webview belongs to, as stored in its registry record.
  return it->second.window;
}

Result<Window> Webview::window() const {
  VM_TRY_ASSIGN(std::string label, window_label());
  // Built from the label alone; the window's existence is checked again on each call made through
  // it.
  return Window(core_, label);
}

Result<std::string> Webview::url() const {
  auto l = label_;
  return webview_query(core_, label_, [l](AppCore& c) { return c.backend->webview_url(l); });
}
Result<void> Webview::navigate(const std::string& url) const {
  auto l = label_;
  return webview_change(core_, label_,
                        [l, url](AppCore& c) { return c.backend->navigate_webview(l, url); });
}
Result<void> Webview::eval(const std::string& script) const {
  auto l = label_;
  return webview_change(core_, label_,
                        [l, script](AppCore& c) { return c.backend->evaluate_script(l, script); });
}
Result<void> Webview::set_bounds(const LogicalRect& bounds) const {
  auto l = label_;
  return webview_change(core_, label_,
                        [l, bounds](AppCore& c) { return c.backend->set_webview_bounds(l, bounds); });
}
Result<LogicalRect> Webview::bounds() const {
  auto l = label_;
  return webview_query(core_, label_, [l](AppCore& c) { return c.backend->webview_bounds(l); });
}
Result<double> Webview::page_zoom() const {
  auto l = label_;
  return webview_query(core_, label_, [l](AppCore& c) { return c.backend->webview_page_zoom(l); });
}
Result<void> Webview::set_initialization_scripts(std::vector<std::string> scripts) const {
  auto l = label_;
  return webview_change(core_, label_, [l, scripts = std::move(scripts)](AppCore& c) {
    // The scripts are passed through c.document_scripts on the loop before the backend receives
    // them.
    return c.backend->set_webview_initialization_scripts(l, c.document_scripts(scripts));
  });
}
Result<void> Webview::show() const {
  auto l = label_;
  return webview_change(core_, label_, [l](AppCore& c) { return c.backend->show_webview(l); });
}
Result<void> Webview::hide() const {
  auto l = label_;
  return webview_change(core_, label_, [l](AppCore& c) { return c.backend->hide_webview(l); });
}
Result<void> Webview::on_navigation_completed(NavigationCompletedHandler handler) const {
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  auto it = core->webviews.find(label_);
  if (it == core->webviews.end()) return Error(webview_not_found_text(label_));
  // Handlers accumulate: a second registration wraps the current one so both run, earlier first;
  // three registrations run in the order they were made.
  auto previous = std::move(it->second.options.on_navigation_completed);
  if (!previous) {
    it->second.options.on_navigation_completed = std::move(handler);
  } else {
    it->second.options.on_navigation_completed =
        [previous, handler](Webview w, const NavigationCompletion& c) {
          previous(w, c);
          handler(w, c);
        };
  }
  return {};
}

// ---- Window ----

#define VM_WINDOW_CHANGE(name, change)                                        \
  Result<void> Window::name() const {                                       \
    auto l = label_;                                                        \
    return window_change(core_, label_,                                     \
                         [l](AppCore& c) { return c.backend->change_window(l, change); }); \
  }
// Each generated method captures the label and runs the named backend call on the loop, returning
// its Result; each generated change passes one WindowChange to change_window.
#define VM_WINDOW_QUERY(type, name, call)                                               \
  Result<type> Window::name() const {                                                   \
    auto l = label_;                                                                    \
    return window_query(core_, label_, [l](AppCore& c) { return c.backend->call(l); }); \
  }

VM_WINDOW_CHANGE(show, WindowChange::Show)
VM_WINDOW_CHANGE(hide, WindowChange::Hide)
VM_WINDOW_CHANGE(set_focus, WindowChange::Focus)
VM_WINDOW_CHANGE(minimize, WindowChange::Minimize)
VM_WINDOW_CHANGE(unminimize, WindowChange::Unminimize)
VM_WINDOW_CHANGE(maximize, WindowChange::Maximize)
VM_WINDOW_CHANGE(unmaximize, WindowChange::Unmaximize)
VM_WINDOW_CHANGE(start_dragging, WindowChange::StartDragging)
VM_WINDOW_QUERY(bool, is_maximized, is_window_maximized)
VM_WINDOW_QUERY(bool, is_minimized, is_window_minimized)
VM_WINDOW_QUERY(bool, is_visible, is_window_visible)
VM_WINDOW_QUERY(bool, is_fullscreen, is_window_fullscreen)
VM_WINDOW_QUERY(PhysicalSize, inner_size, window_inner_size)
VM_WINDOW_QUERY(PhysicalPosition, outer_position, window_outer_position)
VM_WINDOW_QUERY(double, scale_factor, window_scale_factor)

#undef VM_WINDOW_CHANGE
#undef VM_WINDOW_QUERY

Result<void> Window::set_fullscreen(bool fullscreen) const {
  auto l = label_;
  return window_change(core_, label_, [l, fullscreen](AppCore& c) {
    return c.backend->change_window(l, fullscreen ? WindowChange::EnterFullscreen : WindowChange::LeaveFullscreen);
  });
}

Result<bool> Window::is_decorated() const {
  auto l = label_;
  return window_query(core_, label_, [l](AppCore& c) -> Result<bool> {
    std::lock_guard lock(c.mutex);
    // Answered from the registry record, not the backend; set_decorations keeps this flag in step
    // after a successful change.
    return c.windows.at(l).decorated;
  });
}

Result<void> Window::set_decorations(bool decorations) const {
  auto l = label_;
  return window_change(core_, label_, [l, decorations](AppCore& c) -> Result<void> {
    // Backend first. The flag is updated only when the backend change succeeded and the window is
    // still registered.
    VM_TRY(c.backend->change_window(l, decorations ? WindowChange::Decorate : WindowChange::Undecorate));
    std::lock_guard lock(c.mutex);
    if (auto it = c.windows.find(l); it != c.windows.end()) it->second.decorated = decorations;
    return {};
  });
}

Result<void> Window::set_title(const std::string& title) const {
  auto l = label_;
  return window_change(core_, label_,
                       [l, title](AppCore& c) { return c.backend->set_window_title(l, title); });
}
Result<void> Window::set_inner_size(PhysicalSize size) const {
  auto l = label_;
  return window_change(core_, label_,
                       [l, size](AppCore& c) { return c.backend->set_window_inner_size(l, size); });
}
Result<void> Window::set_outer_position(PhysicalPosition position) const {
  auto l = label_;
  return window_change(core_, label_, [l, position](AppCore& c) {
    return c.backend->set_window_outer_position(l, position);
  });
}

Result<void> Window::close() const {
  auto core = core_.lock();
  if (!core) return gone();
  std::weak_ptr<AppCore> weak = core_;
  auto l = label_;
  // Only posts request_close to the loop and returns the result of the post. It does not wait for
  // the close, and a missing window is not reported here.
  return core->loop.post([weak, l] {
    if (auto c = weak.lock()) c->request_close(l);
  });
}

Result<void> Window::destroy() const {
  auto l = label_;
  // Goes straight to the backend's destroy_window, unlike close, which goes through request_close.
  return window_change(core_, label_, [l](AppCore& c) { return c.backend->destroy_window(l); });
}

Result<void> Window::on_window_event(WindowEventHandler handler) const {
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  auto it = core->windows.find(label_);
  if (it == core->windows.end()) return Error(window_not_found_text(label_));
  // Handlers are appended, never replaced, so every registration stays active.
  it->second.event_handlers.push_back(std::move(handler));
  return {};
}

Result<void> Window::on_key(KeyHandler handler) const {
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  auto it = core->windows.find(label_);
  if (it == core->windows.end()) return Error(window_not_found_text(label_));
  it->second.key_handlers.push_back(std::move(handler));
  return {};
}

Result<Webview> Window::add_child(const WebviewBuilder& builder, LogicalPosition position,
                                  LogicalSize size) const {
  auto core = core_.lock();
  if (!core) return gone();
  auto l = label_;
  LogicalRect rect{position.x, position.y, size.width, size.height};
  // The position and size become one LogicalRect for build_child on the loop; the captured shared
  // core keeps AppCore alive until the job runs.
  return core->query([core, l, builder, rect] { return core->build_child(l, builder, rect); });
}

Result<Webview> Window::main_webview() const {
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  auto it = core->webviews.find(label_);
  // Only a webview whose label equals this window's and that belongs to this window counts; a
  // same-label webview of another window does not.
  if (it == core->webviews.end() || it->second.window != label_)
    return Error(webview_not_found_text(label_));
  return Webview(core_, label_);
}

Result<std::vector<Webview>> Window::webviews() const {
  auto core = core_.lock();
  if (!core) return gone();
  std::lock_guard lock(core->mutex);
  if (!core->windows.count(label_)) return Error(window_not_found_text(label_));
  // Collects every webview registered to this window, the main one and children alike, in the
  // registry's iteration order.
  std::vector<Webview> out;
  for (auto& [label, rec] : core->webviews)
    if (rec.window == label_) out.push_back(Webview(core_, label));
  return out;
}

// ---- builders ----

WebviewWindowBuilder::WebviewWindowBuilder(App app, WindowDefinition definition)
    : core_(app.core()), definition_(std::move(definition)) {}

// Starts from a default definition with only the label and URL set; the setters below fill in the
// rest.
WebviewWindowBuilder::WebviewWindowBuilder(App app, std::string label, WebviewUrl url)
    : core_(app.core()) {
  definition_.label = std::move(label);
  definition_.url = std::move(url);
}

WebviewWindowBuilder& WebviewWindowBuilder::title(std::string title) {
  definition_.title = std::move(title);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::inner_size(double width, double height) {
  // Sizes and positions here are logical, unlike the physical values Window reports.
  definition_.inner_size = {width, height};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::position(double x, double y) {
  definition_.position = LogicalPosition{x, y};
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::visible(bool visible) {
  definition_.visible = visible;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::without_bridge() {
  options_.bridge = false;
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::initialization_script(std::string script) {
  // Scripts accumulate in call order, while each handler setter below replaces any handler set
  // before it.
  options_.initialization_scripts.push_back(std::move(script));
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation(NavigationHandler handler) {
  options_.on_navigation = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_page_load(PageLoadHandler handler) {
  options_.on_page_load = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_new_window(NewWindowHandler handler) {
  options_.on_new_window = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_document_title_changed(TitleHandler handler) {
  options_.on_document_title_changed = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::on_navigation_completed(
    NavigationCompletedHandler handler) {
  options_.on_navigation_completed = std::move(handler);
  return *this;
}
WebviewWindowBuilder& WebviewWindowBuilder::opener(const NewWindowRequest& request) {
  opener_ = request.opener_webview;
  // Features the page asked for override any earlier position or size, and setters called after
  // opener override them again; an absent feature leaves the definition as it was.
  if (request.features.position) definition_.position = request.features.position;
  if (request.features.size) definition_.inner_size = *request.features.size;
  return *this;
}

Result<Window> WebviewWindowBuilder::build() {
  // Everything is copied into the job so that it does not depend on this builder after build
  // returns; build returns build_window's result.
  auto core = core_;
  auto def = definition_;
  auto options = options_;
  auto opener = opener_;
  return core->query([core, def, options, opener] { return core->build_window(def, options, opener); });
}

// Holds only a label, a URL and options; a webview is created from it only when it is passed to
// Window::add_child.
WebviewBuilder::WebviewBuilder(std::string label, WebviewUrl url)
    : label_(std::move(label)), url_(std::move(url)) {}
WebviewBuilder& WebviewBuilder::initialization_script(std::string script) {
  options_.initialization_scripts.push_back(std::move(script));
  return *this;
}
WebviewBuilder& WebviewBuilder::on_navigation(NavigationHandler handler) {
  options_.on_navigation = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_page_load(PageLoadHandler handler) {
  options_.on_page_load = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_new_window(NewWindowHandler handler) {
  options_.on_new_window = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_document_title_changed(TitleHandler handler) {
  options_.on_document_title_changed = std::move(handler);
  return *this;
}
WebviewBuilder& WebviewBuilder::on_navigation_completed(NavigationCompletedHandler handler) {
  options_.on_navigation_completed = std::move(handler);
  return *this;
}

}  // namespace vessmark::framework
