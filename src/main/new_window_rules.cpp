/*
 * Turns a target URL into a decision for three callers: the main webview's new-window requests,
 * navigations inside download windows, and the open_external command. Each caller tests in a fixed
 * order: site pages first, then about:blank and blob addresses, then external addresses that
 * is_allowed_external_url admits. Anything left is refused. A download window's label joins a
 * fixed prefix with a counter number.
 */
#include "main/new_window_rules.h"

#include "main/deep_link_rules.h"
#include "main/desktop_state.h"
#include "main/navigation_policy.h"

namespace vessmark::desktop {

namespace {

constexpr std::string_view kDesktopSignInPrefix = "/login/desktop/";

bool is_blank_or_blob(const url::Url& url) { return url.href() == kBlankPage || url.scheme() == "blob"; }

}  // namespace

// A target that maps to a site page directly or through a deep-link route is queued before the
// blank and external tests run. The default decision is refuse with no url.
NewWindowDecision decide_new_window(const url::Url& target, const url::Url& site_url) {
  if (auto site_page = canonical_site_url(target, site_url)) {
    return {NewWindowAction::queue_site_page, std::move(site_page)};
  }
  if (auto routed = deep_link_route_url(target, site_url)) {
    return {NewWindowAction::queue_site_page, std::move(routed)};
  }
  if (is_blank_or_blob(target)) return {NewWindowAction::download_window, std::nullopt};
  if (is_allowed_external_url(target)) return {NewWindowAction::open_outside, target};
  return {};
}

PopupNavigation decide_popup_navigation(const url::Url& target, const url::Url& site_url) {
  if (is_blank_or_blob(target)) return PopupNavigation::allow;
  if (same_origin_no_credentials(target, site_url)) return PopupNavigation::allow;
  if (is_allowed_external_url(target)) return PopupNavigation::open_outside;
  return PopupNavigation::deny;
}

Result<url::Url> open_external_target(std::string_view text, const url::Url& site_url) {
  auto parsed = url::parse(text);
  if (!parsed.ok()) return Error(std::string(kInvalidUrlText));
  if (!is_allowed_external_url(*parsed)) return Error(std::string(kSchemeNotAllowedText));
  auto site_page = canonical_site_url(*parsed, site_url);
  // An address that is not a site page goes out exactly as parsed.
  if (!site_page) return std::move(parsed).value();
  const std::string full_path = site_page->pathname();
  std::string_view path = full_path;
  while (path.starts_with("/en")) path.remove_prefix(3);
  // Leading "/en" runs were stripped above, so "/en/login/desktop/abc" passes as
  // "/login/desktop/abc". Any other site page is refused and must be navigated to inside the
  // application.
  if (!path.starts_with(kDesktopSignInPrefix)) return Error(std::string(kSiteLinksInternalText));
  // The sign-in link carries a request id: it leaves the application only in
  // its form on the production origin, never over plain http.
  return std::move(*site_page);
}

std::string download_window_label(std::uint64_t number) {
  return std::string(kDownloadWindowPrefix) + std::to_string(number);
}

}  // namespace vessmark::desktop
