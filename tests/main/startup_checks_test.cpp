/*
 * Runs check_site_url and page_bridge_call over tables of cases. The site check accepts only the
 * production origin, with any number of trailing slashes or an explicit port 443, and returns the
 * URL unchanged. Paths, queries, fragments, plain http, other hosts, other ports and user info all
 * fail with one message; a missing URL fails with its own. The bridge call trims the script and
 * calls it with the site origin, a version, a platform and false.
 */
#include "main/startup_checks.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

struct SiteCase {
  const char* window_url;  // nullptr: a page of the application's own
  const char* error;       // nullptr: accepted
};

TEST(SiteUrlCheck, OnlyTheProductionOriginWithTrailingSlashesPasses) {
  const SiteCase cases[] = {
      {"https://thevessmark.com/", nullptr},
      {"https://thevessmark.com", nullptr},
      {"https://thevessmark.com////", nullptr},
      {"https://thevessmark.com:443/", nullptr},
      {"https://thevessmark.com/home", "Unexpected production site origin"},
      {"https://thevessmark.com/?x", "Unexpected production site origin"},
      {"https://thevessmark.com/#", "Unexpected production site origin"},
      {"http://thevessmark.com/", "Unexpected production site origin"},
      {"https://www.thevessmark.com/", "Unexpected production site origin"},
      {"https://thevessmark.com:8443/", "Unexpected production site origin"},
      {"https://ana@thevessmark.com/", "Unexpected production site origin"},
      {nullptr, "Desktop main window requires an HTTPS site URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_url ? c.window_url : "(local page)");
    std::optional<url::Url> parsed;
    if (c.window_url) {
      auto p = url::parse(c.window_url);
      ASSERT_TRUE(p.ok());
      parsed = std::move(p).value();
    }
    // A case without a URL passes nullptr, and every case checks against the same expected origin
    // string.
    auto result = check_site_url(parsed ? &*parsed : nullptr, "https://thevessmark.com");
    if (c.error == nullptr) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      // Safe to dereference because every accepted case has a URL; the href must match exactly, so
      // trailing slashes are not stripped.
      EXPECT_EQ(result->href(), parsed->href());  // kept with its slashes
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), c.error);
    }
  }
}

TEST(PageBridgeCall, WrapsTheTrimmedScriptWithItsFourArguments) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://thevessmark.com/", R"((function(o,v,p,d){})("https://thevessmark.com","0.4.4","windows",false);)"},
      {"https://127.0.0.1:8443/", R"((function(o,v,p,d){})("https://127.0.0.1:8443","0.4.4","windows",false);)"},
      {"https://thevessmark.com:443///", R"((function(o,v,p,d){})("https://thevessmark.com","0.4.4","windows",false);)"},
  };
  for (const auto& [site, expected] : cases) {
    SCOPED_TRACE(site);
    auto site_url = url::parse(site);
    ASSERT_TRUE(site_url.ok());
    // Leading spaces, tab, newline and a trailing CRLF must all vanish from the output.
    auto call = page_bridge_call(" \n\tfunction(o,v,p,d){}\r\n  ", *site_url);
    ASSERT_TRUE(call.ok()) << call.error().message();
    EXPECT_EQ(*call, expected);
  }
}

}  // namespace
}  // namespace vessmark::desktop
