/*
 * Connects the window rules to the framework: the main webview's new-window handler, the download
 * windows' navigation handler, and the open_external command. Each handler parses the requested
 * text, answers deny or false when parsing fails, and then acts on the rule's decision. The main
 * handler creates a window only for a download window. Queued site pages and external addresses
 * are handled as side effects, and the request is still denied. Download windows take their
 * numbers from one process-wide counter.
 */
#include "main/new_window_wiring.h"

#include <cstdio>

#include "main/command_answers.h"
#include "main/deep_link_wiring.h"
#include "main/guards.h"
#include "main/new_window_rules.h"

namespace vessmark::desktop {

namespace {

// A function-local static gives every handler copy the same counter, built on first use.
DownloadWindowCounter& download_windows() {
  static DownloadWindowCounter counter;
  return counter;
}

framework::NewWindowResponse open_download_window(framework::App& app, const url::Url& site_url,
                                                  const framework::NewWindowRequest& request) {
  // The number is taken before the build, so a failed build still uses it up; the next window gets
  // the following label.
  std::string label = download_window_label(download_windows().next());
  framework::WebviewWindowBuilder builder(app, label, framework::WebviewUrl::external(std::string(kBlankPage)));
  builder.title(std::string(kDownloadWindowTitle))
      .opener(request)
      // Its pages call no command: no channel at all.
      .without_bridge()
      .on_navigation(popup_navigation_policy(app, site_url))
      // A download window opens no further windows of its own.
      .on_new_window([](const framework::NewWindowRequest&) { return framework::NewWindowResponse::deny(); });
  auto window = builder.build();
  if (!window.ok()) {
    std::fprintf(stderr, "%s%s\n", std::string(kDownloadWindowFailedText).c_str(),
                 window.error().message().c_str());
    // A failed build is reported on stderr and the request is denied, so the page gets no window.
    return framework::NewWindowResponse::deny();
  }
  return framework::NewWindowResponse::create(*window);
}

}  // namespace

framework::NewWindowHandler handle_main_new_window(framework::App app, url::Url site_url) {
  return [app, site_url](const framework::NewWindowRequest& request) mutable {
    auto target = url::parse(request.url);
    if (!target.ok()) return framework::NewWindowResponse::deny();
    NewWindowDecision decision = decide_new_window(*target, site_url);
    switch (decision.action) {
      case NewWindowAction::queue_site_page:
        queue_pending_navigation(app, *decision.url);
        break;
      case NewWindowAction::download_window:
        // Only this branch answers with a created window; every other action falls through to
        // deny.
        return open_download_window(app, site_url, request);
      // The address goes to the system's default handler, whose outcome is ignored.
      case NewWindowAction::open_outside:
        (void)app.open_url(decision.url->href());
        break;
      case NewWindowAction::refuse:
        break;
    }
    return framework::NewWindowResponse::deny();
  };
}

framework::NavigationHandler popup_navigation_policy(framework::App app, url::Url site_url) {
  return [app, site_url](const std::string& text) {
    auto target = url::parse(text);
    if (!target.ok()) return false;
    switch (decide_popup_navigation(*target, site_url)) {
      case PopupNavigation::allow:
        return true;
      // An allowed external address goes to the system handler, and the in-window navigation is
      // cancelled.
      case PopupNavigation::open_outside:
        (void)app.open_url(target->href());
        return false;
      case PopupNavigation::deny:
        return false;
    }
    return false;
  };
}

Result<OpenExternalArgs> OpenExternalArgs::decode(const CommandArgs& in) {
  VM_TRY_ASSIGN(std::string url, in.required<std::string>("url"));
  return OpenExternalArgs{std::move(url)};
}

Result<OrderedJson> open_external(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                  const OpenExternalArgs& args) {
  // A refusal from open_external_target becomes the command's error text; a successful hand-over
  // answers null.
  VM_TRY_ASSIGN(url::Url target, open_external_target(args.url, shell.desktop->site_url()));
  VM_TRY(call.app().open_url(target.href()));
  return OrderedJson(nullptr);
}

}  // namespace vessmark::desktop
