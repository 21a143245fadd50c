/*
 * Exercises asset lookup from request target to response. request_path cuts a target down to its
 * path, asset_key_for_path turns that path into a store key, and lookup tries fallbacks until a
 * record decodes: the key itself, then key.html, then key/index.html, then /index.html. HTML
 * answers get the content security policy with the store's script hashes, plus fresh nonces that
 * also replace the nonce placeholders in the page text. serve_local_request wraps the result as a
 * response with Content-Type and policy headers, or as a 500 when nothing is found.
 */
#include "config/asset_lookup.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::StoreFixture;

constexpr std::string_view kShell = "<!DOCTYPE html><html><body>shell</body></html>";
constexpr std::string_view kLauncher = "<!DOCTYPE html><html><body>launcher</body></html>";
// The tests only need these tokens to appear in the policy, in the order given to script_hash.
constexpr std::string_view kHashA = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";
constexpr std::string_view kHashB = "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='";

// The first call returns 42, then 43, 44 and so on, so the nonces in expected output are known in
// advance.
NonceSource counting_nonces() {
  return [n = std::uint64_t{41}]() mutable { return ++n; };
}

class AssetLookupTest : public ::testing::Test {
 protected:
  // The store mixes pages, scripts, images, a manifest, a font and a file whose bytes look like
  // HTML under an .svg name. Only the two index pages are passed to page().
  AssetLookupTest() {
    fixture_.file("/index.html", kShell)
        .file("/shell.js", "document.title = 'x';")
        .file("/launcher/index.html", kLauncher)
        .file("/launcher/app.js", "console.log('launcher');")
        .file("/launcher/banner-dark.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16))
        .file("/launcher/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))
        .file("/launcher/NOTICES.txt", "Third-party notices")
        .file("/client/manifest.json", "{\"buildId\":\"b\"}")
        .file("/client/_next/static/media/font.woff2", "wOF2\0\1\0\0")
        .file("/client/_next/static/chunks/app.css", "body{}")
        .file("/about.html", "<!DOCTYPE html><p>about</p>")
        .file("/drawing.svg", "<!DOCTYPE html>not really svg")
        .script_hash(std::string(kHashA))
        .script_hash(std::string(kHashB))
        .page("/index.html")
        .page("/launcher/index.html");
    // Held in an optional so the table can be built once every file and hash has been added.
    store_.emplace(fixture_.build());
  }
  const EmbeddedAssetTable& store() const { return *store_; }

  StoreFixture fixture_;
  std::optional<EmbeddedAssetTable> store_;
};

struct PathCase {
  std::string_view path;
  std::string_view key;
  std::string_view mime;
};

TEST_F(AssetLookupTest, PathsResolveByTheirFallbacks) {
  // Empty and "/" map straight to /index.html. Percent escapes of dots or slashes in either case,
  // backslashes, doubled slashes and "." are all normalized before the store is searched.
  const PathCase cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index.html/", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"launcher", "/launcher/index.html", "text/html"},
      {"launcher/", "/launcher/index.html", "text/html"},
      {"/launcher/", "/launcher/index.html", "text/html"},
      {"shell", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/launcher/app.js", "/launcher/app.js", "text/javascript"},
      {"/launcher/app%2Ejs", "/launcher/app.js", "text/javascript"},
      {"/launcher/app%2ejs", "/launcher/app.js", "text/javascript"},
      {"%2Flauncher%2Fapp.js", "/launcher/app.js", "text/javascript"},
      {"//launcher//./app.js", "/launcher/app.js", "text/javascript"},
      {"\\launcher\\app.js", "/launcher/app.js", "text/javascript"},
      {"/launcher%5Capp.js", "/launcher/app.js", "text/javascript"},
      // The sniffed page wins over the ".js" of the path asked for.
      {"/no-such-file.js", "/index.html", "text/html"},
      // Case counts.
      {"/Launcher/app.js", "/index.html", "text/html"},
      {"/launcher/APP.JS", "/index.html", "text/html"},
      // ".." is a component like any other: it never climbs out of a folder.
      {"/launcher/../shell.js", "/index.html", "text/html"},
      {"/%FF%FE.js", "/index.html", "text/html"},
      {"client/manifest.json", "/client/manifest.json", "application/json"},
      {"/client/manifest.json", "/client/manifest.json", "application/json"},
      {"/client/_next/static/chunks/missing.js", "/index.html", "text/html"},
      {"/client/_next/static/chunks/app.css", "/client/_next/static/chunks/app.css", "text/css"},
      {"/client/_next/static/media/font.woff2", "/client/_next/static/media/font.woff2", "application/font-woff"},
      {"/launcher/banner-dark.webp", "/launcher/banner-dark.webp", "image/webp"},
      {"/launcher/logo.png", "/launcher/logo.png", "image/png"},
      {"/launcher/NOTICES.txt", "/launcher/NOTICES.txt", "text/plain"},
      // An ".svg" path takes its type from the extension, whatever the bytes say.
      {"/drawing.svg", "/drawing.svg", "image/svg+xml"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    Result<ResolvedAsset> found = lookup_asset(store(), c.path, LOCAL_PAGE_CSP, counting_nonces());
    ASSERT_TRUE(found.ok()) << found.error().message();
    EXPECT_EQ(found->key, c.key);
    EXPECT_EQ(found->mime_type, c.mime);
    // The served bytes equal the stored record, since these pages hold no nonce placeholder to
    // rewrite.
    EXPECT_EQ(found->bytes, store().get(c.key).value());
  }
}

TEST_F(AssetLookupTest, OnlyPagesGetAPolicyWithTheStoreHashes) {
  // The two index pages, a fallback to /index.html and /about.html (never passed to page()) all
  // carry this policy, with both store hashes added to script-src; scripts, JSON and images carry
  // none.
  const std::string expected =
      "default-src 'self'; script-src 'self' " + std::string(kHashA) + " " + std::string(kHashB) +
      "; style-src 'self'; img-src 'self' data:; connect-src 'self' vessmark: vessmark://localhost; "
      "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
  for (std::string_view path : {"/index.html", "/launcher/index.html", "/no-such-file.js", "/about"}) {
    SCOPED_TRACE(std::string(path));
    auto found = asset_resolver_get(store(), path);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->content_security_policy);
    EXPECT_EQ(*found->content_security_policy, expected);
  }
  for (std::string_view path : {"/launcher/app.js", "/client/manifest.json", "/launcher/logo.png"}) {
    SCOPED_TRACE(std::string(path));
    auto found = asset_resolver_get(store(), path);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->content_security_policy);
  }
}

TEST(AssetLookup, CorruptRecordFallsThroughToTheNextFallback) {
  StoreFixture fixture;
  // truncated keeps half the compressed bytes of a 215-byte text (200 "x" plus the 15 characters
  // of "<p>launcher</p>") that is declared as 215. trailing is a whole compressed 20-byte text
  // with one byte added after it, so neither record decodes.
  std::vector<std::uint8_t> truncated = testing::compress(std::string(200, 'x') + "<p>launcher</p>");
  truncated.resize(truncated.size() / 2);
  std::vector<std::uint8_t> trailing = testing::compress("<!DOCTYPE html>about");
  trailing.push_back(0x00);
  fixture.file("/index.html", kShell)
      .raw("/launcher", {0xFF, 0xFF, 0xFF, 0xFF})
      .raw("/launcher/index.html", truncated, 215)
      .raw("/about.html", trailing, 20)
      .file("/about/index.html", "<!DOCTYPE html>about folder");
  EmbeddedAssetTable store = fixture.build();

  const PathCase cases[] = {
      {"/launcher", "/index.html", "text/html"},       // key, then its index page, both corrupt
      {"/about", "/about/index.html", "text/html"},    // ".html" corrupt: the folder's page
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    auto found = asset_resolver_get(store, c.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, c.key);
  }
  // get() reports a record that fails to decode as absent rather than as an error.
  EXPECT_FALSE(store.get("/launcher/index.html"));
  EXPECT_FALSE(store.get("/about.html"));
}

TEST(AssetLookup, NothingFoundAnswers500) {
  StoreFixture fixture;
  // /index.html is a record that does not decode, so even the last fallback fails.
  fixture.file("/shell.js", "1").raw("/index.html", {0x1b, 0x00});
  EmbeddedAssetTable store = fixture.build();
  Result<ResolvedAsset> found = lookup_asset(store, "/missing");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(), "asset not found: /missing");
  EXPECT_FALSE(asset_resolver_get(store, "/missing"));

  // The error names the path without its query, and the 500 response carries that same text as its
  // body.
  LocalAssetResponse response = serve_local_request(store, "/missing?x=1");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()), "asset not found: /missing");
}

TEST_F(AssetLookupTest, ServedResponsesCarryTypeAndPolicyHeaders) {
  struct Case {
    std::string_view target;
    std::string_view key;
    std::string_view type;
    bool has_policy;
  };
  const Case cases[] = {
      {"/index.html?state=offline", "/index.html", "text/html", true},
      {"vessmark://localhost/index.html?state=offline", "/index.html", "text/html", true},
      {"vessmark://localhost", "/index.html", "text/html", true},
      {"vessmark://localhost?state=offline", "/index.html", "text/html", true},
      {"/launcher/app.js#top", "/launcher/app.js", "text/javascript", false},
      {"/launcher/app.js?v=/x.css", "/launcher/app.js", "text/javascript", false},
      {"http://127.0.0.1:8123/launcher/", "/launcher/index.html", "text/html", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target));
    LocalAssetResponse response = serve_local_request(store(), c.target);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Content-Type"), c.type);
    EXPECT_EQ(response.header("Content-Security-Policy").has_value(), c.has_policy);
    EXPECT_EQ(response.body, store().get(c.key).value());
  }
}

TEST(AssetLookup, NoncePlaceholdersBecomeFreshNonces) {
  StoreFixture fixture;
  fixture
      .file("/index.html",
            "<!DOCTYPE html><script nonce=\"__VESSMARK_SCRIPT_NONCE__\"></script>"
            "<style nonce=\"__VESSMARK_STYLE_NONCE__\"></style>"
            "<script nonce=\"__VESSMARK_SCRIPT_NONCE__\"></script>")
      .script_hash(std::string(kHashA))
      .page("/index.html", {{PolicyHashKind::style, kHashB}});
  EmbeddedAssetTable store = fixture.build();
  // Script placeholders are numbered first, in page order (42, 43), and the style placeholder
  // after them (44), though the style sits between the scripts. Each nonce goes into its directive
  // ahead of the hashes: the store's kHashA for scripts, and kHashB, given to this page only, for
  // styles.
  LocalAssetResponse response = serve_local_request(store, "/", LOCAL_PAGE_CSP, counting_nonces());
  EXPECT_EQ(std::string(response.body.begin(), response.body.end()),
            "<!DOCTYPE html><script nonce=\"42\"></script><style nonce=\"44\"></style>"
            "<script nonce=\"43\"></script>");
  EXPECT_EQ(response.header("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'nonce-42' 'nonce-43' " + std::string(kHashA) +
                "; style-src 'self' 'nonce-44' " + std::string(kHashB) +
                "; img-src 'self' data:; connect-src 'self' vessmark: vessmark://localhost; "
                "object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
}

TEST(AssetLookup, SystemNoncesDifferBetweenServes) {
  StoreFixture fixture;
  fixture.file("/index.html", "<!DOCTYPE html><script nonce=\"__VESSMARK_SCRIPT_NONCE__\"></script>");
  EmbeddedAssetTable store = fixture.build();
  // Without a nonce source argument the nonces differ on each serve, which changes both the body
  // and the header.
  auto first = serve_local_request(store, "/");
  auto second = serve_local_request(store, "/");
  EXPECT_NE(first.body, second.body);
  EXPECT_NE(first.header("Content-Security-Policy"), second.header("Content-Security-Policy"));
}

TEST(AssetLookup, PageBytesWithoutPlaceholdersAreServedAsStored) {
  // Invalid UTF-8 in a page is only replaced where the page text is rewritten.
  const std::string page = std::string("<!DOCTYPE html>\xFF\xFE caf\xC3\xA9");
  StoreFixture fixture;
  fixture.file("/index.html", page);
  EmbeddedAssetTable store = fixture.build();
  auto found = asset_resolver_get(store, "/");
  ASSERT_TRUE(found);
  // The invalid bytes come back unchanged because no placeholder forced the page text to be
  // rewritten.
  EXPECT_EQ(found->bytes, testing::bytes_of(page));
}

TEST(AssetLookup, RequestPathDropsOriginQueryAndFragment) {
  // Scheme and host are removed, and the first "?" or "#" ends the path, so "/a#b?c" gives "/a"
  // and a URL inside a query is dropped whole. A bare origin gives the empty path.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html?state=offline", "/index.html"},
      {"vessmark://localhost/index.html?state=offline#x", "/index.html"},
      {"vessmark://localhost", ""},
      {"vessmark://localhost#a", ""},
      {"/a#b?c", "/a"},
      {"/redirect?to=http://x/y", "/redirect"},
      {"", ""},
  };
  for (const auto& [target, path] : cases) EXPECT_EQ(request_path(target), path) << target;
}

TEST(AssetLookup, KeyForPath) {
  // Only "" and "/" become /index.html; "/./" becomes "/" instead. "." parts and trailing slashes
  // are dropped, while "..", letter case and a bad escape such as %ZZ are kept as they are. An
  // escaped slash acts as a separator, and an incomplete UTF-8 escape becomes the replacement
  // character.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/index.html"},          {"/", "/index.html"},           {"a/b/", "/a/b"},
      {"/a/./b", "/a/b"},           {"/a/../b", "/a/../b"},         {"a\\b", "/a/b"},
      {"/caf%C3%A9", "/caf\xC3\xA9"}, {"/%ZZ", "/%ZZ"},             {"/%C3", "/\xEF\xBF\xBD"},
      {"/a%2F", "/a"},              {"/a%2F/", "/a"},                {"/./", "/"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(asset_key_for_path(path), key) << path;
}

}  // namespace
}  // namespace vessmark::config
