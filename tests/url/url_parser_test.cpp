// Conformance of the parser with the web-platform-tests URL data, plus the
// behaviours the application leans on directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "url/url.h"
#include "wpt_data.h"

namespace vessmark::url {
namespace {


// Inputs of urltestdata.json left out, with the reason. Empty: every case runs.
const std::map<std::string, std::string> kSkippedInputs = {};

// Holds the eleven string components, named as the conformance data names its keys and filled from
// the DOM-shaped getters.
struct Components {
  std::string href, origin, protocol, username, password, host, hostname, port, pathname, search,
      hash;
};

// The origin is taken through its ASCII serialization, so an opaque origin compares as the text
// "null".
Components components_of(const Url& url) {
  return {url.href(),     url.origin().ascii_serialization(),
          url.protocol(), url.username(),
          url.password(), url.host(),
          url.hostname(), url.port(),
          url.pathname(), url.search(),
          url.hash()};
}

// Parses `input` against `base` (none when null); fails when the base fails.
Result<Url> parse_against(const std::string& input, const Json& base) {
  // A null base means the input is parsed alone. Otherwise the base is parsed first and its error
  // is returned in place of the input's, so a case with an unparsable base reads as a failure.
  if (base.is_null()) return parse(input);
  auto parsed_base = parse(base.get<std::string>());
  if (!parsed_base.ok()) return parsed_base.error();
  return parse(input, &parsed_base.value());
}

// Compact JSON of the whole case, used as the trace so that a failing assertion shows which entry
// it came from.
std::string describe(const Json& c) { return c.dump(); }

TEST(UrlParserConformance, EveryCaseOfUrlTestData) {
  const Json cases = testing::load_wpt("urltestdata.json");
  int total = 0, passed = 0;
  for (const Json& c : cases) {
    // Entries that are not objects are skipped, and so are inputs listed in kSkippedInputs, which
    // count in neither total nor passed.
    if (!c.is_object()) continue;
    const std::string input = c["input"].get<std::string>();
    if (kSkippedInputs.count(input)) continue;
    ++total;
    SCOPED_TRACE(describe(c));
    auto result = parse_against(input, c["base"]);
    // ok only feeds the printed tally: it turns false on any mismatch, alongside the EXPECT that
    // reports that mismatch.
    bool ok = true;
    // An absent "failure" key reads as false, so only the cases marked as failing expect the parse
    // to fail.
    if (c.value("failure", false)) {
      EXPECT_FALSE(result.ok()) << "parsed as " << (result.ok() ? result->href() : "");
      ok = !result.ok();
      // Input that fails only for want of a base parses against one: some
      // base with a path, and for "any-base" also a base with an opaque path.
      if (c.contains("relativeTo")) {
        // Parsing against either the http base or the https base with a path is enough.
        bool against_path_base = parse_against(input, Json("http://example.org/foo/bar")).ok() ||
                                 parse_against(input, Json("https://example.org/foo/bar")).ok();
        EXPECT_TRUE(against_path_base) << "fails against bases with a path";
        ok = ok && against_path_base;
        if (c["relativeTo"] == "any-base") {
          // An "any-base" input must also parse against mailto:, whose path is opaque.
          bool against_opaque = parse_against(input, Json("mailto:x@example.org")).ok();
          EXPECT_TRUE(against_opaque) << "fails against a base with an opaque path";
          ok = ok && against_opaque;
        }
      }
    } else if (!result.ok()) {
      ADD_FAILURE() << "failed to parse";
      ok = false;
    } else {
      Components got = components_of(*result);
      // Keys that the case leaves out are not checked, so partial entries still compare the
      // components they do give.
      auto check = [&](const char* key, const std::string& value) {
        if (!c.contains(key)) return;
        EXPECT_EQ(value, c[key].get<std::string>()) << key;
        ok = ok && value == c[key].get<std::string>();
      };
      check("href", got.href);
      check("origin", got.origin);
      check("protocol", got.protocol);
      check("username", got.username);
      check("password", got.password);
      check("host", got.host);
      check("hostname", got.hostname);
      check("port", got.port);
      check("pathname", got.pathname);
      check("search", got.search);
      check("hash", got.hash);
    }
    if (ok) ++passed;
  }
  // The tally is printed, not asserted; the bound below only checks that the data file loaded with
  // its cases.
  std::printf("urltestdata.json: %d of %d cases pass (%zu skipped)\n", passed, total,
              kSkippedInputs.size());
  EXPECT_GT(total, 800);
}

// A serialized URL parses back to itself: the serializer and parser agree.
TEST(UrlParserConformance, HrefReparsesToItself) {
  const Json cases = testing::load_wpt("urltestdata.json");
  for (const Json& c : cases) {
    // Only cases expected to parse are taken, and one whose first parse fails is skipped here
    // because the test above already reports it.
    if (!c.is_object() || c.value("failure", false)) continue;
    auto first = parse_against(c["input"].get<std::string>(), c["base"]);
    if (!first.ok()) continue;
    SCOPED_TRACE(first->href());
    // The second parse uses no base: an href must be absolute and stand alone, and serializing it
    // again must give the same text.
    auto second = parse(first->href());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->href(), first->href());
  }
}

TEST(UrlPercentEncodingConformance, QueryAndFragmentEncodeAsUtf8) {
  const Json cases = testing::load_wpt("percent-encoding.json");
  int total = 0;
  for (const Json& c : cases) {
    if (!c.is_object()) continue;
    ++total;
    const std::string input = c["input"].get<std::string>();
    const std::string expected = c["output"]["utf-8"].get<std::string>();
    SCOPED_TRACE(describe(c));
    // The same input goes into both the query and the fragment of a special URL, so one case
    // checks both components against the UTF-8 output.
    auto url = parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->search(), "?" + expected);
    EXPECT_EQ(url->hash(), "#" + expected);
  }
  // The exact count pins the data file: if the number of cases changes, the test fails here.
  EXPECT_EQ(total, 7);
}

// For query and fragment, nullopt means absent. For port, it means either none or the scheme's
// default, as the ":443" case shows. credentials is true when a username or password is non-empty,
// so a bare "@" gives false.
struct RawCase {
  const char* input;
  const char* base;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  std::optional<uint16_t> port;
  bool credentials;
  bool opaque_path;
};

// The raw record keeps apart what the DOM shape folds together: no query vs
// an empty one, no fragment vs an empty one, no port vs the default one.
TEST(UrlRecord, RawPartsDistinguishNoneFromEmpty) {
  // The last two cases resolve against a base: "?q" replaces the base's query and drops its
  // fragment, while "#" keeps the base query "old" and sets an empty fragment.
  const RawCase cases[] = {
      {"https://a.example/p", nullptr, std::nullopt, std::nullopt, std::nullopt, false, false},
      {"https://a.example/p?#", nullptr, "", "", std::nullopt, false, false},
      {"https://a.example:443/p?x=1#f", nullptr, "x=1", "f", std::nullopt, false, false},
      {"https://a.example:8443/", nullptr, std::nullopt, std::nullopt, 8443, false, false},
      {"https://u@a.example/", nullptr, std::nullopt, std::nullopt, std::nullopt, true, false},
      {"https://:p@a.example/", nullptr, std::nullopt, std::nullopt, std::nullopt, true, false},
      {"https://@a.example/", nullptr, std::nullopt, std::nullopt, std::nullopt, false, false},
      {"mailto:x@y.example?subject=hi", nullptr, "subject=hi", std::nullopt, std::nullopt, false,
       true},
      {"?q", "https://a.example/dir/file?old#frag", "q", std::nullopt, std::nullopt, false, false},
      {"#", "https://a.example/dir/file?old#frag", "old", "", std::nullopt, false, false},
  };
  for (const RawCase& c : cases) {
    SCOPED_TRACE(c.input);
    std::optional<Url> base;
    if (c.base) base = parse(c.base).value();
    auto url = parse(c.input, base ? &*base : nullptr);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
    EXPECT_EQ(url->port_number(), c.port);
    EXPECT_EQ(url->has_credentials(), c.credentials);
    EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  }
}

struct AppUrlCase {
  const char* input;
  const char* href;
  const char* hostname;
  const char* pathname;
};

// The application's own schemes are not special: hosts keep their case and
// escapes, and paths are only percent-encoded, never decoded.
TEST(UrlRecord, ApplicationSchemesKeepHostsAndPathsAsWritten) {
  // The scheme is lower-cased but the host "User" is not. "ñandú" is percent-encoded as UTF-8,
  // while an existing "%C3%B1" stays as written. A URL with no path has an empty pathname, while
  // "/" keeps its slash.
  const AppUrlCase cases[] = {
      {"thevessmark://user/Jugador_01", "thevessmark://user/Jugador_01", "user", "/Jugador_01"},
      {"THEVESSMARK://User/x", "thevessmark://User/x", "User", "/x"},
      {"thevessmark://messages/%C3%B1-a", "thevessmark://messages/%C3%B1-a", "messages", "/%C3%B1-a"},
      {"thevessmark://user/ñandú", "thevessmark://user/%C3%B1and%C3%BA", "user", "/%C3%B1and%C3%BA"},
      {"thevessmark://user/a b", "thevessmark://user/a%20b", "user", "/a%20b"},
      {"thevessmark://user", "thevessmark://user", "user", ""},
      {"thevessmark://user/", "thevessmark://user/", "user", "/"},
      {"thevessmark://desktop%2Dlogin/x", "thevessmark://desktop%2Dlogin/x", "desktop%2Dlogin", "/x"},
      {"vessmark://localhost/index.html?state=offline", "vessmark://localhost/index.html?state=offline",
       "localhost", "/index.html"},
  };
  for (const AppUrlCase& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse(c.input);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->hostname(), c.hostname);
    EXPECT_EQ(url->pathname(), c.pathname);
    // None of these schemes is special, and each one's origin is opaque, so it serializes as
    // "null".
    EXPECT_FALSE(url->is_special());
    EXPECT_TRUE(url->origin().is_opaque());
  }
}

TEST(UrlRecord, FailureCarriesTheInvalidUrlText) {
  // Each input fails for a different reason (empty, no host, space in the host, unclosed bracket,
  // port over 65535, no scheme, IPv4 part over 255), yet every error carries the same kInvalidUrl
  // text.
  for (const char* input : {"", "https://", "http://exa mple.com/", "http://[::1/", "https://a:99999/",
                            "relative/only", "http://1.2.3.256/"}) {
    SCOPED_TRACE(input);
    auto url = parse(input);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().message(), kInvalidUrl);
  }
}

struct BytesCase {
  const char* name;
  std::string input;
  std::optional<std::string> href;  // none: the input is no URL
};

// Lets gtest name a case by its name instead of printing the raw bytes of its input.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

// The parser reads bytes, not characters: an ill-formed UTF-8 sequence in any
// component becomes U+FFFD (one per maximal subpart) before it is encoded or
// decoded further, and a removed tab or newline never joins two bytes into a
// character.
class UrlParserBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(UrlParserBytes, ReplacesIllFormedUtf8PerComponent) {
  const BytesCase& c = GetParam();
  auto url = parse(c.input);
  ASSERT_EQ(url.ok(), c.href.has_value()) << (url.ok() ? url->href() : "no URL");
  if (c.href) {
    EXPECT_EQ(url->href(), *c.href);
  }
}

// The names become the test suffixes. In the tab and newline cases, removing the character leaves
// \xC3 and \xA9 as two separate ill-formed bytes, so each becomes its own U+FFFD (%EF%BF%BD)
// instead of joining into one character. In the domain cases that replacement makes the host fail,
// while the escaped "%C3%A9" decodes and becomes xn--9ca. In DotSegmentAcrossTab, ".\t%2E" becomes
// ".%2E", a double-dot segment that removes "x".
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParserBytes,
    ::testing::Values(
        BytesCase{"PathCharacter", "https://h/\xC3\xA9", "https://h/%C3%A9"},
        BytesCase{"PathTabBetweenBytes", "https://h/\xC3\t\xA9", "https://h/%EF%BF%BD%EF%BF%BD"},
        BytesCase{"PathQueryFragment", "https://h/a\xFF" "b?\xC3(#\xE2\x82",
                  "https://h/a%EF%BF%BDb?%EF%BF%BD(#%EF%BF%BD"},
        BytesCase{"UserInfo", "https://\xC3\xA9x:\xE2\x82@h/", "https://%C3%A9x:%EF%BF%BD@h/"},
        // The replacement comes before the host's escapes are decoded.
        BytesCase{"OpaqueHostBeforeEscape", "sc://\xC3%A9/", "sc://%EF%BF%BD%A9/"},
        BytesCase{"DomainBeforeEscape", "https://\xC3%A9.example/", std::nullopt},
        BytesCase{"DomainEscaped", "https://%C3%A9.example/", "https://xn--9ca.example/"},
        BytesCase{"DomainTabBetweenBytes", "https://\xC3\t\xA9.example/", std::nullopt},
        BytesCase{"DomainCharacter", "https://\xC3\xA9.example/", "https://xn--9ca.example/"},
        BytesCase{"OpaquePathNewlineBetweenBytes", "mailto:a\xC3\n\xA9" "b c?x", "mailto:a%EF%BF%BD%EF%BF%BDb c?x"},
        BytesCase{"FilePathTabBetweenBytes", "file:///\xC3\t\xA9/C|/x", "file:///%EF%BF%BD%EF%BF%BD/C|/x"},
        BytesCase{"DotSegmentAcrossTab", "https://h/x/.\t%2E/y", "https://h/y"}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

// Concatenates count copies of unit; a count of zero or less gives an empty string.
std::string repeated(std::string_view unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// Long inputs keep the meaning of their short forms.
TEST(UrlParserLongInputs, UserInfoWithManyAtSignsKeepsAllButTheLast) {
  // Userinfo ends at the last "@". In the 50000 "u:p@" units, the first colon splits off the
  // username "u". Every later "@" and ":" is escaped into the password as %40 and %3A, giving 1 +
  // 49998 + 1 units.
  auto url = parse("https://" + repeated("u:p@", 50000) + "h/");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p%40" + repeated("u%3Ap%40", 49998) + "u%3Ap");
  EXPECT_EQ(url->hostname(), "h");
  EXPECT_FALSE(parse("https://" + repeated("u@", 50000) + "/x").ok()) << "no host after the last @";
}

TEST(UrlParserLongInputs, DotSegmentsCollapseAcrossTheWholePath) {
  // Each unit "a/%2e%2E/b/./" collapses to "/b": the escaped pair counts as "..", which removes
  // "a", and "." is dropped. So 40000 units leave 40000 copies of "/b" before "/c".
  auto url = parse("https://h/" + repeated("a/%2e%2E/b/./", 40000) + "c?q#f");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->pathname(), repeated("/b", 40000) + "/c");
  // The path has 1000 segments followed by 1001 "..". The extra ".." at the root is dropped rather
  // than failing, which leaves only "/z".
  auto up = parse("https://h/" + repeated("a/", 1000) + repeated("../", 1001) + "z");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up->href(), "https://h/z");
}

TEST(UrlParserLongInputs, EncodedTextGrowsBeyondTheInput) {
  // Each " ñ" of three bytes is written as nine; the buffers outgrow the input.
  auto url = parse("https://h/" + repeated(" \xC3\xB1", 200000) + "?" + repeated(" \xC3\xB1", 200000));
  ASSERT_TRUE(url.ok());
  // EXPECT_TRUE with == reports only the expression on failure, not the two strings of about 1.8
  // million characters each.
  EXPECT_TRUE(url->pathname() == "/" + repeated("%20%C3%B1", 200000));
  EXPECT_TRUE(url->search() == "?" + repeated("%20%C3%B1", 200000));
}

TEST(UrlPercentDecode, DecodesToBytesAndKeepsMalformedEscapes) {
  // Each valid %XX becomes one byte of any value, including 0xFF and NUL, with hex digits in
  // either case. A "%" not followed by two hex digits is kept as written. Decoding is a single
  // pass, so "%25" gives a lone "%".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"%41%42c", "ABc"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%ff%00x", std::string("\xFF\0x", 3)},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"100%25", "100%"},
      {"a%2fb", "a/b"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(percent_decode(input), expected);
  }
}

}  // namespace
}  // namespace vessmark::url
