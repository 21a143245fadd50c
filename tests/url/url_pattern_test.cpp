// The URL Pattern subset: the web-platform-tests cases written as one
// constructor string, and the cases of the command grants' site pattern.
#include <gtest/gtest.h>

#include <cstdio>

#include "url/pattern.h"
#include "wpt_data.h"

namespace vessmark::url {
namespace {


// True when text begins with prefix; used to check error messages against their fixed prefix
// constants.
bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Maps a data key to the pattern's matching component getter; an unknown key records a test
// failure and returns an empty string.
std::string pattern_component(const UrlPattern& p, const std::string& key) {
  if (key == "protocol") return p.protocol();
  if (key == "username") return p.username();
  if (key == "password") return p.password();
  if (key == "hostname") return p.hostname();
  if (key == "port") return p.port();
  if (key == "pathname") return p.pathname();
  if (key == "search") return p.search();
  if (key == "hash") return p.hash();
  ADD_FAILURE() << key;
  return {};
}

// Every case whose pattern is one constructor string (no base URL) and whose
// input, if any, is one URL string runs. Each of them is either answered as
// the standard answers it, or refused with the "not supported" error: the
// subset never accepts a pattern and then matches differently. Cases with a
// base URL, a dictionary pattern or dictionary inputs use features the
// subset leaves out (URLPatternInit, relative patterns) and do not run.
TEST(UrlPatternConformance, ConstructorStringCasesOfUrlPatternTestData) {
  const Json cases = testing::load_wpt("urlpatterntestdata.json");
  const char* kComponents[] = {"protocol", "username", "password", "hostname",
                               "port",     "pathname", "search",   "hash"};
  // considered counts the cases that run. Each ends as answered (the standard's result, including
  // errors the standard also raises) or refused (valid under the standard but reported as
  // unsupported).
  int considered = 0, answered = 0, refused = 0;
  for (const Json& c : cases) {
    const Json& pattern = c["pattern"];
    // A case runs only when its pattern is one string, not a dictionary or a string paired with a
    // base URL.
    if (pattern.size() != 1 || !pattern[0].is_string()) continue;
    const Json inputs = c.value("inputs", Json::array());
    // At most one input, and it must be a string; cases with no inputs check only the components.
    if (inputs.size() > 1 || (inputs.size() == 1 && !inputs[0].is_string())) continue;
    ++considered;
    SCOPED_TRACE(c.dump());
    auto parsed = UrlPattern::parse(pattern[0].get<std::string>());
    const bool expect_error = c["expected_obj"] == "error";
    if (!parsed.ok()) {
      const std::string& message = parsed.error().message();
      if (expect_error) {
        // When the standard also refuses the pattern, either message prefix is accepted.
        EXPECT_TRUE(starts_with(message, kInvalidPattern) ||
                    starts_with(message, kUnsupportedPatternFeature))
            << message;
        ++answered;
      } else {
        // A pattern the standard accepts may be refused only as unsupported, never as invalid.
        EXPECT_TRUE(starts_with(message, kUnsupportedPatternFeature))
            << "refused a valid pattern that uses only supported features: " << message;
        ++refused;
      }
      continue;
    }
    // A pattern that parses must be one the standard accepts, and it must give every component the
    // standard gives.
    ASSERT_FALSE(expect_error) << "accepted a pattern the standard refuses";
    const Json& expected = c["expected_obj"];
    const Json empty = c.value("exactly_empty_components", Json::array());
    for (const char* key : kComponents) {
      // A component the expected object leaves out defaults to "*", and one listed in
      // exactly_empty_components must be the empty string.
      std::string want = "*";
      if (expected.contains(key)) want = expected[key].get<std::string>();
      for (const Json& e : empty)
        if (e == key) want = "";
      EXPECT_EQ(pattern_component(*parsed, key), want) << key;
    }
    if (inputs.size() == 1) {
      auto url = parse(inputs[0].get<std::string>());
      // A null expected_match means no match, and an input that fails to parse counts as not
      // matching.
      const bool expect_match = !c["expected_match"].is_null();
      EXPECT_EQ(url.ok() && parsed->test(*url), expect_match);
    }
    ++answered;
  }
  std::printf("urlpatterntestdata.json: %d constructor-string cases, %d answered as the standard, "
              "%d refused as unsupported\n",
              considered, answered, refused);
  // The floor stops the test from passing by refusing or skipping nearly every case.
  EXPECT_GE(answered, 15);
}

struct MatchCase {
  const char* url;
  bool matches;
};

// The grants admit the site's pages with "https://<site>/*".
TEST(UrlPatternSite, MatchesEveryPageOfTheSiteOriginOnly) {
  // The URL is canonicalized before matching, so the default port, host case, dot segments and
  // credentials make no difference. Any other scheme, port or host does not match, including a
  // blob: URL of the same site.
  const UrlPattern site = UrlPattern::parse("https://site.example/*").value();
  const MatchCase cases[] = {
      {"https://site.example/", true},
      {"https://site.example", true},
      {"https://site.example/social/mensajes?chat=abc#top", true},
      {"https://site.example/?", true},
      {"https://site.example/#", true},
      {"https://SITE.example:443/a", true},        // default port and case are canonical
      {"https://site.example/a/../b", true},
      {"https://user:pw@site.example/", true},      // credentials are not written: wildcards
      {"https://site.example:8443/", false},
      {"http://site.example/", false},
      {"https://www.site.example/", false},
      {"https://site.example.evil.example/", false},
      {"https://evil.example/https://site.example/", false},
      {"wss://site.example/", false},
      {"blob:https://site.example/uuid", false},    // blob: is its own protocol
      {"vessmark://localhost/index.html", false},
      {"about:blank", false},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parse(c.url);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(site.test(*url), c.matches);
  }
}

struct PatternCase {
  const char* pattern;
  const char* url;
  bool matches;
};

TEST(UrlPatternSubset, LiteralsPrefixesAndWildcards) {
  const PatternCase cases[] = {
      {"https://site.example/launchers/*", "https://site.example/launchers/", true},
      {"https://site.example/launchers/*", "https://site.example/launchers/x/y", true},
      {"https://site.example/launchers/*", "https://site.example/launchers", false},
      {"https://site.example/launchers*", "https://site.example/launchers-old", true},
      {"https://site.example/a b/*", "https://site.example/a%20b/c", true},
      {"https://site.example/exact", "https://site.example/exact?q", true},
      {"https://site.example/exact", "https://site.example/exact/", false},
      {"https://site.example:8443/*", "https://site.example:8443/x", true},
      {"https://site.example:8443/*", "https://site.example/x", false},
      {"https://site.example:443/*", "https://site.example/x", true},
      {"HTTPS://Bücher.example/*", "https://xn--bcher-kva.example/", true},
      {"http://[::1]:8080/*", "http://[0::1]:8080/x", true},
      {"https://site.example/*?x=1", "https://site.example/p?x=1", false},  // "*?" is a modifier
      {"https://site.example/p?x=1", "https://site.example/p?x=1", true},
      {"https://site.example/p?x=1", "https://site.example/p?x=2", false},
      {"https://site.example/p#f", "https://site.example/p#f", true},
      {"https://site.example/p#f", "https://site.example/p?q#f", false},  // search became ""
      {"*://site.example/*", "wss://site.example/x", true},
      {"https://*/*", "https://anything.example/x", true},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.url);
    auto pattern = UrlPattern::parse(c.pattern);
    // Patterns containing "*?" must be refused as an unsupported modifier, so those cases check
    // only the refusal and skip matching.
    if (std::string_view(c.pattern).find("*?") != std::string_view::npos) {
      EXPECT_FALSE(pattern.ok());
      continue;
    }
    ASSERT_TRUE(pattern.ok()) << pattern.error().message();
    auto url = parse(c.url);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(pattern->test(*url), c.matches);
  }
}

struct RefusedCase {
  const char* pattern;
  const char* message;
};

// Each refusal's full message is compared: the unsupported-feature or invalid-pattern prefix, then
// the feature or component at fault, then the whole pattern in quotes.
TEST(UrlPatternSubset, RefusesWhatItDoesNotImplementByName) {
  const RefusedCase cases[] = {
      {"https://site.example/:id", "URL pattern feature not supported: named group in \"https://site.example/:id\""},
      {"https://site.example/a\\:b", "URL pattern feature not supported: escaped character in \"https://site.example/a\\:b\""},
      {"https://site.example/(a|b)", "URL pattern feature not supported: regular expression group in \"https://site.example/(a|b)\""},
      {"https://{www.}?site.example/*", "URL pattern feature not supported: group in braces in \"https://{www.}?site.example/*\""},
      {"https://*.site.example/*", "URL pattern feature not supported: wildcard inside a component in \"https://*.site.example/*\""},
      {"https://site.example/*/x", "URL pattern feature not supported: wildcard inside a component in \"https://site.example/*/x\""},
      {"https://site.example/*?", "URL pattern feature not supported: modifier in \"https://site.example/*?\""},
      {"https://site.example/a+", "URL pattern feature not supported: modifier in \"https://site.example/a+\""},
      {"https://u@site.example/*", "URL pattern feature not supported: credentials in \"https://u@site.example/*\""},
      {"data:foobar", "URL pattern feature not supported: named group in \"data:foobar\""},
      {"/relative/*", "Invalid URL pattern: a pattern needs a protocol (relative patterns are not supported) in \"/relative/*\""},
      {"https://site.example:99999/*", "Invalid URL pattern: port in \"https://site.example:99999/*\""},
      {"https://site.example:8x/*", "Invalid URL pattern: port in \"https://site.example:8x/*\""},
      {"https://exa mple/*", "Invalid URL pattern: hostname in \"https://exa mple/*\""},
      {"1https://site.example/*", "Invalid URL pattern: protocol in \"1https://site.example/*\""},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_FALSE(pattern.ok());
    EXPECT_EQ(pattern.error().message(), c.message);
  }
}

}  // namespace
}  // namespace vessmark::url
