/*
 * Resolves the main window and checks callers. A command is admitted only from the webview
 * labelled main, and only once the set-up has registered the main window. Its calling document
 * must parse and be either a credential-free site page or the local shell document. Window lookups
 * prefer the registered window and otherwise fall back to the window labelled main.
 */
#include "main/guards.h"

namespace vessmark::desktop {

namespace {

std::optional<MainView> view_of(const RegisteredMainWindow& registered) {
  auto webview = registered.window.main_webview();
  // A window without a main webview yields no view.
  if (!webview.ok()) return std::nullopt;
  return MainView{registered.window, *webview, registered.focused};
}

}  // namespace

Result<MainView> require_main_view(const framework::Invoke& call) {
  // The label is checked first, so a call from another webview fails even before registration.
  if (call.webview_label() != framework::kMainWindowLabel) return Error(std::string(kRequiresMainViewText));
  auto registered = call.app().try_state<RegisteredMainWindow>();
  if (!registered) return Error(std::string(kMainWindowNotReadyText));
  // The handle is weak; a window that is gone fails on its first use.
  return MainView{registered->window, call.webview(), registered->focused};
}

std::optional<MainView> main_window(const framework::App& app) {
  if (auto registered = app.try_state<RegisteredMainWindow>()) return view_of(*registered);
  // Before registration the window and its main webview must both carry the main label.
  auto window = app.get_window(std::string(framework::kMainWindowLabel));
  if (!window) return std::nullopt;
  auto webview = window->main_webview();
  if (!webview.ok() || webview->label() != framework::kMainWindowLabel) return std::nullopt;
  // The flag is a fresh one that starts false and is not fed by focus events, so this view always
  // reads as unfocused.
  return MainView{*window, *webview, std::make_shared<std::atomic<bool>>(false)};
}

Result<void> authorize_desktop_command(const MainView& view, const DesktopState& state,
                                       const framework::CallingDocument& calling) {
  if (view.webview.label() != framework::kMainWindowLabel) return Error(std::string(kDocumentNotAllowedText));
  auto document = url::parse(calling.url);
  // A calling URL that does not parse is denied with the same text as a foreign document.
  if (!document.ok()) return Error(std::string(kDocumentNotAllowedText));
  if (same_origin_no_credentials(*document, state.site_url())) return {};
  // Accepts the local shell origin, which includes blob URLs made by local pages.
  if (is_shell_document(*document, state)) return {};
  return Error(std::string(kDocumentNotAllowedText));
}

}  // namespace vessmark::desktop
