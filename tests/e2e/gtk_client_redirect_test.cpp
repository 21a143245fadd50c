/*
 * Tests the rule that moves a site's static files onto a local client host.
 * `client_redirect_target` maps a request on the site origin to the same path and query under
 * `<scheme>://client`, and gives nullopt when the request must go out unchanged.
 * `client_host_path` maps a URI on that client host back to the listed path it serves. Every case
 * runs against the same file set from `site_files`, and nullopt stands for "no redirect" or
 * "nothing served".
 */
#include "platform/gtk/client_redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessmark::platform::gtk {
namespace {

// One origin and four listed paths. The bare prefix "/_next/static" and the ".map" file are both
// listed, yet the cases below expect neither to be redirected or served.
ClientFileSet site_files() {
  ClientFileSet files;
  files.site_origin = "https://site.example";
  files.paths = {"/_next/static/chunks/a.js", "/_next/static/chunks/a.js.map", "/_next/static/media/f.woff2",
                 "/_next/static"};
  return files;
}

// `name` becomes the generated test's name, and `target` is nullopt when the request must not be
// redirected.
struct RedirectCase {
  const char* name;
  const char* method;
  const char* uri;
  std::optional<std::string> target;
};

class GtkClientRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(GtkClientRedirect, RedirectsOnlyListedGetsOnTheSiteOrigin) {
  const auto& c = GetParam();
  EXPECT_EQ(client_redirect_target(c.method, c.uri, site_files(), "vessmark"), c.target);
}

// Together the cases fix the rule: only an exact upper-case "GET" redirects. The scheme, host and
// default port must all match the origin exactly, with no user info and no fragment, not even an
// empty one. The path must be listed with the same letter case, and it must not be the source map,
// the bare prefix or the origin alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, GtkClientRedirect,
    ::testing::Values(
        RedirectCase{"ListedScript", "GET", "https://site.example/_next/static/chunks/a.js",
                     "vessmark://client/_next/static/chunks/a.js"},
        RedirectCase{"QueryKept", "GET", "https://site.example/_next/static/chunks/a.js?dpl=abc",
                     "vessmark://client/_next/static/chunks/a.js?dpl=abc"},
        RedirectCase{"Font", "GET", "https://site.example/_next/static/media/f.woff2",
                     "vessmark://client/_next/static/media/f.woff2"},
        RedirectCase{"Fragment", "GET", "https://site.example/_next/static/chunks/a.js#x", std::nullopt},
        RedirectCase{"EmptyFragment", "GET", "https://site.example/_next/static/chunks/a.js#", std::nullopt},
        RedirectCase{"Head", "HEAD", "https://site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"Post", "POST", "https://site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"LowerCaseMethod", "get", "https://site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"Unlisted", "GET", "https://site.example/_next/static/chunks/b.js", std::nullopt},
        RedirectCase{"PathCaseCounts", "GET", "https://site.example/_next/static/chunks/A.js", std::nullopt},
        RedirectCase{"ListedSourceMap", "GET", "https://site.example/_next/static/chunks/a.js.map", std::nullopt},
        RedirectCase{"PrefixWithoutSlash", "GET", "https://site.example/_next/static", std::nullopt},
        RedirectCase{"OtherHost", "GET", "https://cdn.site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"HostThatStartsAlike", "GET", "https://site.example.evil.test/_next/static/chunks/a.js",
                     std::nullopt},
        RedirectCase{"OtherScheme", "GET", "http://site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"OtherPort", "GET", "https://site.example:8443/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"UserName", "GET", "https://u@site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"UserAndPassword", "GET", "https://u:p@site.example/_next/static/chunks/a.js", std::nullopt},
        RedirectCase{"OriginOnly", "GET", "https://site.example", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Clearing either the path list or the origin turns a request that otherwise redirects into
// nullopt.
TEST(GtkClientRedirectSet, EmptyListOrOriginRedirectsNothing) {
  ClientFileSet no_paths = site_files();
  no_paths.paths.clear();
  ClientFileSet no_origin = site_files();
  no_origin.site_origin.clear();
  // The braces build an initializer list holding copies of both sets, so each one is checked in
  // turn.
  for (const auto& files : {no_paths, no_origin}) {
    EXPECT_EQ(client_redirect_target("GET", "https://site.example/_next/static/chunks/a.js", files, "vessmark"),
              std::nullopt);
  }
}

// `path` is the listed path served for `uri`, or nullopt when that URI serves nothing.
struct HostCase {
  const char* name;
  const char* uri;
  std::optional<std::string> path;
};

class GtkClientHost : public ::testing::TestWithParam<HostCase> {};

// The cases show that only the host "client" is served, never "localhost" or "clientx". Only
// listed paths other than the source map are served, and the query is dropped from the returned
// path.
TEST_P(GtkClientHost, ServesOnlyListedPathsOnTheClientHost) {
  const auto& c = GetParam();
  EXPECT_EQ(client_host_path(c.uri, site_files(), "vessmark"), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GtkClientHost,
    ::testing::Values(HostCase{"Listed", "vessmark://client/_next/static/chunks/a.js", "/_next/static/chunks/a.js"},
                      HostCase{"QueryIgnored", "vessmark://client/_next/static/chunks/a.js?v=1",
                               "/_next/static/chunks/a.js"},
                      HostCase{"Unlisted", "vessmark://client/_next/static/chunks/zzz.js", std::nullopt},
                      HostCase{"SourceMap", "vessmark://client/_next/static/chunks/a.js.map", std::nullopt},
                      HostCase{"LocalHost", "vessmark://localhost/_next/static/chunks/a.js", std::nullopt},
                      HostCase{"HostThatStartsAlike", "vessmark://clientx/_next/static/chunks/a.js", std::nullopt},
                      HostCase{"OutsideStatic", "vessmark://client/index.html", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessmark::platform::gtk
