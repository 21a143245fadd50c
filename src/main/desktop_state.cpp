#include "main/desktop_state.h"

namespace vessmark::desktop {

bool same_origin_no_credentials(const url::Url& url, const url::Url& reference) {
  if (!(url.origin() == reference.origin())) return false;
  return !url.has_credentials();
}

namespace {

// The scheme of the application's own pages when they are not served over
// http (the local origin is then "<scheme>://localhost").
constexpr std::string_view kLocalPageScheme = "vessmark";

bool is_local_page_document(const url::Url& url, const url::Url& shell_url) {
  return url.scheme() == shell_url.scheme() && url.hostname() == "localhost" &&
         shell_url.hostname() == "localhost" && !url.port_number().has_value() &&
         !url.has_credentials();
}

}  // namespace

bool same_local_origin(const url::Url& url, const url::Url& shell_url) {
  if (shell_url.scheme() != kLocalPageScheme) return same_origin_no_credentials(url, shell_url);
  if (is_local_page_document(url, shell_url)) return true;
  // A blob: URL belongs to the origin of the URL it wraps. The standard gives
  // a wrapped URL of a non-special scheme an opaque origin, so a blob made by
  // one of our own pages is matched through its inner URL here.
  if (url.scheme() == "blob") {
    auto inner = url::parse(url.pathname());
    return inner.ok() && is_local_page_document(*inner, shell_url);
  }
  return false;
}

bool is_shell_document(const url::Url& url, const DesktopState& state) {
  auto shell = state.shell_url();
  if (!shell) return false;
  return same_local_origin(url, *shell);
}

}  // namespace vessmark::desktop
