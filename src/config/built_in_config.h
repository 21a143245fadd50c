#pragma once
// The configuration built into the program: identity, the one window
// definition, the local pages' policy, the capability names, the deep-link
// scheme and the packaging entries. Nothing here is read from a file at run
// time; the site origin is fixed when the program is built (the CMake setting
// VESSMARK_SITE_ORIGIN).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "base/json.h"
#include "base/result.h"

namespace vessmark::config {

inline constexpr std::string_view PRODUCT_NAME = "The Vessmark";
inline constexpr std::string_view APP_VERSION = "0.4.4";
inline constexpr std::string_view APP_DESCRIPTION = "The Vessmark desktop app";
inline constexpr std::string_view PACKAGE_NAME = "vessmark-desktop";
// Reverse-domain identifier: names the per-user folders, the notification
// application id and (with ".minecraft.v1") the credential-store service.
inline constexpr std::string_view APP_IDENTIFIER = "com.thevessmark.desktop";
// The production site origin (scheme, host and optional port; no path).
inline constexpr std::string_view SITE_ORIGIN = VESSMARK_SITE_ORIGIN;
inline constexpr std::string_view DEEP_LINK_SCHEME = "thevessmark";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "The Vessmark";
// The launcher's webview, laid over the main window.
inline constexpr std::string_view LAUNCHER_VIEW_LABEL = "vessmark-client";
inline constexpr std::string_view FRONTEND_FOLDER = "shell";
inline constexpr std::string_view ENGINE_EXTERNAL_BINARY = "binaries/vessmark-sidecar";

inline constexpr std::string_view CAPABILITY_DESKTOP_SHELL = "desktop-shell";
inline constexpr std::string_view CAPABILITY_DESKTOP_SITE = "desktop-site";
inline constexpr std::string_view CAPABILITY_LAUNCHER_LOCAL = "launcher-local";

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty: none
  std::string build;        // empty: none
  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]" with numbers without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

enum class WindowUrlKind { external, app };

// Where a window's webview starts: an outside URL, or a path of the local
// origin (the embedded store).
struct WindowUrl {
  WindowUrlKind kind = WindowUrlKind::app;
  std::string value;  // the URL (external) or the store path (app)
  bool operator==(const WindowUrl&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// One window of the configuration; sizes in logical pixels. Settings the
// application leaves at their defaults (no theme, no user agent, no proxy,
// ...) are the empty optionals.
struct MainWindowDefinition {
  std::string label;
  bool create = false;
  WindowUrl url;
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<std::pair<double, double>> position;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool decorations = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool drag_drop_enabled = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;
  std::optional<std::string> background_color;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> data_directory;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool general_autofill_enabled = true;
  bool javascript_disabled = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_throttling;
};

struct SecurityConfig {
  std::string csp;
  std::optional<std::string> dev_csp;
  std::vector<std::string> capabilities;
  bool freeze_prototype = false;
  bool disable_csp_modification = false;  // off: pages get hashes and nonces
  bool asset_protocol_enabled = false;
  bool isolation_pattern = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct BuildSettings {
  std::optional<std::string> dev_url;
  std::string frontend_dist;
};

struct BundleSettings {
  std::vector<std::string> icons;
  std::vector<std::string> external_binaries;
};

struct BuiltInConfig {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  std::vector<MainWindowDefinition> windows;
  SecurityConfig security;
  bool tray_icon = false;
  bool global_page_object = false;
  BuildSettings build;
  BundleSettings bundle;
  // Service configuration by service name; only "deep-link" is present.
  OrderedJson service_config;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The main window's definition: hidden, not created at start (the set-up
// builds it on the local page), centred, 1280 x 850, at least 800 x 600.
MainWindowDefinition main_window_definition();

// The deep-link service's entry: {"desktop": {"schemes": ["thevessmark"]}}.
OrderedJson deep_link_config();

BuiltInConfig built_in_config();
PackageInfo package_info();

}  // namespace vessmark::config
