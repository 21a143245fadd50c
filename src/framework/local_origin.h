#pragma once
// The local origin: answers a webview's requests for the application's own
// pages from the asset provider, never from the network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"
#include "framework/context.h"

namespace vessmark::framework {

// Whether `url` is a document of `origin` ("blob:" URLs by their inner URL).
// A text that is no URL (url::parse refuses it) is never local.
bool is_local_origin_url(std::string_view origin, std::string_view url);

// The response to a request for `url` on `origin`: 200 with Content-Type,
// Content-Security-Policy (HTML pages) and Access-Control-Allow-Origin; 500
// with the provider's error text when nothing is found; 404 for a URL of
// another origin or when there is no provider.
LocalResponse serve_local_request(std::string_view origin, const AssetProvider* assets,
                                  std::string_view url);

// Whether `url` is a URL by the WHATWG parser (absolute, no base). Every
// navigation or new-window target that is not is denied before any handler.
bool is_valid_url(std::string_view url);

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace vessmark::framework
