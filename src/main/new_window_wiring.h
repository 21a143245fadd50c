#pragma once
// New windows asked for by the main webview, the download windows it may
// get, and the command open_external.
#include "framework/app.h"
#include "url/url.h"

namespace vessmark::desktop {

framework::NewWindowHandler handle_main_new_window(framework::App app, url::Url site_url);

// The navigation handler of a download window.
framework::NavigationHandler popup_navigation_policy(framework::App app, url::Url site_url);

// Command: {url} -> null once the system's default handler took the address.
void open_external(framework::Invoke call);

}  // namespace vessmark::desktop
