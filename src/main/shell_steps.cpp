#include "main/shell_steps.h"

#include "main/desktop_state.h"

namespace vessmark::desktop {

void load_ui_state(framework::App& app) { (void)app; }

std::string interface_locale(const framework::App& app) {
  (void)app;
  return "es";
}

Result<url::Url> section_url(const url::Url& site_url, std::string_view section, std::string_view locale) {
  if (section != "/") return Error("Unsupported desktop section");
  url::Url result = site_url;
  result.set_pathname(locale == "en" ? "/en/" : "/");
  return result;
}

void deliver_login_return(framework::App& app, const std::string& request_id) {
  (void)app;
  (void)request_id;
}

void queue_pending_navigation(framework::App& app, const url::Url& site_url) {
  app.state<DesktopState>().set_pending_navigation(site_url);
}

Result<void> listen_deep_links(framework::App& app, const url::Url& site_url) {
  (void)app;
  (void)site_url;
  return {};
}

framework::PageLoadHandler handle_main_page_load(framework::App app) {
  (void)app;
  return [](framework::Webview, const framework::PageLoad&) {};
}

framework::NewWindowHandler handle_main_new_window(framework::App app, url::Url site_url) {
  (void)app;
  (void)site_url;
  return [](const framework::NewWindowRequest&) { return framework::NewWindowResponse::deny(); };
}

framework::TitleHandler handle_document_title(framework::App app) {
  (void)app;
  return [](framework::Webview, const std::string&) {};
}

Result<void> install_connection_recovery(framework::App& app, const framework::Window& window) {
  (void)app;
  (void)window;
  return {};
}

Result<void> load_client_manifest(framework::App& app) {
  (void)app;
  return {};
}

}  // namespace vessmark::desktop
