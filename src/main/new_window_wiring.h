#pragma once
// New windows asked for by the main webview, the download windows it may
// get, and the command open_external.
#include <string>

#include "framework/app.h"
#include "main/command_row.h"
#include "url/url.h"

namespace vessmark::desktop {

framework::NewWindowHandler handle_main_new_window(framework::App app, url::Url site_url);

// The navigation handler of a download window.
framework::NavigationHandler popup_navigation_policy(framework::App app, url::Url site_url);

// Command: {url} -> null once the system's default handler took the address.
struct OpenExternalArgs {
  std::string url;
  static Result<OpenExternalArgs> decode(const CommandArgs& in);
};
Result<OrderedJson> open_external(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                  const OpenExternalArgs& args);

}  // namespace vessmark::desktop
