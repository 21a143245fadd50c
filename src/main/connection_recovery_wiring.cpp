/*
 * Connects the main webview's events and the retry_connection command to the connection recovery
 * rules, and installs serving of the site's client files from the store. The page-load handler
 * keeps the shell URL current, the navigation-completed handler decides for each completion
 * whether to send the webview to the offline page, and retry_connection sends it back to the last
 * site page or to a section. The client files are read from the manifest once and answered through
 * the framework's site-file hook.
 */
#include "main/connection_recovery_wiring.h"

#include <cstdio>

#include "config/built_in_config.h"
#include "main/client_files.h"
#include "main/command_answers.h"
#include "main/connection_recovery_rules.h"
#include "main/guards.h"
#include "main/ui_state_command.h"

namespace vessmark::desktop {

framework::PageLoadHandler handle_main_page_load(framework::App app) {
  return [app](framework::Webview webview, const framework::PageLoad& load) {
    // At the start of a main page load the launcher webview is hidden and window decorations are
    // restored; both the start and the finish of a load refresh the shell URL.
    if (load.kind == framework::PageLoadKind::Started) {
      if (auto launcher = app.get_webview(std::string(config::LAUNCHER_VIEW_LABEL))) (void)launcher->hide();
      if (auto window = webview.window(); window.ok()) (void)window->set_decorations(true);
    }
    auto url = url::parse(load.url);
    if (url.ok()) note_shell_page_load(*url, app.state<DesktopState>());
  };
}

framework::TitleHandler handle_document_title(framework::App app) {
  (void)app;
  // The window title follows each document title the main webview reports; a webview without a
  // window is ignored.
  return [](framework::Webview webview, const std::string& title) {
    if (auto window = webview.window(); window.ok()) (void)window->set_title(title);
  };
}

void show_offline_page(const framework::App& app, const framework::Webview& webview) {
  auto offline = offline_page_url(app.state<DesktopState>());
  if (offline) (void)webview.navigate(offline->href());
}

Result<void> install_connection_recovery(framework::App& app, const framework::Window& window) {
  auto webview = window.main_webview();
  // Without a main webview there is nothing to watch and set-up still succeeds; a failed
  // registration below is only logged, so this function returns success in both cases.
  if (!webview.ok()) return {};
  framework::App handle = app;
  auto added = webview->on_navigation_completed(
      [handle](framework::Webview view, const framework::NavigationCompletion& completion) {
        (void)view.eval(std::string(kNavigationCompleteScript));
        auto parsed_or_none = [](const std::string& text) -> std::optional<url::Url> {
          auto parsed = url::parse(text);
          if (!parsed.ok()) return std::nullopt;
          return std::move(parsed).value();
        };
        std::optional<url::Url> replaced;
        // The replaced document is read at completion time; an unreadable or unparsable URL leaves
        // it none.
        if (auto text = view.url(); text.ok()) replaced = parsed_or_none(*text);
        CompletedNavigation done{completion.success, completion.web_error_status,
                                 completion.http_response_received, completion.became_download,
                                 parsed_or_none(completion.url)};
        if (completion_brings_offline(done, replaced, handle.state<DesktopState>())) {
          show_offline_page(handle, view);
        }
      });
  if (!added.ok()) {
    std::fprintf(stderr, "%s%s\n", std::string(kRecoveryFailedText).c_str(), added.error().message().c_str());
  }
  return {};
}

Result<RetryConnectionArgs> RetryConnectionArgs::decode(const CommandArgs& in) {
  VM_TRY_ASSIGN(std::optional<std::string> section, in.optional<std::string>("section"));
  return RetryConnectionArgs{std::move(section)};
}

Result<OrderedJson> retry_connection(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                     const RetryConnectionArgs& args) {
  const auto& state = shell.desktop;
  VM_TRY_ASSIGN(std::string current, shell.view.webview.url());
  // Only a site page is remembered as the last site URL, so retrying from the offline shell page
  // keeps the earlier site page.
  if (auto parsed = url::parse(current); parsed.ok() && same_origin_no_credentials(*parsed, state->site_url())) {
    state->set_last_site_url(*parsed);
  }
  url::Url target = state->last_site_url();
  if (args.section) {
    // A section, when given, overrides the last site page; an error from section_url is answered
    // to the page.
    VM_TRY_ASSIGN(target, section_url(state->site_url(), *args.section, interface_locale(call.app())));
  }
  VM_TRY(shell.view.webview.navigate(target.href()));
  return OrderedJson(nullptr);
}

Result<void> load_client_manifest(framework::App& app, const ClientFileStore& store) {
  url::Url site_url = app.state<DesktopState>().site_url();
  if (!store.lookup) return {};
  auto manifest = store.lookup(kClientManifestKey);
  if (!manifest) return {};
  std::string text(manifest->bytes.begin(), manifest->bytes.end());
  // Only files the store holds are taken from it; the rest of the listed
  // paths stay on the network like any other request.
  ClientFileSet files = stored_client_files(client_files_from_manifest(text), store);
  if (files.empty()) return {};
  framework::SiteFiles served;
  served.origin = site_url.origin().ascii_serialization();
  // paths is copied here, before files is moved into the answer's capture on the next line.
  served.paths = files;
  served.answer = [site_url, files = std::move(files), lookup = store.lookup](
                      const framework::SiteFileRequest& request) -> std::optional<framework::LocalResponse> {
    auto answer = serve_client_request(request.method, request.url, site_url, files, lookup);
    if (!answer) return std::nullopt;
    framework::LocalResponse response;
    response.status = answer->status;
    response.headers = client_response_header_fields(answer->mime_type);
    response.body = std::move(answer->body);
    return response;
  };
  app.serve_site_files(std::move(served));
  return {};
}

}  // namespace vessmark::desktop
