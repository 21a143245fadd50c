/*
 * Turns the application context into the framework's context record: each window definition is
 * translated, the command authority is copied into a shared read-only object, and the embedded
 * store is wrapped in a provider that applies the configured page policy. Deep-link checks ask the
 * framework's deep-link service, using the same service configuration the framework receives.
 */
#include "config/framework_context.h"

#include "config/asset_lookup.h"
#include "framework/services/deep_link.h"
#include "url/url.h"

namespace vessmark::config {
// Maps the request to a store path and resolves it with the configured policy; a failed lookup
// returns its error through VM_TRY_ASSIGN.
Result<framework::Asset> StoreAssetProvider::get(std::string_view path) const {
  VM_TRY_ASSIGN(ResolvedAsset found, lookup_asset(*store_, request_path(path), policy_));
  return framework::Asset{std::move(found.bytes), std::string(found.mime_type), std::move(found.content_security_policy)};
}

framework::WindowDefinition to_framework_window(const MainWindowDefinition& window) {
  framework::WindowDefinition out;
  out.label = window.label;
  out.create = window.create;
  // Only an external URL passes through as is; any other kind becomes a URL of the application's
  // local origin.
  out.url = window.url.kind == WindowUrlKind::external ? framework::WebviewUrl::external(window.url.value)
                                                       : framework::WebviewUrl::app(window.url.value);
  out.title = window.title;
  out.inner_size = {window.size.width, window.size.height};
  // Optional sizes and positions stay unset when the definition has none.
  if (window.min_size) out.min_inner_size = framework::LogicalSize{window.min_size->width, window.min_size->height};
  if (window.position) out.position = framework::LogicalPosition{window.position->first, window.position->second};
  out.center = window.center;
  out.visible = window.visible;
  out.focus = window.focus;
  out.decorations = window.decorations;
  out.file_drop = window.drag_drop_enabled;
  return out;
}

framework::Context to_framework_context(const AppContext& context) {
  framework::Context out;
  out.product_name = context.config.product_name;
  out.identifier = context.config.identifier;
  out.package = {context.package_info.name, context.config.version, context.package_info.description,
                 context.package_info.package_name};
  for (const MainWindowDefinition& window : context.config.windows) out.windows.push_back(to_framework_window(window));
  out.dev_url = context.config.build.dev_url;
  // A copy, so later changes to context.authority do not reach the framework.
  out.authority = std::make_shared<const CommandAuthority>(context.authority);
  out.assets = std::make_shared<const StoreAssetProvider>(context.assets, context.config.security.csp);
  out.default_window_icon = context.default_window_icon;  // the same pixels
  out.service_config = context.config.service_config;
  return out;
}

std::vector<std::string> deep_link_schemes(const BuiltInConfig& config) {
  return framework::services::configured_schemes(config.service_config);
}

bool is_deep_link_argument(const BuiltInConfig& config, std::string_view argument) {
  // The schemes are read from the configuration anew on each call.
  return framework::services::deep_link_of({"", std::string(argument)}, deep_link_schemes(config))
      .has_value();
}

}  // namespace vessmark::config
