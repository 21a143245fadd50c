#pragma once
// Who may drive the shell: the main window as registered by the set-up, the
// view a command came from, and the document it shows.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "framework/app.h"
#include "main/desktop_state.h"

namespace vessmark::desktop {

// The main window as the set-up registered it. It also carries whether the
// window has the input focus, as its focus events last reported it.
struct RegisteredMainWindow {
  framework::Window window;
  std::shared_ptr<std::atomic<bool>> focused = std::make_shared<std::atomic<bool>>(false);
};

// The main window with its webview and focus flag: the view a command came
// from (only ever the registered main window), or the main window as found.
struct MainView {
  framework::Window window;
  framework::Webview webview;
  std::shared_ptr<std::atomic<bool>> focused;
};

// The calling webview must be the one labelled "main" and the main window
// must be registered.
Result<MainView> require_main_view(const framework::Invoke& call);

// The registered main window, else the webview window labelled "main".
std::optional<MainView> main_window(const framework::App& app);

// The calling document, as the framework took it from the view when the call
// was admitted, must be a site page or the local shell document.
Result<void> authorize_desktop_command(const MainView& view, const DesktopState& state,
                                       const framework::CallingDocument& document);

}  // namespace vessmark::desktop
