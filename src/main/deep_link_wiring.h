#pragma once
// Links of the application's scheme on the running application: the pending
// site page that the site takes, and the sign-in return handed to it at once.
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "main/command_row.h"
#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// Stores the site URL as the pending navigation, brings the main window
// forward and tells a site page that something is waiting.
void queue_pending_navigation(framework::App& app, const url::Url& site_url);

// Hands the request id to the site page shown in the main window; dropped
// when no site page is shown.
void deliver_login_return(framework::App& app, const std::string& request_id);

// Routes one link: a sign-in return is delivered, a route link queued, the
// rest ignored.
void route_app_link(framework::App& app, const url::Url& link, const url::Url& site_url);

// A payload of "deep-link://new-url": a JSON array of URL texts. One element
// that is not a URL makes the whole payload ignored.
void handle_deep_link_event(framework::App& app, const url::Url& site_url, const OrderedJson& payload);

Result<void> listen_deep_links(framework::App& app, const url::Url& site_url);

// Command: the pending URL as text for a site page (and it is taken), else null.
Result<OrderedJson> take_pending_navigation(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                            const NoArgs& args);

}  // namespace vessmark::desktop
