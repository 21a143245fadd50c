/*
 * Decides what the main webview may show as an ordered chain. Site pages are allowed and end any
 * sign-in detour, and the shell page is allowed. Sign-in returns and route links of the
 * application's scheme are handed off and denied. Links to the site's public host names are
 * redirected to the canonical URL. Only then is the trusted sign-in state consulted under its
 * lock. There, a trusted start records its host and time, a later page on that host passes for a
 * limited time, and allowed outside schemes are opened externally. Everything else is denied.
 */
#include "main/navigation_policy.h"

namespace vessmark::desktop {

namespace {

bool has_credentials(const url::Url& url) { return url.has_credentials(); }

}  // namespace

std::optional<url::Url> canonical_site_url(const url::Url& url, const url::Url& site_url) {
  if (has_credentials(url)) return std::nullopt;
  if (same_origin_no_credentials(url, site_url)) return url;
  if (url.scheme() != "http" && url.scheme() != "https") return std::nullopt;
  // The parser drops a default port written out, so any port left is a real one.
  if (url.port_number().has_value()) return std::nullopt;
  const std::string& site_host = site_url.hostname();
  if (url.hostname() != site_host && url.hostname() != "www." + site_host) return std::nullopt;

  // Scheme, host and port come from the site; path, query and fragment come from the link.
  url::Url result = site_url;
  result.set_pathname(url.pathname());
  if (auto query = url.query()) {
    // query() comes without its "?", so one is added back; an empty search clears any query the
    // site URL had.
    result.set_search("?" + *query);
  } else {
    result.set_search("");
  }
  if (auto fragment = url.fragment()) {
    result.set_hash("#" + *fragment);
  } else {
    result.set_hash("");
  }
  return result;
}

bool is_trusted_sign_in_start(const url::Url& url) {
  if (url.scheme() != "https" || has_credentials(url)) return false;
  const std::string& host = url.hostname();
  if (host.empty()) return false;
  const std::string& path = url.pathname();
  for (const auto& start : TRUSTED_SIGN_IN_STARTS) {
    // Only the first entry with this host counts; a wrong path there is refused rather than tried
    // against later entries.
    if (host == start.host) return std::string_view(path).starts_with(start.path_prefix);
  }
  return false;
}

bool is_trusted_return(const url::Url& url, const TrustedReturn& trusted,
                       std::chrono::steady_clock::time_point now) {
  if (url.scheme() != "https") return false;
  const std::string& host = url.hostname();
  if (host.empty() || host != trusted.host) return false;
  // A clock reading before the start counts as no time elapsed.
  auto elapsed = now > trusted.since ? now - trusted.since : std::chrono::steady_clock::duration::zero();
  // Truncation means 599.9 seconds counts as 599 and passes, while 600 seconds fails.
  auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  if (whole_seconds > TRUSTED_RETURN_MAX_SECS) return false;
  return !has_credentials(url);
}

bool is_allowed_external_url(const url::Url& url) {
  const std::string& scheme = url.scheme();
  // Only these four schemes go outside, and only without a user name or password.
  bool known = scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "discord";
  return known && !has_credentials(url);
}

bool is_shell_page(const url::Url& url, const DesktopState& state) {
  auto shell = state.shell_url();
  // Blob URLs are excluded here even though the local origin check accepts those made by local
  // pages.
  if (!shell || url.scheme() == "blob" || !is_shell_document(url, state)) return false;
  // Only the path must match; the query and fragment may differ.
  return url.pathname() == shell->pathname();
}

bool decide_main_navigation(DesktopState& state, const url::Url& target,
                            const NavigationActions& actions, const MonotonicClock& clock) {
  const url::Url& site_url = state.site_url();

  // A site page: remember it and end any sign-in detour.
  if (same_origin_no_credentials(target, site_url)) {
    // The page is remembered and the detour cleared before the navigation is allowed.
    state.set_last_site_url(target);
    state.clear_trusted_return();
    return true;
  }
  // Of the local origin only the shell page itself: the launcher page, the
  // client's files or any other local file are no page of the main window.
  if (is_shell_page(target, state)) return true;

  // Sign-in returns are checked before routes, so a link that parses as both is only delivered.
  if (actions.parse_login_return) {
    if (auto request_id = actions.parse_login_return(target)) {
      if (actions.deliver_login_return) actions.deliver_login_return(*request_id);
      return false;
    }
  }
  if (actions.deep_link_route_url) {
    if (auto routed = actions.deep_link_route_url(target, site_url)) {
      if (actions.queue_pending_navigation) actions.queue_pending_navigation(*routed);
      return false;
    }
  }
  // The current navigation is denied; the background move to the canonical URL then passes as a
  // site page.
  if (auto canonical = canonical_site_url(target, site_url)) {
    if (actions.navigate_main_in_background) actions.navigate_main_in_background(*canonical);
    return false;
  }

  // The whole check-and-set runs under the trusted-return lock, so concurrent decisions cannot
  // interleave.
  return state.with_trusted_return([&](std::optional<TrustedReturn>& trusted) {
    if (is_trusted_sign_in_start(target)) {
      // A new start replaces any earlier trusted host and resets its time.
      trusted = TrustedReturn{target.hostname(), clock()};
      return true;
    }
    if (trusted && is_trusted_return(target, *trusted, clock())) return true;
    if (is_allowed_external_url(target)) {
      // Opening outside still denies the navigation in the main webview.
      if (actions.open_external_in_background) actions.open_external_in_background(target);
    }
    return false;
  });
}

bool decide_main_navigation_text(DesktopState& state, std::string_view target,
                                 const NavigationActions& actions, const MonotonicClock& clock) {
  auto parsed = url::parse(target);
  // A target that does not parse is denied without running any action.
  if (!parsed.ok()) return false;
  return decide_main_navigation(state, *parsed, actions, clock);
}

}  // namespace vessmark::desktop
