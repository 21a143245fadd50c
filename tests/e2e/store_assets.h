#pragma once
// The embedded store as the framework's asset provider: the configuration's
// own provider (query and fragment cut, fallbacks, page policy, MIME type)
// over a store that outlives it.
#include <memory>
#include <string>
#include <string_view>

#include "config/asset_lookup.h"
#include "config/embedded_assets.h"
#include "config/framework_context.h"
#include "framework/context.h"

namespace vessmark::e2e {

class StoreAssets final : public framework::AssetProvider {
 public:
  explicit StoreAssets(const config::EmbeddedAssetTable& store)
      : provider_(std::shared_ptr<const config::EmbeddedAssetTable>(std::shared_ptr<const void>(), &store),
                  std::string(config::LOCAL_PAGE_CSP)) {}
  Result<framework::Asset> get(std::string_view path) const override { return provider_.get(path); }

 private:
  config::StoreAssetProvider provider_;
};

}  // namespace vessmark::e2e
