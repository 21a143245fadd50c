#pragma once
// An asset provider for tests that serves a few files from a map.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "framework/context.h"

namespace vessmark::testing {

// Answers a request by its path alone (query and fragment cut, no leading
// "/"; the bare origin is "index.html"); HTML pages carry `policy`.
class MapAssets final : public framework::AssetProvider {
 public:
  using Files = std::map<std::string, std::pair<std::string, std::string>, std::less<>>;  // path -> (mime, body)

  MapAssets() = default;
  MapAssets(Files files, std::optional<std::string> policy) : files(std::move(files)), policy(std::move(policy)) {}

  Result<framework::Asset> get(std::string_view path) const override {
    std::string_view p = path.substr(0, path.find_first_of("?#"));
    if (p.starts_with("/")) p.remove_prefix(1);
    if (p.empty()) p = "index.html";
    auto it = files.find(p);
    if (it == files.end()) return make_error("no such file: " + std::string(p));
    framework::Asset a;
    a.mime_type = it->second.first;
    a.bytes.assign(it->second.second.begin(), it->second.second.end());
    if (a.mime_type == "text/html") a.content_security_policy = policy;
    return a;
  }

  Files files;
  std::optional<std::string> policy;
};

}  // namespace vessmark::testing
