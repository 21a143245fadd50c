#pragma once
// Hands the application context to the framework: the framework's context
// record, the command authority that checks every page call against the
// grants, and the asset provider that serves the embedded store at the local
// origin and to native readers.
//
//   config::AppContext context = config::create_app_context_or_exit(config::bundled_assets());
//   framework::Context framework_context = config::to_framework_context(context);
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.h"
#include "config/command_grants.h"
#include "config/embedded_assets.h"
#include "framework/context.h"

namespace vessmark::config {

// The store behind the framework's local origin and asset resolver: the
// lookup of config/asset_lookup.h with the configured page policy.
class StoreAssetProvider final : public framework::AssetProvider {
 public:
  StoreAssetProvider(std::shared_ptr<const EmbeddedAssetTable> store, std::string policy)
      : store_(std::move(store)), policy_(std::move(policy)) {}
  Result<framework::Asset> get(std::string_view path) const override;

 private:
  std::shared_ptr<const EmbeddedAssetTable> store_;
  std::string policy_;
};

framework::WindowDefinition to_framework_window(const MainWindowDefinition& window);

framework::Context to_framework_context(const AppContext& context);

// The URL schemes the deep-link service takes command-line arguments for, as
// that service reads them from its service entry (lower-cased).
std::vector<std::string> deep_link_schemes(const BuiltInConfig& config);

// Whether a command-line argument is a deep link: a URL whose scheme is one
// of the configured deep-link schemes (the deep-link service's rule).
bool is_deep_link_argument(const BuiltInConfig& config, std::string_view argument);

}  // namespace vessmark::config
