/*
 * Checks the local-origin helpers against fixed tables. is_local_origin_url accepts the origin
 * itself, a path or query on it, and a blob URL wrapping it. It refuses a longer host, an added
 * port or another scheme. is_valid_url needs a scheme followed by text that parses as a URL, and
 * decode_base64 accepts only complete, correctly padded groups. serve_local_request turns a URL
 * under the origin into a provider path, keeping the query, and builds headers from the asset. A
 * provider error becomes 500 with the error text, while a foreign URL or a null provider gives
 * 404.
 */
#include "framework/local_origin.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace vessmark::framework {
namespace {

// The origin every call here is checked against; the CORS header on served assets echoes it.
constexpr std::string_view kOrigin = "vessmark://localhost";

struct OriginCase {
  std::string url;
  bool local;
};
class LocalOriginUrl : public ::testing::TestWithParam<OriginCase> {};
TEST_P(LocalOriginUrl, Recognised) {
  EXPECT_EQ(is_local_origin_url(kOrigin, GetParam().url), GetParam().local) << GetParam().url;
}
// The localhost.evil and localhost:8080 cases show the match covers the whole authority, not just
// a prefix of it.
INSTANTIATE_TEST_SUITE_P(Urls, LocalOriginUrl,
                         ::testing::Values(OriginCase{"vessmark://localhost/index.html", true},
                                           OriginCase{"vessmark://localhost", true},
                                           OriginCase{"vessmark://localhost?x", true},
                                           OriginCase{"blob:vessmark://localhost/1234", true},
                                           OriginCase{"vessmark://localhost.evil/", false},
                                           OriginCase{"vessmark://localhost:8080/", false},
                                           OriginCase{"https://localhost/", false},
                                           OriginCase{"blob:https://site/1", false}),
                         vessmark::testing::CaseNameOf<&OriginCase::url>{});

struct ValidCase {
  std::string url;
  bool valid;
};
class ValidUrl : public ::testing::TestWithParam<ValidCase> {};
TEST_P(ValidUrl, Recognised) {
  EXPECT_EQ(is_valid_url(GetParam().url), GetParam().valid) << GetParam().url;
}
// a+b.c-d:x passes because after a leading letter a scheme may hold letters, digits, plus, dot and
// hyphen; 1http fails because it starts with a digit.
INSTANTIATE_TEST_SUITE_P(Urls, ValidUrl,
                         ::testing::Values(ValidCase{"https://a/", true},
                                           ValidCase{"about:blank", true},
                                           ValidCase{"a+b.c-d:x", true}, ValidCase{"", false},
                                           ValidCase{"/relative", false},
                                           ValidCase{"1http://a", false},
                                           ValidCase{"no scheme", false},
                                           // A scheme alone is not enough: the rest must parse.
                                           ValidCase{"https://exa mple.com/", false},
                                           ValidCase{"https://", false},
                                           ValidCase{"https://a:65536/", false},
                                           ValidCase{"http://[::1/", false},
                                           ValidCase{"file:///tmp/x", true}),
                         vessmark::testing::CaseNameOf<&ValidCase::url>{});

struct Base64Case {
  std::string text;
  std::optional<std::vector<std::uint8_t>> bytes;
};
class Base64 : public ::testing::TestWithParam<Base64Case> {};
TEST_P(Base64, Decodes) { EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes); }
// Empty text decodes to no bytes. AQI fails because its length is not a multiple of four, and A===
// has too much padding. AA=A and AA==AAAA carry data after padding, and A*== holds a character
// outside the alphabet.
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64,
    ::testing::Values(Base64Case{"", std::vector<std::uint8_t>{}},
                      Base64Case{"AAE=", std::vector<std::uint8_t>{0, 1}},
                      Base64Case{"/w==", std::vector<std::uint8_t>{255}},
                      Base64Case{"AQID", std::vector<std::uint8_t>{1, 2, 3}},
                      Base64Case{"AQI", std::nullopt}, Base64Case{"A===", std::nullopt},
                      Base64Case{"AA=A", std::nullopt}, Base64Case{"AA==AAAA", std::nullopt},
                      Base64Case{"A*==", std::nullopt}),
    vessmark::testing::CaseNameOf<&Base64Case::text>{});

// Serves any path starting with /index.html as HTML with a policy and /app.js as script with none.
// Any other path is an error. It records the last path it was asked for.
class MapProvider : public AssetProvider {
 public:
  Result<Asset> get(std::string_view path) const override {
    last_path = std::string(path);
    // The prefix match lets the query-carrying path of the first test still reach the page.
    if (path.rfind("/index.html", 0) == 0)
      return Asset{{'<', 'p', '>'}, "text/html", std::string("default-src 'self'")};
    if (path == "/app.js") return Asset{{'1'}, "text/javascript", std::nullopt};
    return Error("asset not found: " + std::string(path));
  }
  // Mutable so the const get can record into it.
  mutable std::string last_path;
};

// Value of the first header with the given name, or nullopt when there is none.
std::optional<std::string> header(const LocalResponse& r, const std::string& name) {
  for (auto& [k, v] : r.headers)
    if (k == name) return v;
  return std::nullopt;
}

// The asset's type becomes Content-Type and its policy Content-Security-Policy; the CORS header
// names the local origin.
TEST(ServeLocalRequest, HtmlPageGetsTypePolicyAndCors) {
  MapProvider p;
  auto r = serve_local_request(kOrigin, &p, "vessmark://localhost/index.html?state=offline");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(p.last_path, "/index.html?state=offline");  // the provider cuts the query
  EXPECT_EQ(header(r, "Content-Type"), "text/html");
  EXPECT_EQ(header(r, "Content-Security-Policy"), "default-src 'self'");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "vessmark://localhost");
  EXPECT_EQ(r.body, (ByteBuffer{'<', 'p', '>'}));
}

// An asset without a policy gets no Content-Security-Policy header at all, not an empty one.
TEST(ServeLocalRequest, ScriptHasNoPolicy) {
  MapProvider p;
  auto r = serve_local_request(kOrigin, &p, "vessmark://localhost/app.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Security-Policy"), std::nullopt);
}

TEST(ServeLocalRequest, FailuresAnswerWithStatusAndText) {
  MapProvider p;
  auto missing = serve_local_request(kOrigin, &p, "vessmark://localhost/x");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(std::string(missing.body.begin(), missing.body.end()), "asset not found: /x");
  EXPECT_EQ(serve_local_request(kOrigin, &p, "https://site/index.html").status, 404);
  EXPECT_EQ(serve_local_request(kOrigin, nullptr, "vessmark://localhost/index.html").status, 404);
  // The bare origin is asked for as "/"; only the path handed to the provider is checked here, not
  // the reply.
  auto root = serve_local_request(kOrigin, &p, "vessmark://localhost");
  EXPECT_EQ(p.last_path, "/");
  (void)root;
}

}  // namespace
}  // namespace vessmark::framework
