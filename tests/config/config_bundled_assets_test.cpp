// Invariants of the store built into this program, derived from the folder it
// was built from rather than from fixed counts.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"
#include "config/asset_lookup.h"
#include "config/content_security_policy.h"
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

  auto manifest = Json::parse(bare->bytes);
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

namespace vessmark::config {
namespace {

TEST(BundledAssets, LauncherPageBuildIsServedUnderLauncher) {
  const EmbeddedAssetTable& store = bundled_assets();
  const std::string_view files[] = {
      "/launcher/index.html",       "/launcher/app.js",           "/launcher/app.css",
      "/launcher/tokens.css",       "/launcher/logo.png",         "/launcher/banner-dark.png",
      "/launcher/banner-dark.webp", "/launcher/banner-light.png", "/launcher/banner-light.webp",
      "/launcher/inter-latin-wght-normal.woff2", "/launcher/inter-latin-ext-wght-normal.woff2",
      "/launcher/app.js.LEGAL.txt", "/launcher/THIRD-PARTY-NOTICES.txt",
      "/launcher/UI-THIRD-PARTY-NOTICES.txt", "/launcher/NODE-LICENSE.txt"};
  std::size_t under_launcher = 0;
  for (std::string_view key : store.keys())
    if (key.starts_with("/launcher/")) ++under_launcher;
  EXPECT_EQ(under_launcher, std::size(files));
  for (std::string_view key : files) EXPECT_TRUE(store.contains(key)) << key;

  struct Case {
    std::string_view path;
    std::string_view key;
    std::string_view type;
    bool policy;
  };
  const Case cases[] = {
      {"launcher", "/launcher/index.html", "text/html", true},
      {"launcher/", "/launcher/index.html", "text/html", true},
      {"/launcher/app.js", "/launcher/app.js", "text/javascript", false},
      {"/launcher/app%2Ejs", "/launcher/app.js", "text/javascript", false},
      {"/launcher/app.css", "/launcher/app.css", "text/css", false},
      {"/launcher/banner-dark.png", "/launcher/banner-dark.png", "image/png", false},
      {"/launcher/banner-light.webp", "/launcher/banner-light.webp", "image/webp", false},
      {"/launcher/NODE-LICENSE.txt", "/launcher/NODE-LICENSE.txt", "text/plain", false},
      {"/launcher/inter-latin-wght-normal.woff2", "/launcher/inter-latin-wght-normal.woff2", "application/font-woff",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto found = asset_resolver_get(store, c.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, c.key);
    EXPECT_EQ(found->mime_type, c.type);
    EXPECT_EQ(found->content_security_policy.has_value(), c.policy);
  }
}

TEST(BundledAssets, ShellPageAnswersEveryUnknownPath) {
  const EmbeddedAssetTable& store = bundled_assets();
  for (std::string_view key : {"/index.html", "/shell.js", "/shell.css", "/icon.png"})
    EXPECT_TRUE(store.contains(key)) << key;
  std::string expected_policy(LOCAL_PAGE_CSP);
  std::string hashes;
  for (const PolicyHash& hash : store.script_hashes()) hashes += " " + std::string(hash.source);
  expected_policy.replace(expected_policy.find("script-src 'self'"), 17, "script-src 'self'" + hashes);

  for (std::string_view path : {"", "/", "/index.html", "/index.html/", "shell", "/no-such-file.js",
                                "/client/_next/static/chunks/no-such-chunk.js", "/Index.html"}) {
    SCOPED_TRACE(std::string(path));
    auto found = asset_resolver_get(store, path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, "/index.html");
    EXPECT_EQ(found->mime_type, "text/html");
    EXPECT_EQ(found->content_security_policy, expected_policy);
  }
  LocalAssetResponse offline = serve_local_request("/index.html?state=offline");
  EXPECT_EQ(offline.status, 200);
  EXPECT_EQ(offline.body, store.get("/index.html").value());
  auto icon = asset_resolver_get(store, "/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->mime_type, "image/png");
}

}  // namespace
}  // namespace vessmark::config
