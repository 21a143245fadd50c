/*
 * Checks the fixed application configuration that built_in_config, main_window_definition and
 * package_info return, and the parser for semantic versions. It also checks create_app_context,
 * which keeps the asset store, decodes /icon.png as the default window icon and sets up the
 * command authority. spawn_context_thread runs a context builder on its own named thread with a
 * set stack size, and turns a throw or a failed thread start into an error. context_or_exit ends
 * the process with code 101 on such an error, which the death tests check.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include "calling_documents.h"
#include <pthread.h>

#include <limits>
#include <stdexcept>

#include "config/content_security_policy.h"
#include "png_fixture.h"
#include "url/url.h"
#include "store_fixture.h"

namespace vessmark::config {
namespace {

using testing::StoreFixture;

// The one window is not created at start-up and starts hidden. It points at the site root as an
// external URL, and no dev URL is set.
TEST(BuiltInConfig, OneHiddenMainWindowOnTheSite) {
  BuiltInConfig config = built_in_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const MainWindowDefinition& window = config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_FALSE(window.create);
  EXPECT_FALSE(window.visible);
  EXPECT_TRUE(window.center);
  EXPECT_EQ(window.size, (LogicalSize{1280, 850}));
  EXPECT_EQ(window.min_size, (LogicalSize{800, 600}));
  EXPECT_FALSE(window.max_size);
  EXPECT_FALSE(window.position);
  EXPECT_TRUE(window.decorations);
  EXPECT_FALSE(window.drag_drop_enabled);
  EXPECT_FALSE(window.fullscreen);
  EXPECT_FALSE(window.maximized);
  EXPECT_FALSE(window.incognito);
  EXPECT_FALSE(window.use_https_scheme);
  EXPECT_EQ(window.title, "The Vessmark");
  EXPECT_EQ(window.url, (WindowUrl{WindowUrlKind::external, std::string(SITE_ORIGIN) + "/"}));
  EXPECT_FALSE(config.build.dev_url);
}

// The window URL must be SITE_ORIGIN followed by "/": https, root path and no credentials. Because
// its origin must also serialize back to SITE_ORIGIN, SITE_ORIGIN can carry no path or trailing
// slash.
TEST(BuiltInConfig, SiteOriginIsAnHttpsOriginWithoutPath) {
  const std::string_view origin = SITE_ORIGIN;
  Result<url::Url> window_url = url::parse(main_window_definition().url.value);
  ASSERT_TRUE(window_url.ok());
  EXPECT_EQ(window_url->scheme(), "https");
  EXPECT_EQ(window_url->pathname(), "/");
  EXPECT_EQ(window_url->origin().ascii_serialization(), origin);
  EXPECT_FALSE(window_url->has_credentials());
}

TEST(BuiltInConfig, IdentityPolicyCapabilitiesAndPackaging) {
  BuiltInConfig config = built_in_config();
  EXPECT_EQ(config.product_name, "The Vessmark");
  EXPECT_FALSE(config.main_binary_name);
  EXPECT_EQ(config.identifier, APP_IDENTIFIER);
  EXPECT_EQ(config.security.csp, LOCAL_PAGE_CSP);
  EXPECT_FALSE(config.security.dev_csp);
  // The capabilities are compared as a list, so their order counts too.
  EXPECT_EQ(config.security.capabilities,
            (std::vector<std::string>{"desktop-shell", "desktop-site", "launcher-local"}));
  EXPECT_FALSE(config.security.freeze_prototype);
  EXPECT_FALSE(config.security.disable_csp_modification);
  EXPECT_FALSE(config.security.asset_protocol_enabled);
  EXPECT_TRUE(config.security.headers.empty());
  EXPECT_FALSE(config.tray_icon);
  EXPECT_FALSE(config.global_page_object);
  EXPECT_EQ(config.build.frontend_dist, "shell");
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.external_binaries, std::vector<std::string>{"binaries/vessmark-sidecar"});
  // Compared as the exact text from dump(), so spacing and key order are part of the expectation.
  EXPECT_EQ(config.service_config.dump(), R"({"deep-link":{"desktop":{"schemes":["thevessmark"]}}})");
}

TEST(BuiltInConfig, VersionIsTheSameEverywhere) {
  BuiltInConfig config = built_in_config();
  PackageInfo info = package_info();
  // The version text, the parsed version and the package metadata are checked together, so a
  // version change must reach all of them.
  EXPECT_EQ(config.version, "0.4.4");
  EXPECT_EQ(info.version, (SemanticVersion{0, 4, 4, "", ""}));
  EXPECT_EQ(info.name, "The Vessmark");
  EXPECT_EQ(info.description, "The Vessmark desktop app");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.package_name, "vessmark-desktop");
}

TEST(SemanticVersion, Parse) {
  struct Case {
    std::string_view text;
    std::optional<SemanticVersion> version;
  };
  // Accepted: three numeric parts, an optional pre-release after "-" and an optional build after
  // "+". Rejected: two or four parts, a leading zero as in "01", a non-number, an empty
  // pre-release, an empty part between dots as in "a..b", a sign, and the empty text.
  const Case cases[] = {
      {"0.4.4", SemanticVersion{0, 4, 4, "", ""}},
      {"10.20.30-rc.1+build.5", SemanticVersion{10, 20, 30, "rc.1", "build.5"}},
      {"1.0.0+exp-sha.5114f85", SemanticVersion{1, 0, 0, "", "exp-sha.5114f85"}},
      {"0.4", std::nullopt},
      {"0.4.4.1", std::nullopt},
      {"01.4.4", std::nullopt},
      {"0.4.x", std::nullopt},
      {"0.4.4-", std::nullopt},
      {"0.4.4-a..b", std::nullopt},
      {"-1.4.4", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Result<SemanticVersion> parsed = parse_semantic_version(c.text);
    // The failing cases check only that parsing failed, not the message.
    ASSERT_EQ(parsed.ok(), c.version.has_value());
    if (c.version) {
      EXPECT_EQ(*parsed, *c.version);
    }
  }
}

TEST(AppContext, KeepsTheStoreAndDecodesItsIcon) {
  // 2 x 2 pixels x 4 bytes (RGBA) = 16 bytes, each of value 9; the decoded icon must give back
  // exactly these bytes.
  std::vector<std::uint8_t> pixels(2 * 2 * 4, 9);
  std::vector<std::uint8_t> png = testing::encode_png(2, 2, PNG_FORMAT_RGBA, pixels);
  StoreFixture fixture;
  fixture.file("/index.html", "<!DOCTYPE html>").file("/icon.png", std::string(png.begin(), png.end()));
  EmbeddedAssetTable store = fixture.build();

  AppContext context = create_app_context(store);
  ASSERT_TRUE(context.assets);
  EXPECT_EQ(context.assets->get("/index.html"), store.get("/index.html"));
  ASSERT_TRUE(context.default_window_icon);
  EXPECT_EQ(RgbaImage::Pixels(context.default_window_icon->rgba().begin(), context.default_window_icon->rgba().end()),
            pixels);
  EXPECT_FALSE(context.app_icon);
  EXPECT_FALSE(context.tray_icon);
  EXPECT_TRUE(context.extra_page_scripts.empty());
  EXPECT_EQ(context.config.windows.size(), 1u);
  // retry_connection is granted to the main window both from the local page and from the site's
  // root page.
  EXPECT_TRUE(context.authority.resolve_command_access("retry_connection", "main", "main",
                                                       local_document()));
  EXPECT_TRUE(context.authority.resolve_command_access(
      "retry_connection", "main", "main", remote(std::string(SITE_ORIGIN) + "/")));

  StoreFixture no_icon;
  no_icon.file("/index.html", "<!DOCTYPE html>");
  // Without /icon.png there is no default window icon, and building the context still succeeds.
  EXPECT_FALSE(create_app_context(no_icon.build()).default_window_icon);
}

TEST(ContextThread, RunsOnANamedThreadWithTheStack) {
  std::size_t stack = 0;
  std::string name;
  pthread_t caller = pthread_self();
  bool other_thread = false;
  // pthread_getattr_np and pthread_getname_np are GNU extensions; they read the real stack size
  // and name from inside the new thread.
  Result<AppContext> context = spawn_context_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    other_thread = !pthread_equal(caller, pthread_self());
    AppContext built;
    built.config.product_name = "from the thread";
    return built;
  });
  ASSERT_TRUE(context.ok()) << context.error().message();
  EXPECT_EQ(context->config.product_name, "from the thread");
  EXPECT_TRUE(other_thread);
  // Checked with >= because the system may give more than was asked. The fixed size is 8 x 1024 x
  // 1024 = 8388608 bytes, the "8MiB" of the start error.
  EXPECT_GE(stack, CONTEXT_THREAD_STACK_BYTES);
  EXPECT_EQ(name, CONTEXT_THREAD_NAME);
  EXPECT_EQ(CONTEXT_THREAD_STACK_BYTES, 8388608u);
}

TEST(ContextThread, FailuresAreReported) {
  // A throw from the builder, whatever its type, comes back as one fixed message instead of
  // leaving the thread.
  Result<AppContext> panicked = spawn_context_thread([]() -> AppContext { throw std::runtime_error("boom"); });
  ASSERT_FALSE(panicked.ok());
  EXPECT_EQ(panicked.error().message(), "the generated application context panicked during its creation");

  // A stack no system can give makes the thread start fail.
  Result<AppContext> unstarted =
      spawn_context_thread([] { return AppContext{}; }, std::numeric_limits<std::size_t>::max() / 2);
  ASSERT_FALSE(unstarted.ok());
  EXPECT_TRUE(unstarted.error().message().starts_with("unable to create thread with 8MiB stack: "))
      << unstarted.error().message();
  // The message ends with the OS error number of the failed start, so only its prefix and that
  // part are checked.
  EXPECT_NE(unstarted.error().message().find(" (os error "), std::string::npos);
}

TEST(ContextThread, StartBuildsTheBundledContext) {
  // Uses the real bundled store. Whether it holds an icon depends on the bundle, so the test only
  // ties the icon to the presence of /icon.png.
  AppContext context = create_app_context_or_exit(bundled_assets());
  EXPECT_EQ(context.assets->size(), bundled_assets().size());
  EXPECT_EQ(context.default_window_icon.has_value(), bundled_assets().get("/icon.png").has_value());
}

TEST(ContextThreadDeathTest, AFailedContextThreadEndsTheProcessWith101) {
  // The threadsafe style runs the test binary again for each death test, which suits code that
  // starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The anchored patterns require that stderr hold exactly the message and one line break; the OS
  // error number may be any digits.
  EXPECT_EXIT(context_or_exit(spawn_context_thread([]() -> AppContext { throw 1; })),
              ::testing::ExitedWithCode(101), "^the generated application context panicked during its creation\n$");
  EXPECT_EXIT(context_or_exit(spawn_context_thread([] { return AppContext{}; }, static_cast<std::size_t>(-1) / 2)),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .* \\(os error [0-9]+\\)\n$");
}

}  // namespace
}  // namespace vessmark::config
