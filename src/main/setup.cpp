/*
 * Builds the running desktop shell once, in a fixed order. It checks the site URL against the
 * production origin, loads the UI preferences and launcher state, and registers DesktopState with
 * the site, shell and last-visited URLs. Next it routes the deep links of this start and listens
 * for later ones. Only then is the main webview built with the page-bridge call and its handlers,
 * the main window registered, its window and key events hooked, connection recovery and the client
 * manifest installed, and the window shown. The first failing step returns its error and ends the
 * start.
 */
#include "main/setup.h"

#include "main/connection_recovery_wiring.h"
#include "main/deep_link_wiring.h"
#include "main/desktop_state.h"
#include "main/guards.h"
#include "main/main_navigation.h"
#include "main/new_window_wiring.h"
#include "main/page_bridge.h"
#include "main/startup_checks.h"
#include "main/ui_state_command.h"
#include "main/window_control_wiring.h"

namespace vessmark::desktop {

namespace {

// The page the main window opens on: the shell page of the embedded store.
constexpr std::string_view kShellPagePath = "index.html";

Result<url::Url> site_url_of(const framework::WindowDefinition& definition,
                             std::string_view production_origin) {
  // A definition whose URL is not external reaches check_site_url as a null pointer, which yields
  // the HTTPS-required error.
  if (!definition.url.is_external()) return check_site_url(nullptr, production_origin);
  auto parsed = url::parse(definition.url.value);
  if (!parsed.ok()) return Error(std::string(kUnexpectedSiteOriginText));
  return check_site_url(&*parsed, production_origin);
}

Result<url::Url> shell_document_url(const framework::App& app) {
  const auto& dev_url = app.context().dev_url;
  auto base = url::parse(dev_url ? *dev_url : app.local_origin());
  if (!base.ok()) return std::move(base).error();
  url::Url shell = std::move(base).value();
  // The shell page sits at "/index.html" on the dev server when one is set, otherwise on the
  // application's local origin.
  shell.set_pathname("/index.html");
  return shell;
}

}  // namespace

void bring_forward(const MainView& window) {
  (void)window.window.unminimize();
  (void)window.window.show();
  (void)window.window.set_focus();
}

Result<void> setup_desktop(framework::App& app, const ShellWiring& wiring) {
  const auto& windows = app.context().windows;
  if (windows.empty()) return Error("the built-in configuration has no window definition");
  // Only the first definition is used; it is copied because its URL is replaced with the shell
  // page below.
  framework::WindowDefinition definition = windows.front();

  VM_TRY_ASSIGN(url::Url site_url, site_url_of(definition, wiring.production_origin));

  // UiState must be registered before interface_locale is read for the last site URL, otherwise
  // that call ends the process.
  load_ui_state(app);
  if (wiring.init_launcher_state) VM_TRY(wiring.init_launcher_state(app));
  VM_TRY_ASSIGN(url::Url last_site_url, section_url(site_url, "/", interface_locale(app)));
  VM_TRY_ASSIGN(url::Url shell_url, shell_document_url(app));

  app.manage<DesktopState>(std::make_shared<DesktopState>(site_url, shell_url, last_site_url));

  if (wiring.setup_social) VM_TRY(wiring.setup_social(app));

  if (wiring.start_deep_links) {
    for (const auto& link : wiring.start_deep_links(app)) {
      // Start links that fail to parse are skipped without an error.
      if (auto parsed = url::parse(link); parsed.ok()) route_app_link(app, *parsed, site_url);
    }
  }
  // Start links are routed before the listener is installed, and both happen before the webview
  // exists.
  VM_TRY(listen_deep_links(app, site_url));

  VM_TRY_ASSIGN(std::string bridge_call, page_bridge_call(page_bridge_script(), site_url));

  // The checked site URL stays in DesktopState and the handlers, while the webview itself opens
  // the embedded shell page.
  definition.url = framework::WebviewUrl::app(std::string(kShellPagePath));
  framework::WebviewWindowBuilder builder(app, definition);
  builder.initialization_script(std::move(bridge_call))
      .on_navigation(main_navigation_handler(app))
      .on_page_load(handle_main_page_load(app))
      .on_new_window(handle_main_new_window(app, site_url))
      .on_document_title_changed(handle_document_title(app));
  VM_TRY_ASSIGN(framework::Window window, builder.build());

  auto registered = std::make_shared<RegisteredMainWindow>(RegisteredMainWindow{window});
  // The window is registered before main_window looks it up; without that step the lookup fails
  // and the start ends.
  app.manage<RegisteredMainWindow>(registered);
  auto main = main_window(app);
  if (!main) return Error(framework::window_not_found_text(framework::kMainWindowLabel));

  framework::App handle = app;
  MainView target = *main;
  CloseNeighbours neighbours = wiring.close_neighbours;
  // The handlers capture copies of the App handle, the view and the close neighbours, so they
  // outlive this function's locals.
  VM_TRY(window.on_window_event([handle, target, neighbours](framework::Window, const framework::WindowEvent& event) {
    handle_main_window_event(handle, target, neighbours, event);
  }));

  // F11 and Escape are handled natively, whatever the page does with them.
  VM_TRY(window.on_key([handle, target](framework::Window, const framework::KeyEvent& key) {
    return on_accelerator_key(handle, target, key);
  }));
  VM_TRY(install_connection_recovery(app, window));
  VM_TRY(load_client_manifest(app, wiring.client_store));

  VM_TRY(window.show());
  VM_TRY(window.set_focus());
  return {};
}

void handle_second_instance(framework::App& app, const ShellWiring& wiring,
                            const std::vector<std::string>& args, const std::string& cwd) {
  (void)cwd;
  // A link in the arguments is routed before the window comes forward.
  if (wiring.hand_to_deep_links) wiring.hand_to_deep_links(app, args);
  if (auto window = main_window(app)) bring_forward(*window);
}

}  // namespace vessmark::desktop
