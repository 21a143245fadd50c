#pragma once
// The navigation handler of the main webview and its two background actions.
#include <string>

#include "framework/app.h"
#include "url/url.h"

namespace vessmark::desktop {

// Event-loop thread: true lets the navigation proceed. Moving the main
// webview to the canonical site URL and opening outside run on short-lived
// threads that nobody waits for.
bool main_navigation_policy(const framework::App& app, const std::string& target);
framework::NavigationHandler main_navigation_handler(framework::App app);

void navigate_main_in_background(framework::App app, url::Url url);
void open_external_in_background(framework::App app, url::Url url);

}  // namespace vessmark::desktop
