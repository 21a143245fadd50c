#pragma once
// The launcher webview "vessmark-client" laid over the main window: the
// command launcher_surface that shows, places, restyles and hides it, and the
// test of the embedded launcher page that its navigation policy and the
// launcher engine command rely on.
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "launcher/mod/main_window_call.h"
#include "url/url.h"

namespace vessmark::launcher {

inline constexpr std::string_view kLauncherPageAsset = "launcher/index.html";
inline constexpr std::string_view kLauncherPagePath = "/launcher/index.html";

inline constexpr std::string_view kLauncherNotInstalledText = "Launcher not installed";
inline constexpr std::string_view kLauncherRouteText = "Launcher surface requires its library route";
inline constexpr std::string_view kLauncherBoundsText = "Invalid launcher surface bounds";

// Placement rule, logical pixels.
inline constexpr double kSurfaceMinX = 76;
inline constexpr double kSurfaceMinY = 56;
inline constexpr double kSurfaceMinSize = 200;
inline constexpr double kSurfaceEdgeTolerance = 2;

struct Surface {
  bool visible = false;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string locale;
  std::string theme;

  static constexpr std::string_view json_expecting = "struct Surface";
  static constexpr auto json_fields() {
    return std::tuple{json::field("visible", &Surface::visible), json::field("x", &Surface::x),
                      json::field("y", &Surface::y),             json::field("width", &Surface::width),
                      json::field("height", &Surface::height),   json::field("locale", &Surface::locale),
                      json::field("theme", &Surface::theme)};
  }
};

// The library routes of the site (and the shell page) the view may cover.
bool is_launcher_route(std::string_view path);
// The rectangle inside the client area (W x H logical pixels), locale and theme.
bool surface_placement_valid(const Surface& surface, double client_width, double client_height);

// {"locale":"..","theme":".."}, compact.
std::string appearance_json(std::string_view locale, std::string_view theme);
std::string appearance_init_script(std::string_view locale, std::string_view theme);
std::string appearance_update_script(std::string_view locale, std::string_view theme);

// Whether the URL is the embedded launcher page at `local_origin` (the
// framework's own origin, e.g. "vessmark://localhost"): no credentials, no
// port, the local scheme and host, the exact path, no query, no fragment.
bool is_trusted_launcher_view(const url::Url& url, std::string_view local_origin);
// The outcome of reading a webview's URL: false when that failed.
bool is_trusted_launcher_webview(const Result<std::string>& current_url, std::string_view local_origin);

// The launcher webview's handlers.
bool launcher_view_navigation_policy(const std::string& target, std::string_view local_origin);
framework::NewWindowResponse launcher_view_deny_new_window(const framework::NewWindowRequest& request);

// The arguments of launcher_surface: {surface}.
struct SurfaceArgs {
  Surface surface;
  static Result<SurfaceArgs> decode(const desktop::CommandArgs& in);
};

// Command launcher_surface: shows, places and restyles, or hides the view.
Result<OrderedJson> launcher_surface(const framework::Invoke& call, const MainWindowCall& shell,
                                     const SurfaceArgs& args);

}  // namespace vessmark::launcher
