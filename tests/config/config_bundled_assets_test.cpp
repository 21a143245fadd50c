// Invariants of the store built into this program, derived from the folder it
// was built from rather than from fixed counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "config/asset_lookup.h"
#include "config/embedded_assets.h"

namespace vessmark::config {
namespace {

TEST(BundledAssets, EveryScriptHasOneSortedPolicyHash) {
  const EmbeddedAssetTable& store = bundled_assets();
  std::size_t scripts = 0;
  for (std::string_view key : store.keys()) {
    if (key.ends_with(".js")) ++scripts;
    EXPECT_TRUE(store.get(key).has_value()) << key;
  }
  auto hashes = store.script_hashes();
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end(),
                             [](const PolicyHash& a, const PolicyHash& b) { return a.source < b.source; }));
  for (const PolicyHash& hash : hashes) {
    EXPECT_EQ(hash.kind, PolicyHashKind::script);
    EXPECT_EQ(hash.source.size(), 53u) << hash.source;
    EXPECT_TRUE(hash.source.starts_with("'sha256-") && hash.source.ends_with("='")) << hash.source;
  }
}

TEST(BundledAssets, ClientManifestListsServableClientFiles) {
  const EmbeddedAssetTable& store = bundled_assets();
  auto bare = asset_resolver_get(store, "client/manifest.json");
  auto rooted = asset_resolver_get(store, "/client/manifest.json");
  ASSERT_TRUE(bare && rooted);
  EXPECT_EQ(bare->key, "/client/manifest.json");
  EXPECT_EQ(bare->bytes, rooted->bytes);
  EXPECT_EQ(bare->mime_type, "application/json");

  auto manifest = nlohmann::json::parse(bare->bytes);
  ASSERT_TRUE(manifest["files"].is_object());
  EXPECT_FALSE(manifest["files"].empty());
  std::size_t fonts = 0;
  for (const auto& item : manifest["files"].items()) {
    const std::string key = "/client" + item.key();
    auto file = store.get(key);
    ASSERT_TRUE(file) << key;
    EXPECT_EQ(file->size(), item.value()["bytes"].get<std::size_t>()) << key;
    auto served = asset_resolver_get(store, key);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->key, key);
    EXPECT_FALSE(served->content_security_policy);
    if (key.ends_with(".js")) {
      EXPECT_EQ(served->mime_type, "text/javascript") << key;
    }
    if (key.ends_with(".css")) {
      EXPECT_EQ(served->mime_type, "text/css") << key;
    }
    if (key.ends_with(".woff2")) {
      EXPECT_EQ(served->mime_type, "application/font-woff") << key;
      ++fonts;
    }
  }
  EXPECT_GT(fonts, 0u);
}

TEST(BundledAssets, EveryPageGetsTheStoreWideHashes) {
  const EmbeddedAssetTable& store = bundled_assets();
  for (std::string_view key : store.keys()) {
    if (!key.ends_with(".html")) continue;
    auto hashes = store.policy_hashes(key);
    EXPECT_TRUE(std::equal(hashes.begin(), hashes.end(), store.script_hashes().begin(), store.script_hashes().end()))
        << key;
  }
}

}  // namespace
}  // namespace vessmark::config
