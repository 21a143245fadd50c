#include "config/asset_lookup.h"

#include <algorithm>

#include "config/mime.h"
#include "config/text.h"

namespace vessmark::config {
namespace {

constexpr std::string_view kNotFound = "asset not found: ";

ByteBuffer to_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Steps 1 and 2 of the lookup: the path the MIME choice and the key start
// from. An ASCII path without escapes is its own decoded form (then the view
// is into `path`, else into `storage`).
std::string_view decoded_path(std::string_view path, std::string& storage) {
  if (path.ends_with('/')) path.remove_suffix(1);
  if (std::any_of(path.begin(), path.end(), [](char c) { return c == '%' || static_cast<unsigned char>(c) >= 0x80; })) {
    storage = percent_decode_lossy(path);
    return storage;
  }
  return path;
}

// Whether a decoded path is a key as it is: one leading "/", then components
// that are neither empty nor "." and hold no "\".
bool is_key_as_it_is(std::string_view decoded) {
  const std::size_t n = decoded.size();
  if (n < 2 || decoded[0] != '/') return false;
  // A "/" ends the component before it: "//" leaves it empty, "/./" makes it
  // ".". (Where decoded[i - 1] is ".", i is at least 2.)
  for (std::size_t i = 1; i < n; ++i) {
    const char c = decoded[i];
    if (c == '\\') return false;
    if (c == '/' && (decoded[i - 1] == '/' || (decoded[i - 1] == '.' && decoded[i - 2] == '/'))) return false;
  }
  return decoded[n - 1] != '/' && !(decoded[n - 1] == '.' && decoded[n - 2] == '/');
}

// The key a decoded path names: the path itself where it is one, else the
// key built into `storage`.
std::string_view key_from_decoded(std::string_view decoded, std::string& storage) {
  if (is_key_as_it_is(decoded)) return decoded;
  std::string_view rest = decoded;
  if (rest.empty()) rest = "index.html";
  else if (rest.front() == '/') rest.remove_prefix(1);
  std::string& key = storage;
  key.clear();
  for (std::string_view component : split_any(rest, "/\\")) {
    if (component.empty() || component == ".") continue;
    key += '/';
    key += component;
  }
  if (key.empty()) key = "/";
  return key;
}

}  // namespace

std::string asset_key_for_path(std::string_view path) {
  std::string decoded_storage, key_storage;
  return std::string(key_from_decoded(decoded_path(path, decoded_storage), key_storage));
}

Result<ResolvedAsset> lookup_asset(const EmbeddedAssetTable& store, std::string_view path,
                                   std::string_view configured_policy, const NonceSource& nonces) {
  std::string decoded_storage, key_storage;
  const std::string_view decoded = decoded_path(path, decoded_storage);
  const std::string_view key = key_from_decoded(decoded, key_storage);
  // The record found and its bytes; a record that does not decode counts as
  // absent.
  const AssetRecord* record = nullptr;
  std::optional<ByteBuffer> bytes;
  const auto found = [&](std::string_view candidate) {
    record = store.find(candidate);
    if (record != nullptr) bytes = decode_record(*record);
    return bytes.has_value();
  };
  if (!found(key)) {
    std::string candidate;
    for (std::string_view fallback : {".html", "/index.html"}) {
      candidate.assign(key).append(fallback);
      if (found(candidate)) break;
    }
    if (!bytes) found("/index.html");
  }
  if (!bytes) return make_error(std::string(kNotFound) + std::string(path));
  ResolvedAsset asset;
  asset.key = record->key;
  asset.bytes = std::move(*bytes);
  if (asset.key.ends_with(".html")) {
    std::vector<PolicyHash> hashes = store.policy_hashes(asset.key);
    PagePolicy policy = build_page_policy(configured_policy, hashes, asset.bytes, nonces);
    if (policy.page_changed) asset.bytes = to_bytes(policy.page);
    asset.content_security_policy = std::move(policy.policy);
  }
  asset.mime_type = mime_type_for(asset.bytes, decoded);
  return asset;
}

std::optional<ResolvedAsset> asset_resolver_get(const EmbeddedAssetTable& store, std::string_view path,
                                                std::string_view configured_policy) {
  Result<ResolvedAsset> found = lookup_asset(store, path, configured_policy);
  if (!found) return std::nullopt;
  return std::move(found).value();
}

std::optional<std::string_view> LocalAssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return std::nullopt;
}

std::string_view request_path(std::string_view target) {
  if (std::size_t scheme_end = target.find("://"); scheme_end != std::string_view::npos &&
                                                   target.find_first_of("/?#") > scheme_end) {
    std::string_view after = target.substr(scheme_end + 3);
    std::size_t path_start = after.find_first_of("/?#");
    target = path_start == std::string_view::npos ? std::string_view{} : after.substr(path_start);
  }
  return target.substr(0, target.find_first_of("?#"));
}

LocalAssetResponse serve_local_request(const EmbeddedAssetTable& store, std::string_view request_target,
                                       std::string_view configured_policy, const NonceSource& nonces) {
  LocalAssetResponse response;
  Result<ResolvedAsset> found = lookup_asset(store, request_path(request_target), configured_policy, nonces);
  if (!found) {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = to_bytes(found.error().message());
    return response;
  }
  ResolvedAsset asset = std::move(found).value();
  response.headers.emplace_back("Content-Type", asset.mime_type);
  if (asset.content_security_policy)
    response.headers.emplace_back("Content-Security-Policy", std::move(*asset.content_security_policy));
  response.body = std::move(asset.bytes);
  return response;
}

LocalAssetResponse serve_local_request(std::string_view request_target) {
  return serve_local_request(bundled_assets(), request_target);
}

}  // namespace vessmark::config
