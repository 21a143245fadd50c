#pragma once
// The Linux desktop backend: GTK 3 windows, WebKitGTK 4.1 webviews, a
// StatusNotifierItem tray (a GtkStatusIcon without a watcher), libnotify
// notifications, the Secret Service through libsecret and GIO's
// default-handler launcher.
//
// Local pages are served on the custom scheme "vessmark" (host "localhost"),
// registered secure and CORS-enabled. The site's listed client files are
// served on the scheme's host "client": a web-process extension redirects the
// site's requests for them there (see set_client_files). The same extension
// carries the IPC relay's messages to the page's own webview and tells each
// document which page scripts are its webview's (webext_protocol.h).
//
// Everything native lives on the thread that calls run(); see
// framework/backend.h for which calls may come from other threads.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"
#include "platform/gtk/client_redirect.h"

namespace vessmark::platform::gtk {

// The program's name; the scheme of the local pages is named after it.
inline constexpr std::string_view kProgramName = "vessmark";
inline constexpr std::string_view kScheme = kProgramName;
inline constexpr std::string_view kLocalHost = "localhost";

// The origin of the local pages, "vessmark://localhost".
inline std::string local_pages_origin() { return std::string(kScheme) + "://" + std::string(kLocalHost); }

struct GtkBackendOptions {
  // Program name (window class, data folders) and notification app name.
  std::string app_name = std::string(kProgramName);
  // The application's desktop entry name (without ".desktop"), also the
  // icon theme name of its icon: notifications carry both.
  std::string desktop_entry;
  // The application's executable, whose notification relay shows the
  // notifications (notification_relay.h); empty: they are shown by this
  // process, and a click after it ended reaches nobody.
  std::string notification_relay_program;
  // Origins (for example "vessmark://localhost", "https://site.example") on
  // which the IPC relay runs; empty: on every top-level document. The
  // framework checks every call's sender either way.
  std::vector<std::string> ipc_origins;
  // Folder of the web-process extension; empty: the first folder of
  // web_extension_folders() that exists. Without one the start fails.
  std::string web_extension_dir;
  // Server certificates (PEM files) accepted for one host each, on top of the
  // system's trust: for test builds that serve a stand-in site over HTTPS on
  // loopback. Every other certificate error still fails the load.
  struct TrustedCertificate {
    std::string host;
    std::string pem_file;
  };
  std::vector<TrustedCertificate> trusted_certificates;
};

class GtkBackend final : public framework::Backend {
 public:
  explicit GtkBackend(GtkBackendOptions options = {});
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  // Serves these client files of the site from the store: any page's GET of a
  // listed path on the site origin goes to vessmark://client/<path>, answered
  // through the host's local-origin handler with the store key
  // "client/<path>". An empty set turns the redirect off. Any thread.
  void set_client_files(ClientFileSet files);

  // The application's answer to the redirected requests: sets the client
  // files to `files.paths` of `files.origin`, and each redirected request is
  // answered by `files.answer` with the site URL it was made for (404 when
  // it answers none: the request has left the network path by then).
  void serve_site_files(framework::SiteFiles files) override;

  // ---- framework::Backend ----
  int run(framework::BackendHost& host) override;
  bool post(std::function<void()> task) override;
  bool post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
  void quit(int code) override;

  std::string local_origin() const override;
  std::string ipc_post_function() const override;

  Result<void> create_window(const framework::NativeWindowConfig& config) override;
  Result<void> destroy_window(const std::string& window) override;
  // The maximized flag follows the window's state events only: the window
  // manager decides, and without one nothing happens.
  Result<void> change_window(const std::string& window, framework::WindowChange change) override;
  Result<bool> is_window_maximized(const std::string& window) override;
  Result<bool> is_window_minimized(const std::string& window) override;
  Result<bool> is_window_visible(const std::string& window) override;
  Result<bool> is_window_fullscreen(const std::string& window) override;
  Result<void> set_window_title(const std::string& window, const std::string& title) override;
  Result<framework::PhysicalSize> window_inner_size(const std::string& window) override;
  Result<framework::PhysicalPosition> window_outer_position(const std::string& window) override;
  Result<void> set_window_inner_size(const std::string& window, framework::PhysicalSize size) override;
  Result<void> set_window_outer_position(const std::string& window, framework::PhysicalPosition position) override;
  Result<double> window_scale_factor(const std::string& window) override;
  // The display's monitors: GDK geometry times each monitor's scale factor.
  // Any thread (answered on the loop thread); an error before run().
  Result<std::vector<framework::MonitorInfo>> monitors() override;

  Result<void> create_webview(const framework::NativeWebviewConfig& config) override;
  Result<std::string> webview_url(const std::string& webview) override;
  Result<void> navigate_webview(const std::string& webview, const std::string& url) override;
  Result<void> evaluate_script(const std::string& webview, const std::string& script) override;
  void evaluate_script_then(const std::string& webview, const std::string& script,
                            std::function<void()> done) override;
  Result<void> set_webview_bounds(const std::string& webview, const framework::LogicalRect& bounds) override;
  Result<framework::LogicalRect> webview_bounds(const std::string& webview) override;
  Result<double> webview_page_zoom(const std::string& webview) override;
  Result<void> set_webview_initialization_scripts(const std::string& webview,
                                                  const std::vector<std::string>& scripts) override;
  Result<void> show_webview(const std::string& webview) override;
  Result<void> hide_webview(const std::string& webview) override;

  Result<void> create_tray(const framework::TrayDefinition& tray) override;
  Result<void> remove_tray(const std::string& tray) override;
  Result<void> set_tray_tooltip(const std::string& tray, const std::string& tooltip) override;
  Result<void> set_tray_icon(const std::string& tray, const framework::RgbaImage& icon) override;
  Result<void> set_menu_item_text(const std::string& tray, const std::string& item,
                                  const std::string& text) override;
  Result<void> set_menu_item_checked(const std::string& tray, const std::string& item, bool checked) override;

  Result<void> show_notification(const framework::Notification& notification) override;
  Result<void> clear_notifications() override;
  Result<bool> notifications_enabled() override;

  framework::CredentialResult<std::string> credential_get(const std::string& service,
                                                          const std::string& user) override;
  framework::CredentialResult<void> credential_set(const std::string& service, const std::string& user,
                                                   const std::string& secret) override;
  framework::CredentialResult<void> credential_delete(const std::string& service,
                                                      const std::string& user) override;

  Result<void> open_url(const std::string& url) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

inline constexpr std::string_view kWebExtensionFolder = "webkit-extensions";

// Where the web-process extension is looked for, in this order: the folder
// "webkit-extensions" beside the running program (`program`, when known),
// the installation's own under its library folder, and in development builds
// only the build tree's. A released program loads code from no folder of the
// machine that built it.
std::vector<std::filesystem::path> web_extension_folders(const std::optional<std::filesystem::path>& program);

// The folder of the web-process extension: `configured` when given, else
// the first of web_extension_folders() for this program that exists. The
// command channel needs it: without one, the error names every folder
// looked in.
Result<std::string> find_web_extension_dir(const std::string& configured);

// Maps a WebKit load failure (error domain and code) to the navigation
// status numbering of framework/types.h.
int web_error_status(std::string_view domain, int code);

}  // namespace vessmark::platform::gtk
