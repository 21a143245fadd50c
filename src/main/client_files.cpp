/*
 * Serves the client's static files from a local store in place of the site. The keys of a
 * manifest's "files" object form the set of servable paths, and stored_client_files can narrow
 * that set to the paths the store holds. client_asset_key admits only a request that passes every
 * check, and serve_client_request then looks up the stored bytes and answers with long-lived
 * immutable caching headers.
 */
#include "main/client_files.h"

#include "base/json.h"
#include "main/desktop_state.h"

namespace vessmark::desktop {

ClientFileSet client_files_from_manifest(std::string_view manifest) {
  ClientFileSet files;
  // Duplicate keys are accepted; the set keeps a single copy of each path.
  auto value = json::parse<Json>(manifest, json::ParseOptions{.allow_duplicate_keys = true});
  // A manifest that is unreadable or lacks an object yields an empty set, and client_asset_key
  // then refuses every request.
  if (!value.ok() || !value->is_object()) return files;
  auto it = value->find("files");
  if (it == value->end() || !it->is_object()) return files;
  for (auto entry = it->begin(); entry != it->end(); ++entry) files.insert(entry.key());
  return files;
}

ClientFileSet stored_client_files(const ClientFileSet& listed, const ClientFileStore& store) {
  ClientFileSet held;
  for (const std::string& path : listed) {
    // With no holds callback, every listed path counts as held; store keys are the path prefixed
    // with "client", e.g. "/a.js" becomes "client/a.js".
    if (!store.holds || store.holds("client" + path)) held.insert(path);
  }
  return held;
}

std::optional<std::string> client_asset_key(const url::Url& request, const url::Url& site_url,
                                            const ClientFileSet& files) {
  // The request must be same-origin with the site, without credentials, and carry no fragment.
  if (!same_origin_no_credentials(request, site_url)) return std::nullopt;
  if (request.fragment()) return std::nullopt;
  std::string path = request.pathname();
  if (path.size() <= 13 || !path.starts_with(kClientStaticPrefix)) return std::nullopt;
  if (files.empty() || !files.contains(path)) return std::nullopt;
  // Source maps are never served, even when the manifest lists them.
  if (path.ends_with(".map")) return std::nullopt;
  return "client" + path;
}

std::string client_request_filter(const url::Url& site_url) {
  // The filter is the site's origin and the static prefix followed by a "*" wildcard.
  return site_url.origin().ascii_serialization() + std::string(kClientStaticPrefix) + "*";
}

std::vector<std::pair<std::string, std::string>> client_response_header_fields(std::string_view mime_type) {
  return {{"Content-Type", std::string(mime_type)},
          {"Cache-Control", "public, max-age=31536000, immutable"},
          {"X-Content-Type-Options", "nosniff"}};
}

std::string client_response_headers(std::string_view mime_type) {
  std::string text;
  // Each header line, the last one included, ends in CR LF.
  for (const auto& [name, value] : client_response_header_fields(mime_type)) text += name + ": " + value + "\r\n";
  return text;
}

std::optional<ClientResponse> serve_client_request(std::string_view method, std::string_view uri,
                                                   const url::Url& site_url, const ClientFileSet& files,
                                                   const StoreLookup& lookup) {
  // Any method other than GET, an unparsable URI, a refused path or a missing stored file all
  // yield no response.
  if (method != "GET") return std::nullopt;
  auto request = url::parse(uri);
  if (!request.ok()) return std::nullopt;
  auto key = client_asset_key(*request, site_url, files);
  if (!key) return std::nullopt;
  auto file = lookup(*key);
  if (!file) return std::nullopt;
  ClientResponse response;
  response.mime_type = file->mime_type;
  response.headers = client_response_headers(file->mime_type);
  // The body takes the looked-up bytes by move.
  response.body = std::move(file->bytes);
  return response;
}

}  // namespace vessmark::desktop
