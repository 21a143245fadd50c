#pragma once
// Window and webview handles, looked up by label, and the builders that make
// them. Handles are cheap to copy and weak: they refer to the application
// without keeping it alive, and fail with an error once their window or
// webview (or the whole application) is gone.
//
// Every operation may be called from any thread. On the loop thread it runs
// inline. From another thread, queries (is_*, size, url, title, building)
// are posted to the loop and wait for the answer; changes (show, hide,
// navigate, eval, ...) are posted and return at once with success. After the
// loop has ended every operation fails with kLoopEndedText and never blocks.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "framework/types.h"
#include "framework/window_definition.h"

namespace vessmark::framework {

class App;
class Window;
class Webview;
class WebviewBuilder;
struct AppCore;

inline constexpr std::string_view kLoopEndedText = "the event loop has ended";
std::string window_not_found_text(std::string_view label);
std::string webview_not_found_text(std::string_view label);

// A page asked for a new window (window.open, a link with a target, a middle
// click). The target has already been checked to be an absolute URL.
struct NewWindowRequest {
  std::string url;
  NewWindowFeatures features;
  std::string opener_webview;  // label of the webview that asked
};

// The answer of a new-window handler: deny, or the window that was built for
// the request (with WebviewWindowBuilder::opener), which receives the page.
class NewWindowResponse {
 public:
  static NewWindowResponse deny() { return NewWindowResponse(); }
  static NewWindowResponse create(const Window& window);
  const std::optional<std::string>& webview_label() const { return webview_; }

 private:
  std::optional<std::string> webview_;
};

// Handlers, all called on the loop thread.
// true lets the navigation proceed. Called before each top-level navigation,
// redirects included; a target that is not an absolute URL is denied before.
using NavigationHandler = std::function<bool(const std::string& url)>;
using PageLoadHandler = std::function<void(Webview webview, const PageLoad& load)>;
using NewWindowHandler = std::function<NewWindowResponse(const NewWindowRequest& request)>;
using TitleHandler = std::function<void(Webview webview, const std::string& title)>;
using NavigationCompletedHandler =
    std::function<void(Webview webview, const NavigationCompletion& completion)>;
using WindowEventHandler = std::function<void(Window window, const WindowEvent& event)>;
// true: the key was handled.
using KeyHandler = std::function<bool(Window window, const KeyEvent& key)>;

// Per-webview options shared by both builders.
struct WebviewOptions {
  std::vector<std::string> initialization_scripts;  // top-level documents only
  NavigationHandler on_navigation;                  // none: allow
  PageLoadHandler on_page_load;
  NewWindowHandler on_new_window;                   // none: deny
  TitleHandler on_document_title_changed;
  NavigationCompletedHandler on_navigation_completed;
  // The page bridge, the services' page scripts and the relay; without them
  // the webview's documents have no command channel at all.
  bool bridge = true;
};

class Webview {
 public:
  Webview() = default;
  const std::string& label() const { return label_; }
  Result<std::string> window_label() const;
  Result<Window> window() const;

  Result<std::string> url() const;  // the current top-level document's URL
  Result<void> navigate(const std::string& url) const;
  Result<void> eval(const std::string& script) const;
  Result<void> set_bounds(const LogicalRect& bounds) const;  // logical, relative to the window
  Result<LogicalRect> bounds() const;
  // Logical pixels of the window per CSS pixel of the page (1 unzoomed).
  Result<double> page_zoom() const;
  // Replaces the webview's own initialization scripts (those of its builder)
  // for the documents loaded from now on.
  Result<void> set_initialization_scripts(std::vector<std::string> scripts) const;
  Result<void> show() const;
  Result<void> hide() const;
  // Adds a handler after the webview was built.
  Result<void> on_navigation_completed(NavigationCompletedHandler handler) const;

 private:
  friend struct AppCore;
  friend class App;
  friend class Invoke;
  friend class Window;
  Webview(std::weak_ptr<AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  std::weak_ptr<AppCore> core_;
  std::string label_;
};

class Window {
 public:
  Window() = default;
  const std::string& label() const { return label_; }

  Result<void> show() const;
  Result<void> hide() const;
  Result<void> set_focus() const;
  Result<void> minimize() const;
  Result<void> unminimize() const;
  Result<void> maximize() const;
  Result<void> unmaximize() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_visible() const;
  Result<bool> is_fullscreen() const;
  Result<void> set_fullscreen(bool fullscreen) const;
  // Native title bar and border, a flag of its own: entering or leaving
  // fullscreen does not change it.
  Result<bool> is_decorated() const;
  Result<void> set_decorations(bool decorations) const;
  Result<void> start_dragging() const;
  Result<void> set_title(const std::string& title) const;
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<void> set_inner_size(PhysicalSize size) const;
  Result<void> set_outer_position(PhysicalPosition position) const;
  Result<double> scale_factor() const;

  // Asks the window to close. Always queued, also on the loop thread: the
  // close-requested handlers run later and may prevent it.
  Result<void> close() const;
  // Closes without asking the handlers.
  Result<void> destroy() const;

  Result<void> on_window_event(WindowEventHandler handler) const;
  Result<void> on_key(KeyHandler handler) const;

  // Adds a child webview laid over the window at a logical rectangle.
  Result<Webview> add_child(const WebviewBuilder& builder, LogicalPosition position,
                            LogicalSize size) const;

  // The webview labelled like the window (the one built with it), if any.
  Result<Webview> main_webview() const;
  Result<std::vector<Webview>> webviews() const;

 private:
  friend struct AppCore;
  friend class App;
  friend class NewWindowResponse;
  friend class Webview;
  Window(std::weak_ptr<AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  std::weak_ptr<AppCore> core_;
  std::string label_;
};

// Builds a window with one webview filling it. The window and its webview
// get the definition's label.
class WebviewWindowBuilder {
 public:
  WebviewWindowBuilder(App app, WindowDefinition definition);
  WebviewWindowBuilder(App app, std::string label, WebviewUrl url);

  WindowDefinition& definition() { return definition_; }
  WebviewWindowBuilder& title(std::string title);
  WebviewWindowBuilder& inner_size(double width, double height);
  WebviewWindowBuilder& position(double x, double y);
  WebviewWindowBuilder& visible(bool visible);
  WebviewWindowBuilder& initialization_script(std::string script);
  WebviewWindowBuilder& on_navigation(NavigationHandler handler);
  WebviewWindowBuilder& on_page_load(PageLoadHandler handler);
  WebviewWindowBuilder& on_new_window(NewWindowHandler handler);
  WebviewWindowBuilder& on_document_title_changed(TitleHandler handler);
  WebviewWindowBuilder& on_navigation_completed(NavigationCompletedHandler handler);
  // No command channel in this window's documents (WebviewOptions::bridge).
  WebviewWindowBuilder& without_bridge();
  // Build the window for this new-window request: it shares the opener's
  // context and takes the request's position and size when given.
  WebviewWindowBuilder& opener(const NewWindowRequest& request);

  // Fails when the label is taken or the platform refuses.
  Result<Window> build();

 private:
  std::shared_ptr<AppCore> core_;
  WindowDefinition definition_;
  WebviewOptions options_;
  std::optional<std::string> opener_;
};

// Builds a child webview, added to an existing window with Window::add_child
// (App::add_child_webview).
class WebviewBuilder {
 public:
  WebviewBuilder(std::string label, WebviewUrl url);
  WebviewBuilder& initialization_script(std::string script);
  WebviewBuilder& on_navigation(NavigationHandler handler);
  WebviewBuilder& on_page_load(PageLoadHandler handler);
  WebviewBuilder& on_new_window(NewWindowHandler handler);
  WebviewBuilder& on_document_title_changed(TitleHandler handler);
  WebviewBuilder& on_navigation_completed(NavigationCompletedHandler handler);

  const std::string& label() const { return label_; }
  const WebviewUrl& url() const { return url_; }
  const WebviewOptions& options() const { return options_; }

 private:
  std::string label_;
  WebviewUrl url_;
  WebviewOptions options_;
};

}  // namespace vessmark::framework
