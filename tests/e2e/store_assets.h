#pragma once
// The embedded store as the framework's asset provider, through the
// configuration's lookup (fallbacks, page policy, MIME type).
#include <string_view>

#include "config/asset_lookup.h"
#include "config/embedded_assets.h"
#include "framework/context.h"

namespace vessmark::e2e {

class StoreAssets final : public framework::AssetProvider {
 public:
  explicit StoreAssets(const config::EmbeddedAssetTable& store) : store_(store) {}
  Result<framework::Asset> get(std::string_view path) const override {
    VM_TRY_ASSIGN(auto found, config::lookup_asset(store_, path));
    framework::Asset asset;
    asset.bytes = std::move(found.bytes);
    asset.mime_type = std::move(found.mime_type);
    asset.content_security_policy = std::move(found.content_security_policy);
    return asset;
  }

 private:
  const config::EmbeddedAssetTable& store_;
};

}  // namespace vessmark::e2e
