/*
 * Tests the main-window navigation policy. decide_main_navigation returns whether the main webview
 * may load a target; instead of loading, it may call back to deliver a login return, queue a deep
 * link, navigate to a canonical site URL in the background or open the target outside. The fixture
 * records each callback as one log line and replaces the clock with a field the tests move, so the
 * time window of a trusted sign-in or payment start can be tested at exact instants. DesktopState
 * holds what decisions leave behind: the last site URL and the trusted host with its start time.
 * The last tables cover canonical_site_url and is_allowed_external_url on their own.
 */
#include "main/navigation_policy.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A failed parse is reported non-fatally with the literal and the parser's message, then value()
// is still called.
url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed.ok()) ADD_FAILURE() << "cannot parse " << text << ": " << parsed.error().message();
  return std::move(parsed).value();
}

// A desktop state on the production site, the shell page of the local origin,
// a clock that tests move, and a log of what the policy started.
class PolicyFixture : public ::testing::Test {
 protected:
  // The shell URL is set so that local-page rows can pass. Every callback only appends a line to
  // log, so each test compares log with the exact sequence of side effects.
  PolicyFixture()
      : state(must_parse("https://thevessmark.com/"), must_parse("vessmark://localhost/index.html"),
              must_parse("https://thevessmark.com/")) {
    actions.deliver_login_return = [this](const std::string& id) { log.push_back("deliver " + id); };
    actions.queue_pending_navigation = [this](const url::Url& u) { log.push_back("queue " + u.href()); };
    actions.navigate_main_in_background = [this](const url::Url& u) { log.push_back("navigate " + u.href()); };
    actions.open_external_in_background = [this](const url::Url& u) { log.push_back("open " + u.href()); };
    // Stand-ins for the application scheme's link parsers.
    actions.parse_login_return = [](const url::Url& u) -> std::optional<std::string> {
      if (u.scheme() == "thevessmark" && u.hostname() == "desktop-login") return u.pathname().substr(1);
      return std::nullopt;
    };
    actions.deep_link_route_url = [](const url::Url& u, const url::Url& site) -> std::optional<url::Url> {
      if (u.scheme() != "thevessmark" || u.hostname() != "user") return std::nullopt;
      return must_parse(site.href() + "u" + u.pathname());
    };
    // The policy reads time only through this callable, so assigning now controls what it sees.
    clock = [this] { return now; };
  }

  bool navigate(std::string_view target) {
    return decide_main_navigation(state, must_parse(target), actions, clock);
  }

  DesktopState state;
  NavigationActions actions;
  // Set well above the clock's epoch, so the test that moves the clock back 5 s stays above it.
  Clock::time_point now = Clock::time_point{} + 1000s;
  MonotonicClock clock;
  Strings log;
};

// Expected result, the exact callback log, and the last site URL the state must hold after the
// call.
struct PolicyCase {
  const char* target;
  bool allowed;
  Strings log;
  const char* last_site_url;  // after the decision
};

TEST_F(PolicyFixture, SingleNavigationTable) {
  const char* home = "https://thevessmark.com/";
  // Same-origin site URLs are allowed and become the last site URL in normalized form, so the :443
  // row stores no port. Site URLs with userinfo are refused with no callback. The http and www
  // forms of the site are refused but re-navigated to their canonical https form. Other ports,
  // subdomains and foreign hosts go outside. Provider authorize and checkout paths are allowed
  // without moving the last site URL. The about, data, file and ftp rows are refused silently, and
  // of the local URLs only the index.html page (with its query or fragment) is allowed.
  const PolicyCase cases[] = {
      {"https://thevessmark.com/social/foros?page=2#top", true, {}, "https://thevessmark.com/social/foros?page=2#top"},
      {"https://thevessmark.com:443/tienda", true, {}, "https://thevessmark.com/tienda"},
      {"https://ana@thevessmark.com/", false, {}, home},
      {"https://:secret@thevessmark.com/", false, {}, home},
      {"http://thevessmark.com/recursos?q=1#x", false, {"navigate https://thevessmark.com/recursos?q=1#x"}, home},
      {"https://www.thevessmark.com/hosting?a=b#c", false, {"navigate https://thevessmark.com/hosting?a=b#c"}, home},
      {"http://www.thevessmark.com/", false, {"navigate https://thevessmark.com/"}, home},
      {"http://WWW.TheVessmark.com/Path", false, {"navigate https://thevessmark.com/Path"}, home},
      {"https://thevessmark.com:8443/a", false, {"open https://thevessmark.com:8443/a"}, home},
      {"http://thevessmark.com:8080/a", false, {"open http://thevessmark.com:8080/a"}, home},
      {"https://forum.thevessmark.com/", false, {"open https://forum.thevessmark.com/"}, home},
      {"https://example.com/page", false, {"open https://example.com/page"}, home},
      {"https://github.com/login/oauth/authorize?client_id=7", true, {}, home},
      {"https://github.com/login/oauth/authorizeXYZ", true, {}, home},
      {"https://github.com:8443/login/oauth/authorize", true, {}, home},
      {"https://github.com/login/oauth", false, {"open https://github.com/login/oauth"}, home},
      {"http://github.com/login/oauth/authorize", false, {"open http://github.com/login/oauth/authorize"}, home},
      {"https://ana@github.com/login/oauth/authorize", false, {}, home},
      {"https://github.com.example.net/login/oauth/authorize", false,
       {"open https://github.com.example.net/login/oauth/authorize"}, home},
      {"https://checkout.stripe.com/c/pay/cs_1", true, {}, home},
      {"https://www.sandbox.paypal.com/checkoutnow?token=1", true, {}, home},
      {"mailto:ayuda@thevessmark.com", false, {"open mailto:ayuda@thevessmark.com"}, home},
      {"discord://-/channels/1", false, {"open discord://-/channels/1"}, home},
      {"about:blank", false, {}, home},
      {"data:text/html,hola", false, {}, home},
      {"file:///etc/passwd", false, {}, home},
      {"ftp://example.com/", false, {}, home},
      {"blob:https://thevessmark.com/5f1c", true, {}, "blob:https://thevessmark.com/5f1c"},
      {"blob:vessmark://localhost/5f1c", false, {}, home},
      {"blob:https://example.com/5f1c", false, {}, home},
      {"vessmark://localhost/index.html", true, {}, home},
      {"vessmark://localhost/index.html?state=offline", true, {}, home},
      {"vessmark://localhost:99/index.html", false, {}, home},
      {"vessmark://localhost/index.html#top", true, {}, home},
      // The shell page is the only local document of the main window.
      {"vessmark://localhost/launcher/index.html", false, {}, home},
      {"vessmark://localhost/client/manifest.json", false, {}, home},
      {"vessmark://localhost/shell.js", false, {}, home},
      {"vessmark://localhost/", false, {}, home},
      {"vessmark://localhost/index.html/", false, {}, home},
      {"thevessmark://desktop-login/abc", false, {"deliver abc"}, home},
      {"thevessmark://user/ana", false, {"queue https://thevessmark.com/u/ana"}, home},
      {"thevessmark://nowhere/x", false, {}, home},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Every row starts from the home URL and no trusted host; otherwise a provider row could let
    // later rows on that host through.
    state.set_last_site_url(must_parse(home));
    state.clear_trusted_return();
    log.clear();
    EXPECT_EQ(navigate(c.target), c.allowed);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(state.last_site_url().href(), c.last_site_url);
  }
}

// An allowed provider start stores the bare host, without scheme or path, together with the clock
// reading at that moment.
TEST_F(PolicyFixture, TrustedStartRemembersItsHostAndTime) {
  ASSERT_TRUE(navigate("https://github.com/login/oauth/authorize?client_id=7"));
  auto trusted = state.trusted_return();
  ASSERT_TRUE(trusted.has_value());
  EXPECT_EQ(trusted->host, "github.com");
  EXPECT_EQ(trusted->since, now);
}

// At start plus 599.999 s the elapsed time still counts as 599 whole seconds, so the cutoff falls
// exactly at 600 s. The refused target then goes to the open callback like any other foreign host.
TEST_F(PolicyFixture, TrustedReturnHoldsFor599WholeSeconds) {
  ASSERT_TRUE(navigate("https://github.com/login/oauth/authorize"));
  auto start = now;
  now = start + 300s;
  EXPECT_TRUE(navigate("https://github.com/session"));
  now = start + 599s + 999ms;
  EXPECT_TRUE(navigate("https://github.com/sessions/two-factor"));  // not renewed by the visits before
  now = start + 600s;
  EXPECT_FALSE(navigate("https://github.com/sessions/two-factor"));
  EXPECT_EQ(log, Strings{"open https://github.com/sessions/two-factor"});
  EXPECT_TRUE(state.trusted_return().has_value());  // expired, but still stored
}

// A clock reading earlier than the stored start is treated as zero elapsed time, so stepping back
// keeps the trust instead of ending it.
TEST_F(PolicyFixture, ClockReadingBeforeTheStartCountsAsNoTime) {
  ASSERT_TRUE(navigate("https://discord.com/oauth2/authorize"));
  now -= 5s;
  EXPECT_TRUE(navigate("https://discord.com/login"));
}

// The trust compares the hostname only, so another port on the same host passes. A subdomain,
// plain http or userinfo does not. Userinfo is refused without opening anything, while the other
// two go outside, as the log shows.
TEST_F(PolicyFixture, TrustedReturnIsOnlyTheSameHostOverHttps) {
  ASSERT_TRUE(navigate("https://github.com/login/oauth/authorize"));
  EXPECT_TRUE(navigate("https://github.com:444/other"));
  EXPECT_FALSE(navigate("https://api.github.com/user"));
  EXPECT_FALSE(navigate("http://github.com/other"));
  EXPECT_FALSE(navigate("https://ana@github.com/other"));
  EXPECT_EQ(log, (Strings{"open https://api.github.com/user", "open http://github.com/other"}));
}

// Only one trusted host is kept: the second start overwrites the first, and the first host's pages
// go outside again.
TEST_F(PolicyFixture, ASecondProviderReplacesTheFirst) {
  ASSERT_TRUE(navigate("https://github.com/login/oauth/authorize"));
  ASSERT_TRUE(navigate("https://discord.com/oauth2/authorize"));
  EXPECT_FALSE(navigate("https://github.com/session"));
  EXPECT_TRUE(navigate("https://discord.com/login"));
  EXPECT_EQ(log, Strings{"open https://github.com/session"});
}

// Loading a same-origin site page clears the stored trust at once rather than letting it run out.
TEST_F(PolicyFixture, ASitePageEndsTheTrustAtOnce) {
  ASSERT_TRUE(navigate("https://www.paypal.com/checkoutnow?token=9"));
  ASSERT_TRUE(navigate("https://thevessmark.com/tienda/gracias"));
  EXPECT_FALSE(state.trusted_return().has_value());
  EXPECT_FALSE(navigate("https://www.paypal.com/webapps/hermes"));
  EXPECT_EQ(log, Strings{"open https://www.paypal.com/webapps/hermes"});
  EXPECT_TRUE(navigate("https://www.paypal.com/checkoutnow?token=10"));  // a new start is trusted again
}

TEST_F(PolicyFixture, TargetsThatAreNoAbsoluteUrlAreDenied) {
  for (const char* text : {"", "/social", "thevessmark.com", "https://", "http://[::1"}) {
    SCOPED_TRACE(text);
    // The text entry point parses first. Empty text, a relative path, a bare host, a scheme with
    // no host and an unclosed IPv6 literal are all refused before any callback runs, as the empty
    // log below shows.
    EXPECT_FALSE(decide_main_navigation_text(state, text, actions, clock));
  }
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(decide_main_navigation_text(state, "https://thevessmark.com/x", actions, clock));
}

// With no shell stored, even the exact shell URL has nothing to match.
TEST_F(PolicyFixture, WithoutAShellUrlTheLocalPageIsDenied) {
  state.set_shell_url(std::nullopt);
  EXPECT_FALSE(navigate("vessmark://localhost/index.html"));
}

struct CanonicalCase {
  const char* url;
  const char* expected;  // nullptr: none
};

TEST(CanonicalSiteUrl, Table) {
  auto site = must_parse("https://thevessmark.com/");
  const CanonicalCase cases[] = {
      {"https://thevessmark.com/a?b#c", "https://thevessmark.com/a?b#c"},
      {"http://thevessmark.com/a?b#c", "https://thevessmark.com/a?b#c"},
      {"http://thevessmark.com:80/a", "https://thevessmark.com/a"},
      {"https://www.thevessmark.com:443/a", "https://thevessmark.com/a"},
      {"http://thevessmark.com/a?", "https://thevessmark.com/a?"},
      {"http://thevessmark.com/a#", "https://thevessmark.com/a#"},
      {"http://thevessmark.com/%7Eana/%20x", "https://thevessmark.com/%7Eana/%20x"},
      {"http://thevessmark.com//evil.example/x", "https://thevessmark.com//evil.example/x"},
      {"https://thevessmark.com:8443/a", nullptr},
      {"http://www.thevessmark.com:8080/", nullptr},
      {"https://m.thevessmark.com/", nullptr},
      {"https://www.www.thevessmark.com/", nullptr},
      {"https://thevessmark.com.example.net/", nullptr},
      {"ws://thevessmark.com/", nullptr},
      {"http://ana@thevessmark.com/", nullptr},
      {"https://ana@thevessmark.com/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = canonical_site_url(must_parse(c.url), site);
    if (c.expected == nullptr) {
      // gtest evaluates the streamed href only when the expectation fails, that is only when a
      // value is present to print.
      EXPECT_FALSE(result.has_value()) << result->href();
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->href(), c.expected);
      // Besides the href, every produced URL must carry the bare production host.
      EXPECT_EQ(result->host(), "thevessmark.com");
    }
  }
}

TEST(AllowedExternalUrl, Table) {
  // In this table, http and https in any letter case, mailto and the discord scheme are allowed,
  // but http(s) with userinfo is not. The file, javascript, data, ftp, tel, blob and thevessmark
  // schemes are refused.
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true},      {"http://example.com/", true},
      {"mailto:ana@example.com", true},    {"discord://-/users/1", true},
      {"HTTPS://example.com/", true},      {"https://ana@example.com/", false},
      {"http://:pw@example.com/", false},  {"file:///tmp/x", false},
      {"javascript:alert(1)", false},      {"data:text/plain,x", false},
      {"ftp://example.com/", false},       {"thevessmark://user/ana", false},
      {"tel:+34600000000", false},         {"blob:https://example.com/1", false},
  };
  for (const auto& [text, allowed] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_allowed_external_url(must_parse(text)), allowed);
  }
}

}  // namespace
}  // namespace vessmark::desktop
