#pragma once
// The one place where the page server meets the application's store.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessmark::pages {

struct ServedAsset {
  bool ok = false;
  std::string error;
  std::vector<std::uint8_t> bytes;
  std::string mime_type;
  std::optional<std::string> policy;  // set for HTML pages
};

// `path` is the request target after the origin, already cut at "?" and "#".
ServedAsset lookup_asset(std::string_view path);

}  // namespace vessmark::pages
