#pragma once
// The content security policy of the application's local pages (the shell
// page and the launcher page) and the per-page policy built from it when a
// page is served: the store's script hashes join script-src, and every nonce
// placeholder in the page becomes a fresh random nonce.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "config/embedded_assets.h"

namespace vessmark::config {

// connect-src names the two sources of the command channel on this platform:
// the channel's own scheme and the local origin on which pages reach it.
inline constexpr std::string_view LOCAL_PAGE_CSP =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self' vessmark: vessmark://localhost; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

// Texts a page may carry where a script or style nonce belongs; each
// occurrence is replaced by its own number when the page is served.
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__VESSMARK_SCRIPT_NONCE__";
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__VESSMARK_STYLE_NONCE__";

using NonceSource = std::function<std::uint64_t()>;

// Random unsigned 64-bit numbers from the system's random generator.
NonceSource system_nonce_source();

struct PagePolicy {
  std::string policy;  // the Content-Security-Policy header value
  // When the page has placeholders, its text with each one replaced; empty
  // otherwise, the stored bytes being the page as served.
  std::string page;
  bool page_changed = false;  // whether the page has placeholders (and `page` is set)
};

// Builds the policy of one HTML page from the configured policy and the
// page's hash sources (EmbeddedAssetTable::policy_hashes). A page with
// placeholders is read as UTF-8 with invalid sequences replaced.
PagePolicy build_page_policy(std::string_view configured_policy, std::span<const PolicyHash> hashes,
                             std::span<const std::uint8_t> page_bytes, const NonceSource& nonces);

}  // namespace vessmark::config
