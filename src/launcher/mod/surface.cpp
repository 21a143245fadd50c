#include "launcher/mod/surface.h"

#include <cmath>

#include "config/built_in_config.h"

namespace vessmark::launcher {

namespace fw = framework;

bool is_launcher_route(std::string_view path) {
  return path == "/launchers/vessmark-client" || path == "/en/launchers/vessmark-client";
}

bool surface_placement_valid(const Surface& s, double client_width, double client_height) {
  for (double v : {s.x, s.y, s.width, s.height})
    if (!std::isfinite(v)) return false;
  if (s.x < kSurfaceMinX || s.y < kSurfaceMinY || s.width < kSurfaceMinSize || s.height < kSurfaceMinSize) return false;
  if (s.x + s.width > client_width + kSurfaceEdgeTolerance) return false;
  if (s.y + s.height > client_height + kSurfaceEdgeTolerance) return false;
  if (s.locale != "es" && s.locale != "en") return false;
  return s.theme == "light" || s.theme == "dark";
}

std::string appearance_json(std::string_view locale, std::string_view theme) {
  OrderedJson value = OrderedJson::object();
  value["locale"] = std::string(locale);
  value["theme"] = std::string(theme);
  // The page-supplied texts passed the placement rule, so they are two fixed words.
  return json::to_compact(value).value_or("{}");
}

std::string appearance_init_script(std::string_view locale, std::string_view theme) {
  return "window.__VESSMARK_LAUNCHER_APPEARANCE__ = " + appearance_json(locale, theme) + ";";
}

std::string appearance_update_script(std::string_view locale, std::string_view theme) {
  return "window.__VESSMARK_LAUNCHER_APPEARANCE__ = " + appearance_json(locale, theme) +
         "; window.dispatchEvent(new CustomEvent('launcher:appearance',{detail:window.__VESSMARK_LAUNCHER_APPEARANCE__}))";
}

bool is_trusted_launcher_view(const url::Url& url, std::string_view local_origin) {
  auto origin = url::parse(local_origin);
  if (!origin.ok()) return false;
  if (!url.username().empty() || !url.password().empty()) return false;
  if (url.port_number().has_value()) return false;
  if (url.scheme() != origin->scheme() || url.host_text() != origin->host_text()) return false;
  if (url.pathname() != kLauncherPagePath) return false;
  return !url.query().has_value() && !url.fragment().has_value();
}

bool is_trusted_launcher_webview(const Result<std::string>& current_url, std::string_view local_origin) {
  if (!current_url.ok()) return false;
  auto parsed = url::parse(*current_url);
  return parsed.ok() && is_trusted_launcher_view(*parsed, local_origin);
}

bool launcher_view_navigation_policy(const std::string& target, std::string_view local_origin) {
  auto parsed = url::parse(target);
  return parsed.ok() && is_trusted_launcher_view(*parsed, local_origin);
}

fw::NewWindowResponse launcher_view_deny_new_window(const fw::NewWindowRequest&) {
  return fw::NewWindowResponse::deny();
}

Result<SurfaceArgs> SurfaceArgs::decode(const desktop::CommandArgs& in) {
  VM_TRY_ASSIGN(Surface surface, in.required<Surface>("surface"));
  return SurfaceArgs{std::move(surface)};
}

Result<OrderedJson> launcher_surface(const fw::Invoke& call, const MainWindowCall& shell, const SurfaceArgs& args) {
  const Surface& surface = args.surface;
  const desktop::MainView& view = shell.view;
  const auto& desktop_state = shell.desktop;
  const auto& state = shell.state;

  fw::App app = call.app();
  const std::string label(config::LAUNCHER_VIEW_LABEL);
  if (!surface.visible) {
    if (auto existing = app.get_webview(label)) VM_TRY(existing->hide());
    return OrderedJson(nullptr);
  }
  if (!state->installed_version()) return Error(std::string(kLauncherNotInstalledText));

  VM_TRY_ASSIGN(std::string current, view.webview.url());
  auto page = url::parse(current);
  if (!page.ok()) return Error(std::string(kLauncherRouteText));
  const std::string path = page->pathname();
  if (!is_launcher_route(path) && !(path == "/index.html" && desktop::is_shell_document(*page, *desktop_state)))
    return Error(std::string(kLauncherRouteText));

  VM_TRY_ASSIGN(fw::PhysicalSize inner, view.window.inner_size());
  VM_TRY_ASSIGN(double scale, view.window.scale_factor());
  // The calling page measures in its CSS pixels; where the engine zooms it
  // (the desktop's text scale), one of them covers `zoom` logical pixels of
  // the window. The rules hold in the page's pixels, the view is placed in
  // the window's.
  VM_TRY_ASSIGN(double zoom, view.webview.page_zoom());
  const double client_width = static_cast<double>(inner.width) / scale / zoom;
  const double client_height = static_cast<double>(inner.height) / scale / zoom;
  if (!surface_placement_valid(surface, client_width, client_height)) return Error(std::string(kLauncherBoundsText));
  const fw::LogicalRect placed{surface.x * zoom, surface.y * zoom, surface.width * zoom, surface.height * zoom};

  // Looked up and created in one job of the event loop, so that calls close
  // together find the view the first of them made instead of making a second.
  VM_TRY_ASSIGN(fw::Webview launcher, app.loop().call([&]() -> Result<fw::Webview> {
    if (auto existing = app.get_webview(label)) return *existing;
    const std::string origin = app.local_origin();
    fw::WebviewBuilder builder(label, fw::WebviewUrl::app(std::string(kLauncherPageAsset)));
    builder.initialization_script(appearance_init_script(surface.locale, surface.theme))
        .on_navigation([origin](const std::string& target) { return launcher_view_navigation_policy(target, origin); })
        .on_new_window(launcher_view_deny_new_window);
    return view.window.add_child(builder, fw::LogicalPosition{placed.x, placed.y},
                                 fw::LogicalSize{placed.width, placed.height});
  }));
  VM_TRY(launcher.set_bounds(placed));
  // A reload of the launcher page (its own retry) starts from the appearance
  // shown last, not from the one the view was made with.
  VM_TRY(launcher.set_initialization_scripts({appearance_init_script(surface.locale, surface.theme)}));
  VM_TRY(launcher.eval(appearance_update_script(surface.locale, surface.theme)));
  VM_TRY(launcher.show());
  return OrderedJson(nullptr);
}

}  // namespace vessmark::launcher
