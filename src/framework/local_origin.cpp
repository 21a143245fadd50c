/*
 * Serves the application's own pages to a webview. A URL is checked against the local origin,
 * mapped to an asset path, and answered from the asset provider with content and origin headers. A
 * standard padded base64 decoder sits alongside.
 */
#include "framework/local_origin.h"

#include "url/url.h"

namespace vessmark::framework {

bool is_local_origin_url(std::string_view origin, std::string_view url) {
  if (!is_valid_url(url)) return false;
  if (url.substr(0, 5) == "blob:") url.remove_prefix(5);
  if (url.substr(0, origin.size()) != origin) return false;
  std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

LocalResponse serve_local_request(std::string_view origin, const AssetProvider* assets,
                                  std::string_view url) {
  LocalResponse response;
  auto text_response = [&](int status, std::string text) {
    response.status = status;
    response.headers = {{"Content-Type", "text/plain"}};
    response.body.assign(text.begin(), text.end());
    return response;
  };
  // Blob URLs count as local documents but are never served from the assets.
  if (!is_local_origin_url(origin, url) || url.substr(0, 5) == "blob:")
    return text_response(404, "not a local page");
  if (!assets) return text_response(404, "no local pages");
  std::string_view path = url.substr(origin.size());
  // A query or fragment right after the origin gets a leading slash, and the query stays in the
  // path; e.g. "?a=1" becomes "/?a=1" and an empty path becomes "/".
  std::string request_path = path.empty() || path.front() != '/' ? "/" + std::string(path)
                                                                 : std::string(path);
  auto asset = assets->get(request_path);
  // Any provider error, not only a missing asset, becomes a 500 that carries its message.
  if (!asset.ok()) return text_response(500, asset.error().message());
  response.status = 200;
  response.headers.reserve(3);
  response.headers.emplace_back("Content-Type", std::move(asset->mime_type));
  if (asset->content_security_policy)
    response.headers.emplace_back("Content-Security-Policy", std::move(*asset->content_security_policy));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  response.body = std::move(asset.value().bytes);
  return response;
}

bool is_valid_url(std::string_view url) { return url::parse(url).ok(); }

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Only padded input is accepted. Its length must be a multiple of four, "=" may appear only in
  // the last group and only in the third or fourth place, and nothing but "=" may follow it.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        v[j] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;
        v[j] = value(c);
        if (v[j] < 0) return std::nullopt;
      }
    }
    // Four six-bit values make 24 bits, read out as up to three bytes; each "=" drops one trailing
    // byte, so a final group with two "=" yields one byte.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace vessmark::framework
