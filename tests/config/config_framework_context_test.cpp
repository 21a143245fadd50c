/*
 * Checks that the application context built from an embedded asset table converts into the
 * framework's context with the expected identity, window, icon, command authority and local asset
 * server. The fixture fills a StoreFixture with compressed files, one script hash and two page
 * entries, then builds the table, derives an AppContext from it and converts that into framework_.
 * Each fixture test reads only framework_, context_ and store_. The standalone tests cover the
 * asset provider's missing-key error and how deep-link schemes are read from the built-in config.
 */
#include "config/framework_context.h"

#include <gtest/gtest.h>

#include "config/content_security_policy.h"
#include "framework/local_origin.h"
#include "png_fixture.h"
#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::StoreFixture;

// Origin passed to serve_local_request; every request URL in the local-origin cases begins with
// it.
constexpr std::string_view kLocalOrigin = "vessmark://localhost";

class FrameworkContextTest : public ::testing::Test {
 protected:
  FrameworkContextTest() {
    // 3 x 2 pixels at 4 bytes each is 24 bytes, all set to 200; a copy is kept in icon_pixels_ so
    // the decoded icon can be compared with it.
    std::vector<std::uint8_t> pixels(3 * 2 * 4, 200);
    icon_pixels_ = pixels;
    std::vector<std::uint8_t> png = testing::encode_png(3, 2, PNG_FORMAT_RGBA, pixels);
    // Only the two keys given to page() are expected to carry a Content-Security-Policy header
    // with the 'sha256-x' hash; app.js and manifest.json are expected to have none.
    fixture_.file("/index.html", "<!DOCTYPE html><title>shell</title>")
        .file("/launcher/index.html", "<!DOCTYPE html><title>launcher</title>")
        .file("/launcher/app.js", "start();")
        .file("/client/manifest.json", "{}")
        .file("/icon.png", std::string(png.begin(), png.end()))
        .script_hash("'sha256-x'")
        .page("/index.html")
        .page("/launcher/index.html");
    // store_ is declared before context_ and framework_, so both contexts are destroyed before the
    // table they were built from.
    store_.emplace(fixture_.build());
    context_ = build_app_context(*store_);
    framework_ = to_framework_context(context_);
  }

  // Builds the CallingDocument the framework would report (local flag and URL) and admits the call
  // when resolve_command_access returns grants at all, whatever they are.
  bool admitted(std::string_view command, std::string_view window, std::string_view webview, bool local,
                std::string url) const {
    framework::CallingDocument document{local, std::move(url)};
    return framework_.authority->resolve_command_access({command, window, webview, document}).has_value();
  }

  StoreFixture fixture_;
  std::optional<EmbeddedAssetTable> store_;
  std::vector<std::uint8_t> icon_pixels_;
  AppContext context_;
  framework::Context framework_;
};

TEST_F(FrameworkContextTest, CarriesIdentityWindowIconAndServices) {
  EXPECT_EQ(framework_.product_name, "The Vessmark");
  EXPECT_EQ(framework_.identifier, APP_IDENTIFIER);
  EXPECT_EQ(framework_.package.version, "0.4.4");
  EXPECT_EQ(framework_.package.name, "The Vessmark");
  EXPECT_EQ(framework_.package.description, "The Vessmark desktop app");
  EXPECT_EQ(framework_.package.crate_name, "vessmark-desktop");
  EXPECT_FALSE(framework_.dev_url);
  EXPECT_EQ(framework_.service_config.dump(), R"({"deep-link":{"desktop":{"schemes":["thevessmark"]}}})");

  // Exactly one window definition is expected; its URL is the remote site's root, not the local
  // origin.
  ASSERT_EQ(framework_.windows.size(), 1u);
  const framework::WindowDefinition& window = framework_.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_FALSE(window.create);
  EXPECT_EQ(window.url, framework::WebviewUrl::external(std::string(SITE_ORIGIN) + "/"));
  EXPECT_EQ(window.title, "The Vessmark");
  EXPECT_EQ(window.inner_size, (framework::LogicalSize{1280, 850}));
  EXPECT_EQ(window.min_inner_size, (framework::LogicalSize{800, 600}));
  EXPECT_FALSE(window.position);
  EXPECT_TRUE(window.center);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.decorations);
  EXPECT_FALSE(window.file_drop);

  ASSERT_TRUE(framework_.default_window_icon);
  EXPECT_EQ(framework_.default_window_icon->width(), 3u);
  EXPECT_EQ(framework_.default_window_icon->height(), 2u);
  const auto shown = framework_.default_window_icon->rgba();
  EXPECT_EQ(std::vector<std::uint8_t>(shown.begin(), shown.end()), icon_pixels_);
  // The decoded icon is held once: the framework's context refers to the
  // application context's pixels.
  ASSERT_TRUE(context_.default_window_icon);
  // Comparing data() pointers, not contents, is what shows the pixels are shared rather than
  // decoded twice.
  EXPECT_EQ(framework_.default_window_icon->rgba().data(), context_.default_window_icon->rgba().data());
  ASSERT_TRUE(framework_.authority);
  ASSERT_TRUE(framework_.assets);
}

TEST_F(FrameworkContextTest, AuthorityChecksTheDocumentTheFrameworkReports) {
  const std::string site = std::string(SITE_ORIGIN) + "/forum";
  struct Case {
    std::string name;
    std::string command;
    std::string webview;
    bool local;
    std::string url;
    bool admitted;
  };
  // The same command is admitted or refused by the document's local flag and URL, not by the
  // webview name. A non-local document whose URL claims the local origin is refused, and so is a
  // URL that does not parse.
  const Case cases[] = {
      {"site page", "open_external", "main", false, site, true},
      {"shell page", "desktop_control", "main", true, "vessmark://localhost/index.html", true},
      {"shell page, site-only command", "open_external", "main", true, "vessmark://localhost/index.html", false},
      {"launcher page listens", "plugin:event|listen", "vessmark-client", true,
       "vessmark://localhost/launcher/index.html", true},
      {"shell page listens", "plugin:event|listen", "main", true, "vessmark://localhost/index.html", false},
      {"remote URL that does not parse", "open_external", "main", false, "not a url", false},
      {"remote document claiming the local origin", "desktop_control", "main", false, "vessmark://localhost/", false},
      {"unknown command", "format_disk", "main", false, site, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses "main" as the window; only the webview label changes from case to case.
    EXPECT_EQ(admitted(c.command, "main", c.webview, c.local, c.url), c.admitted);
  }
  // A site document calling retry_connection gets exactly one grant, and its description names the
  // remote pattern and the window.
  framework::CallingDocument document{false, site};
  auto grants = framework_.authority->resolve_command_access({"retry_connection", "main", "main", document});
  ASSERT_TRUE(grants);
  ASSERT_EQ(grants->size(), 1u);
  EXPECT_EQ((*grants)[0].capability, "desktop-site");
  EXPECT_EQ((*grants)[0].description, "remote " + std::string(SITE_ORIGIN) + "/*, window main");
}

TEST_F(FrameworkContextTest, LocalOriginServesTheStore) {
  struct Case {
    std::string url;
    int status;
    std::string_view type;
    bool policy;
    std::string_view key;
  };
  // A query, a fragment, a missing path or a trailing slash each resolve to the directory's
  // index.html, and %2E decodes to '.'. An unknown file falls back to /index.html with status 200
  // rather than 404.
  const Case cases[] = {
      {"vessmark://localhost/index.html?state=offline", 200, "text/html", true, "/index.html"},
      {"vessmark://localhost/", 200, "text/html", true, "/index.html"},
      {"vessmark://localhost", 200, "text/html", true, "/index.html"},
      {"vessmark://localhost/launcher/", 200, "text/html", true, "/launcher/index.html"},
      {"vessmark://localhost/launcher/app%2Ejs", 200, "text/javascript", false, "/launcher/app.js"},
      {"vessmark://localhost/no-such-file.js#x", 200, "text/html", true, "/index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    framework::LocalResponse response = framework::serve_local_request(kLocalOrigin, framework_.assets.get(), c.url);
    EXPECT_EQ(response.status, c.status);
    std::optional<std::string> type, policy;
    for (const auto& [name, value] : response.headers) {
      if (name == "Content-Type") type = value;
      if (name == "Content-Security-Policy") policy = value;
    }
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(policy.has_value(), c.policy);
    if (policy) {
      EXPECT_NE(policy->find("script-src 'self' 'sha256-x'"), std::string::npos) << *policy;
    }
    // The body must equal the decompressed store entry the case names, which shows the fallback
    // really served /index.html.
    EXPECT_EQ(response.body, store_->get(c.key).value());
  }

  // The provider resolves a key given without its leading slash to the store's
  // "/client/manifest.json".
  auto manifest = framework_.assets->get("client/manifest.json");
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->mime_type, "application/json");
  EXPECT_FALSE(manifest->content_security_policy);
}

// With no /index.html in the store, an unknown path has no fallback either, so serve_local_request
// answers 500.
TEST(StoreAssetProvider, NothingFoundIsAnError) {
  StoreFixture fixture;
  fixture.file("/app.js", "1");
  auto store = std::make_shared<const EmbeddedAssetTable>(fixture.build());
  StoreAssetProvider provider(store, std::string(LOCAL_PAGE_CSP));
  auto missing = provider.get("/missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "asset not found: /missing");
  framework::LocalResponse response = framework::serve_local_request(kLocalOrigin, &provider, "vessmark://localhost/x");
  EXPECT_EQ(response.status, 500);
}

TEST(DeepLinkSchemes, OnlyUrlsOfTheAppSchemeAreDeepLinks) {
  const BuiltInConfig config = built_in_config();
  // The scheme is matched case-insensitively and "scheme:" without slashes still counts. A longer
  // scheme that starts with the same letters, another scheme, a bare word, a leading option dash
  // or an empty argument are each refused.
  const std::pair<std::string_view, bool> cases[] = {
      {"thevessmark://post/abc", true},
      {"THEVESSMARK://post/abc", true},
      {"thevessmark:post", true},
      {"https://thevessmark.com/post/abc", false},
      {"thevessmarks://post/abc", false},
      {"vessmark://localhost/index.html", false},
      {"thevessmark", false},
      {"--thevessmark://post/abc", false},
      {"", false},
  };
  for (const auto& [argument, deep_link] : cases)
    EXPECT_EQ(is_deep_link_argument(config, argument), deep_link) << argument;
}

TEST(DeepLinkSchemes, AreTheDeepLinkServicesReadingOfItsEntry) {
  BuiltInConfig config = built_in_config();
  EXPECT_EQ(deep_link_schemes(config), std::vector<std::string>{"thevessmark"});
  // Scheme entries are lower-cased and an empty entry is dropped, so "TheVessmark" and "" still
  // read as just "thevessmark".
  config.service_config = OrderedJson::parse(R"({"deep-link":{"desktop":{"schemes":["TheVessmark",""]}}})");
  EXPECT_EQ(deep_link_schemes(config), std::vector<std::string>{"thevessmark"});
  EXPECT_TRUE(is_deep_link_argument(config, "thevessmark://post/abc"));
}

}  // namespace
}  // namespace vessmark::config
