// The headless backend's webviews: each one's document, bounds, scripts and
// visibility; their loads run on the loop (headless_backend.cpp).
#include "platform/headless/headless_backend.h"

namespace vessmark::platform::headless {

Result<void> HeadlessBackend::create_webview(const fw::NativeWebviewConfig& config) {
  // The check runs before the lock, so a failure leaves no webview and posts no load.
  VM_TRY(check("create_webview", config.label));
  {
    std::lock_guard lock(mutex_);
    // The parent window must exist, because its inner size and scale give the default bounds
    // below.
    VM_TRY_ASSIGN(WindowModel * w, find_window(config.window_label));
    // Labels are unique across all windows, not per window.
    if (webviews_.count(config.label)) return Error("native webview exists: " + config.label);
    // A window has one content area: a second webview in it is a child laid over it.
    if (!config.bounds)
      for (const auto& [label, v] : webviews_)
        if (v.config.window_label == config.window_label && !v.config.bounds)
          return Error("native window `" + config.window_label + "` already has its webview");
    WebviewModel m;
    m.config = config;
    m.visible = config.visible;
    // Without explicit bounds, the webview covers the window's inner area in logical units. An
    // inner size of 1600x1200 at scale 2 gives bounds 0,0,800,600.
    m.bounds = config.bounds.value_or(
        fw::LogicalRect{0, 0, w->inner_size.width / w->scale_factor, w->inner_size.height / w->scale_factor});
    webviews_.emplace(config.label, std::move(m));
  }
  // Label and URL are copied so the posted task does not refer to config, which may be gone when
  // the loop runs it. The post happens after the lock scope ends, once the model is in webviews_.
  std::string label = config.label, url = config.url;
  post([this, label, url] { run_load(label, url, {}); });
  return {};
}

Result<std::string> HeadlessBackend::webview_url(const std::string& webview) {
  VM_TRY(check("webview_url", webview));
  std::lock_guard lock(mutex_);
  VM_TRY_ASSIGN(WebviewModel * v, find_webview(webview));
  // create_webview never sets url, so before the posted load has run this may differ from the
  // configured URL.
  return v->url;
}

Result<void> HeadlessBackend::navigate_webview(const std::string& webview, const std::string& url) {
  VM_TRY(check("navigate_webview", webview + " " + url));
  {
    std::lock_guard lock(mutex_);
    // The lookup only validates the label. If the webview is destroyed before the loop runs the
    // task, run_load gets a label that no longer exists.
    VM_TRY(find_webview(webview));
  }
  post([this, webview, url] { run_load(webview, url, {}); });
  return {};
}

Result<void> HeadlessBackend::evaluate_script(const std::string& webview, const std::string& script) {
  // Scripts are only appended in call order; nothing is executed.
  return change("evaluate_script", webview, &HeadlessBackend::find_webview, webview,
                [&](WebviewModel& v) { v.evaluated_scripts.push_back(script); });
}

Result<void> HeadlessBackend::set_webview_bounds(const std::string& webview, const fw::LogicalRect& bounds) {
  // The bounds are stored as given, with no check against the window's size.
  return change("set_webview_bounds", webview, &HeadlessBackend::find_webview, webview,
                [&](WebviewModel& v) { v.bounds = bounds; });
}

Result<fw::LogicalRect> HeadlessBackend::webview_bounds(const std::string& webview) {
  VM_TRY(check("webview_bounds", webview));
  std::lock_guard lock(mutex_);
  VM_TRY_ASSIGN(WebviewModel * v, find_webview(webview));
  return v->bounds;
}

Result<double> HeadlessBackend::webview_page_zoom(const std::string& webview) {
  VM_TRY(check("webview_page_zoom", webview));
  std::lock_guard lock(mutex_);
  VM_TRY_ASSIGN(WebviewModel * v, find_webview(webview));
  // Nothing in this file sets page_zoom.
  return v->page_zoom;
}

Result<void> HeadlessBackend::set_webview_initialization_scripts(const std::string& webview,
                                                                 const std::vector<std::string>& scripts) {
  // Only the stored config changes; no load is posted.
  return change("set_webview_initialization_scripts", webview, &HeadlessBackend::find_webview, webview,
                [&](WebviewModel& v) { v.config.initialization_scripts = scripts; });
}

Result<void> HeadlessBackend::show_webview(const std::string& webview) {
  // Webview visibility is kept apart from the window's; showing one does not touch the other.
  return change("show_webview", webview, &HeadlessBackend::find_webview, webview,
                [&](WebviewModel& v) { v.visible = true; });
}

Result<void> HeadlessBackend::hide_webview(const std::string& webview) {
  return change("hide_webview", webview, &HeadlessBackend::find_webview, webview,
                [&](WebviewModel& v) { v.visible = false; });
}

}  // namespace vessmark::platform::headless
