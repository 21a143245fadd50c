#pragma once
// The site's static client files carried in the embedded store and answered
// from it when the site page asks for them under "/_next/static/".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kClientManifestKey = "client/manifest.json";
inline constexpr std::string_view kClientStaticPrefix = "/_next/static/";
inline constexpr std::string_view kClientAssetsFailedText = "Could not install bundled interface assets: ";

using ClientFileSet = std::unordered_set<std::string>;

// The keys of the manifest's "files" object; empty when the bytes are not a
// JSON object with such a member.
ClientFileSet client_files_from_manifest(std::string_view manifest);

// "client" + the path, for a listed file under "/_next/static/" on the site
// origin without credentials, fragment or ".map" ending; else none.
std::optional<std::string> client_asset_key(const url::Url& request, const url::Url& site_url,
                                            const ClientFileSet& files);

// "{origin}/_next/static/*"
std::string client_request_filter(const url::Url& site_url);

// The three headers of a served file, as name and value.
std::vector<std::pair<std::string, std::string>> client_response_header_fields(std::string_view mime_type);
// The same as header lines, each ended by "\r\n".
std::string client_response_headers(std::string_view mime_type);

// A file found in the store under exactly the key asked for.
struct StoredFile {
  ByteBuffer bytes;
  std::string mime_type;
};
// Must answer none unless the store holds that exact key.
using StoreLookup = std::function<std::optional<StoredFile>(std::string_view key)>;

// Exact-key access to the client's files in the store ("client/manifest.json",
// "client/_next/static/..."); never a fallback page.
struct ClientFileStore {
  // Whether the store holds the key, without reading the file.
  std::function<bool(std::string_view key)> holds;
  StoreLookup lookup;
};

// The listed paths whose file the store holds under their asset key.
ClientFileSet stored_client_files(const ClientFileSet& listed, const ClientFileStore& store);

struct ClientResponse {
  int status = 200;
  std::string reason = "OK";
  std::string mime_type;
  std::string headers;
  ByteBuffer body;
};

// The answer to one request, or none to leave it to the network.
std::optional<ClientResponse> serve_client_request(std::string_view method, std::string_view uri,
                                                   const url::Url& site_url, const ClientFileSet& files,
                                                   const StoreLookup& lookup);

}  // namespace vessmark::desktop
