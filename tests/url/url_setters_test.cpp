// The pathname, search and hash setters against the web-platform-tests data,
// and the raw query and fragment setters.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "url/url.h"
#include "wpt_data.h"

namespace vessmark::url {
namespace {


// Maps a key of a case's "expected" object to the matching getter; an unknown key records a
// non-fatal failure and returns an empty string, so the remaining keys are still checked.
std::string component(const Url& url, const std::string& key) {
  if (key == "href") return url.href();
  if (key == "origin") return url.origin().ascii_serialization();
  if (key == "protocol") return url.protocol();
  if (key == "username") return url.username();
  if (key == "password") return url.password();
  if (key == "host") return url.host();
  if (key == "hostname") return url.hostname();
  if (key == "port") return url.port();
  if (key == "pathname") return url.pathname();
  if (key == "search") return url.search();
  if (key == "hash") return url.hash();
  ADD_FAILURE() << "unknown component " << key;
  return {};
}

using Setter = std::function<void(Url&, const std::string&)>;

// The parameter is a group name of setters_tests.json, used as the data key, the setter map key
// and the test name suffix.
class SetterConformance : public ::testing::TestWithParam<const char*> {};

TEST_P(SetterConformance, EveryCaseOfTheGroup) {
  const std::string group = GetParam();
  // Only the three instantiated groups have setters; setters.at throws std::out_of_range for any
  // other name.
  const std::map<std::string, Setter> setters = {
      {"pathname", [](Url& u, const std::string& v) { u.set_pathname(v); }},
      {"search", [](Url& u, const std::string& v) { u.set_search(v); }},
      {"hash", [](Url& u, const std::string& v) { u.set_hash(v); }},
  };
  const Json data = testing::load_wpt("setters_tests.json");
  int total = 0;
  for (const Json& c : data[group]) {
    ++total;
    SCOPED_TRACE(c.dump());
    // Every case's href must parse; a failing ASSERT ends this group's remaining cases.
    auto url = parse(c["href"].get<std::string>());
    ASSERT_TRUE(url.ok());
    setters.at(group)(*url, c["new_value"].get<std::string>());
    // Only the components a case lists under "expected" are compared, not the whole URL.
    for (const auto& [key, expected] : c["expected"].items())
      EXPECT_EQ(component(*url, key), expected.get<std::string>()) << key;
  }
  std::printf("setters_tests.json %s: %d cases\n", group.c_str(), total);
  // Catches a misnamed or empty group, where the loop would run zero times and pass silently.
  EXPECT_GT(total, 10);
}

INSTANTIATE_TEST_SUITE_P(Groups, SetterConformance, ::testing::Values("pathname", "search", "hash"),
                         [](const auto& info) { return std::string(info.param); });

// A nullopt query or fragment removes that component, while "" keeps it present but empty.
struct RawSetterCase {
  const char* href;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
  const char* expected;
};

// Copying the query and fragment of one URL into another keeps none apart
// from empty, which the DOM setters cannot do ("" removes the component).
TEST(UrlRawSetters, QueryAndFragmentKeepNoneApartFromEmpty) {
  // Traces: nullopt drops "?old#old"; space, quote and backtick are percent-encoded for https, but
  // the quote stays raw under the non-special "sc"; "#" becomes %23 in the query yet stays in the
  // fragment; existing escapes and a malformed "%zz" pass through unchanged.
  const RawSetterCase cases[] = {
      {"https://a.example/p?old#old", std::nullopt, std::nullopt, "https://a.example/p"},
      {"https://a.example/p", "", "", "https://a.example/p?#"},
      {"https://a.example/p", "chat=a b'", "x y`", "https://a.example/p?chat=a%20b%27#x%20y%60"},
      {"sc://a.example/p", "a'b", std::nullopt, "sc://a.example/p?a'b"},
      {"https://a.example/p", "a#b", "c#d", "https://a.example/p?a%23b#c#d"},
      {"https://a.example/p", "%41%zz", std::nullopt, "https://a.example/p?%41%zz"},
  };
  for (const RawSetterCase& c : cases) {
    SCOPED_TRACE(c.href);
    Url url = parse(c.href).value();
    url.set_query(c.query);
    url.set_fragment(c.fragment);
    EXPECT_EQ(url.href(), c.expected);
    // Comparing with a fresh parse of the expected href checks that the raw setters leave the same
    // absent-versus-empty state as parsing would.
    EXPECT_EQ(url.query(), parse(c.expected)->query());
    EXPECT_EQ(url.fragment(), parse(c.expected)->fragment());
  }
}

TEST(UrlRawSetters, PathnameReplacesThePathWithDotSegmentsResolved) {
  // Traces: "%2e%2E" counts as a ".." segment, backslashes separate segments for https, a relative
  // value gains a leading "/", "" yields "/", and "?x#y" is kept each time.
  const std::pair<const char*, const char*> cases[] = {
      {"/social/mensajes", "https://site.example/social/mensajes?x#y"},
      {"a/../b/./c", "https://site.example/b/c?x#y"},
      {"/%2e%2E/x", "https://site.example/x?x#y"},
      {"\\back\\slash", "https://site.example/back/slash?x#y"},
      {"", "https://site.example/?x#y"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    // Parsed anew for each case so every setter call starts from "/old/path".
    Url url = parse("https://site.example/old/path?x#y").value();
    url.set_pathname(value);
    EXPECT_EQ(url.href(), expected);
  }
}

}  // namespace
}  // namespace vessmark::url
