#pragma once
// Reading the embedded store by request path: the one lookup behind both the
// local origin (vessmark://localhost) and native reads (`asset_resolver_get`).
//
// Serving API for hosts of the local pages (the webview backends and the page
// test server):
//
//   LocalAssetResponse r = vessmark::config::serve_local_request("/index.html?state=offline");
//   // r.status: 200, or 500 when nothing at all matched
//   // r.headers: {"Content-Type", ...} and, for an HTML page,
//   //            {"Content-Security-Policy", ...}
//   // r.body: the file's bytes, decompressed
//
// Lookup rules: one trailing "/" is dropped, the path is percent-decoded
// (invalid UTF-8 replaced), the empty path means "index.html", one leading "/"
// is dropped, the rest is split at "/" and "\" with empty and "." components
// removed. Then the key itself, key + ".html", key + "/index.html" and
// "/index.html" are tried in turn, each built only when the one before it
// missed; a record that does not decompress counts as absent. A page (found key ending in ".html") gets its policy; the MIME
// type comes from the bytes and the decoded path (config/mime.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/content_security_policy.h"
#include "config/embedded_assets.h"

namespace vessmark::config {

// The store key a request path names before any fallback ("/launcher/app.js").
std::string asset_key_for_path(std::string_view path);

struct ResolvedAsset {
  std::string_view key;  // the key that was found, the store record's own
  ByteBuffer bytes;
  std::string_view mime_type;  // static text
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// The lookup with its fallbacks; fails with "asset not found: {path}" when not
// even "/index.html" is in the store.
Result<ResolvedAsset> lookup_asset(const EmbeddedAssetTable& store, std::string_view path,
                                   std::string_view configured_policy = LOCAL_PAGE_CSP,
                                   const NonceSource& nonces = system_nonce_source());

// The same lookup for native code; none when it fails.
std::optional<ResolvedAsset> asset_resolver_get(const EmbeddedAssetTable& store, std::string_view path,
                                                std::string_view configured_policy = LOCAL_PAGE_CSP);

struct LocalAssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  ByteBuffer body;

  // The value of a header by its exact name, or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The path part of a request: a full URL ("vessmark://localhost/a?b") loses
// its scheme and authority; then everything from the first "?" or "#" is cut.
std::string_view request_path(std::string_view request_target);

// Answers one request of the local origin from `store`.
LocalAssetResponse serve_local_request(const EmbeddedAssetTable& store, std::string_view request_target,
                                       std::string_view configured_policy = LOCAL_PAGE_CSP,
                                       const NonceSource& nonces = system_nonce_source());

// Answers one request of the local origin from the store built into this
// program, with the built-in page policy.
LocalAssetResponse serve_local_request(std::string_view request_target);

}  // namespace vessmark::config
