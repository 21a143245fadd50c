// Building windows and child webviews: the native window and webview, and
// the records the framework keeps of them.
#include "framework/app.h"
#include "framework/app_core.h"

namespace vessmark::framework {

Result<Window> AppCore::build_window(const WindowDefinition& def, const WebviewOptions& options,
                                     const std::optional<std::string>& opener) {
  {
    std::lock_guard lock(mutex);
    // The label is checked against webviews as well as windows, because the window's own webview
    // takes the same label.
    if (windows.count(def.label) || webviews.count(def.label))
      return Error("a window labelled `" + def.label + "` already exists");
  }
  NativeWindowConfig cfg;
  cfg.label = def.label;
  cfg.title = def.title;
  cfg.inner_size = def.inner_size;
  cfg.min_inner_size = def.min_inner_size;
  cfg.position = def.position;
  cfg.center = def.center;
  cfg.visible = def.visible;
  cfg.focus = def.focus;
  cfg.decorations = def.decorations;
  cfg.file_drop = def.file_drop;
  cfg.icon = context.default_window_icon;
  {
    // Both records go in before any native creation. `rollback` removes them again if the backend
    // fails.
    std::lock_guard lock(mutex);
    WindowRecord wr;
    wr.label = def.label;
    wr.decorated = def.decorations;
    windows.emplace(def.label, std::move(wr));
    WebviewRecord vr;
    vr.label = def.label;
    vr.window = def.label;
    vr.options = options;
    webviews.emplace(def.label, std::move(vr));
  }
  auto rollback = [&] {
    std::lock_guard lock(mutex);
    windows.erase(def.label);
    webviews.erase(def.label);
  };
  if (auto r = backend->create_window(cfg); !r.ok()) {
    rollback();
    return std::move(r).error();
  }
  NativeWebviewConfig wv;
  wv.label = def.label;
  wv.window_label = def.label;
  wv.url = resolve_url(def.url);
  // Without the bridge the page gets neither the relay nor the page scripts, only the caller's
  // initialization scripts.
  if (options.bridge) {
    wv.initialization_scripts = document_scripts(options.initialization_scripts);
    wv.ipc_relay_script = bridge::relay_script(backend->ipc_post_function());
  } else {
    wv.initialization_scripts = options.initialization_scripts;
  }
  wv.related_to = opener;
  if (auto r = backend->create_webview(wv); !r.ok()) {
    (void)backend->destroy_window(def.label);
    rollback();
    return std::move(r).error();
  }
  // Services hear of the window only after both the native window and its webview have been
  // created.
  Window window(weak_from_this(), def.label);
  App self = app();
  for (auto& service : services) service->on_window_created(self, window);
  return window;
}

// The window check, the duplicate check and the insertion all happen under a single lock. A child
// webview always gets the bridge scripts and the relay, whatever its options say.
Result<Webview> AppCore::build_child(const std::string& window, const WebviewBuilder& builder,
                                     LogicalRect bounds) {
  {
    std::lock_guard lock(mutex);
    if (!windows.count(window)) return Error(window_not_found_text(window));
    if (webviews.count(builder.label()))
      return Error("a webview labelled `" + builder.label() + "` already exists");
    WebviewRecord vr;
    vr.label = builder.label();
    vr.window = window;
    vr.options = builder.options();
    webviews.emplace(builder.label(), std::move(vr));
  }
  NativeWebviewConfig wv;
  wv.label = builder.label();
  wv.window_label = window;
  wv.url = resolve_url(builder.url());
  wv.initialization_scripts = document_scripts(builder.options().initialization_scripts);
  wv.ipc_relay_script = bridge::relay_script(backend->ipc_post_function());
  wv.bounds = bounds;
  // On failure only the child's webview record is removed; the window it was meant for stays.
  if (auto r = backend->create_webview(wv); !r.ok()) {
    std::lock_guard lock(mutex);
    webviews.erase(builder.label());
    return std::move(r).error();
  }
  return Webview(weak_from_this(), builder.label());
}

}  // namespace vessmark::framework
