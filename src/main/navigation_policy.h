#pragma once
// What the main webview may show: the site, the local shell page, and for a
// limited time the outside sign-in and checkout pages that a site page opened.
// Everything else is denied; outside web, mail and chat addresses go to the
// system's default handler instead.
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/desktop_state.h"
#include "url/url.h"

namespace vessmark::desktop {

// A trusted return holds while the whole seconds elapsed since its start are
// at most this many.
inline constexpr long long TRUSTED_RETURN_MAX_SECS = 599;

struct TrustedSignInStart {
  std::string_view host;
  std::string_view path_prefix;
};

// The outside pages that start a sign-in or a payment and send the webview
// back to the site when done.
inline constexpr std::array<TrustedSignInStart, 5> TRUSTED_SIGN_IN_STARTS{{
    {"github.com", "/login/oauth/authorize"},
    {"discord.com", "/oauth2/authorize"},
    {"checkout.stripe.com", "/c/pay/"},
    {"www.paypal.com", "/checkoutnow"},
    {"www.sandbox.paypal.com", "/checkoutnow"},
}};

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// The address on the production site that a link to one of the site's public
// host names (the site host and its "www." form, over http or https, without
// an explicit port) stands for; none for anything else.
std::optional<url::Url> canonical_site_url(const url::Url& url, const url::Url& site_url);

bool is_trusted_sign_in_start(const url::Url& url);

bool is_trusted_return(const url::Url& url, const TrustedReturn& trusted,
                       std::chrono::steady_clock::time_point now);

// Whether the URL may be handed to the system's default handler.
bool is_allowed_external_url(const url::Url& url);

// What the policy does besides answering: each is started and not waited for.
struct NavigationActions {
  std::function<void(const std::string& request_id)> deliver_login_return;
  std::function<void(const url::Url& site_url)> queue_pending_navigation;
  std::function<void(const url::Url& url)> navigate_main_in_background;
  std::function<void(const url::Url& url)> open_external_in_background;
  // Links of the application's own scheme.
  std::function<std::optional<std::string>(const url::Url& url)> parse_login_return;
  std::function<std::optional<url::Url>(const url::Url& url, const url::Url& site_url)>
      deep_link_route_url;
};

// Whether `url` is the shell page itself (any query or fragment): the one
// document of the local origin that the main webview may show.
bool is_shell_page(const url::Url& url, const DesktopState& state);

// The navigation decision of the main webview: true lets the navigation go on.
bool decide_main_navigation(DesktopState& state, const url::Url& target,
                            const NavigationActions& actions, const MonotonicClock& clock);

// The same decision for a target given as text: one that does not parse as an
// absolute URL is denied.
bool decide_main_navigation_text(DesktopState& state, std::string_view target,
                                 const NavigationActions& actions, const MonotonicClock& clock);

}  // namespace vessmark::desktop
