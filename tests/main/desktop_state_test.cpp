/*
 * Checks the desktop state's two URL predicates and its pending-navigation slot with table-driven
 * gtest cases. Each row pairs a URL with a reference URL or stored shell URL and the expected
 * verdict. The loops parse both sides with must_parse and wrap each check in SCOPED_TRACE, so a
 * failing row names itself. The last test calls set_pending_navigation and take_pending_navigation
 * in order, which shows that the slot holds one value, that a newer value replaces it, and that a
 * take empties it.
 */
#include "main/desktop_state.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

// ADD_FAILURE is non-fatal, so execution goes on to value() either way; the failure message
// carries the literal and the parser's own error text.
url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  if (!parsed.ok()) ADD_FAILURE() << "cannot parse " << text << ": " << parsed.error().message();
  return std::move(parsed).value();
}

// One row: the candidate URL, the reference it is compared with, and whether the two must count as
// the same origin with no credentials.
struct OriginCase {
  const char* url;
  const char* reference;
  bool same;
};

TEST(SameOriginNoCredentials, Table) {
  const char* site = "https://thevessmark.com/";
  // The default port, the case of the host, and the path, query and fragment do not matter. Any
  // userinfo breaks the match, whether user only, user and password, or password only, and so does
  // another scheme, a non-default port or a www subdomain. A blob URL matches through its inner
  // origin. The file and custom-scheme rows do not match even against an identical reference,
  // while the loopback http row matches across paths.
  const OriginCase cases[] = {
      {"https://thevessmark.com/social?x#y", site, true},
      {"https://thevessmark.com:443/", site, true},
      {"https://THEVESSMARK.com/a", site, true},
      {"https://ana@thevessmark.com/", site, false},
      {"https://ana:pw@thevessmark.com/", site, false},
      {"https://:pw@thevessmark.com/", site, false},
      {"http://thevessmark.com/", site, false},
      {"https://thevessmark.com:8443/", site, false},
      {"https://www.thevessmark.com/", site, false},
      {"blob:https://thevessmark.com/uuid", site, true},
      {"blob:https://example.com/uuid", site, false},
      {"about:blank", site, false},
      {"data:text/html,x", site, false},
      {"file:///index.html", "file:///index.html", false},
      {"thevessmark://user/ana", "thevessmark://user/ana", false},
      {"http://127.0.0.1:8443/", "http://127.0.0.1:8443/x", true},
  };
  for (const auto& c : cases) {
    // Prefixes any failure in this iteration with both URLs, since the expected bool alone does
    // not identify the row.
    SCOPED_TRACE(std::string(c.url) + " vs " + c.reference);
    EXPECT_EQ(same_origin_no_credentials(must_parse(c.url), must_parse(c.reference)), c.same);
  }
}

// A row for is_shell_document: the shell URL stored in the state, the URL under test, and whether
// it must count as the shell document.
struct ShellCase {
  const char* shell_url;  // nullptr: none stored
  const char* url;
  bool shell;
};

TEST(IsShellDocument, Table) {
  const char* local = "vessmark://localhost/index.html";
  const char* http_local = "http://vessmark.localhost/index.html";
  const ShellCase cases[] = {
      {local, "vessmark://localhost/index.html", true},
      {local, "vessmark://localhost/index.html?state=offline", true},
      {local, "vessmark://localhost/launcher/index.html", true},
      {local, "vessmark://localhost:8080/index.html", false},
      {local, "vessmark://ana@localhost/index.html", false},
      {local, "vessmark://otherhost/index.html", false},
      {local, "other://localhost/index.html", false},
      {local, "blob:vessmark://localhost/uuid", true},
      {local, "blob:vessmark://localhost:1/uuid", false},
      {local, "https://thevessmark.com/", false},
      {local, "about:blank", false},
      {http_local, "http://vessmark.localhost/index.html?state=offline", true},
      {http_local, "http://vessmark.localhost/other.html", true},
      {http_local, "http://vessmark.localhost:81/index.html", false},
      {http_local, "http://ana@vessmark.localhost/index.html", false},
      {http_local, "blob:http://vessmark.localhost/uuid", true},
      {nullptr, "vessmark://localhost/index.html", false},
      {nullptr, "http://vessmark.localhost/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.shell_url ? c.shell_url : "(none)") + " / " + c.url);
    std::optional<url::Url> shell;
    if (c.shell_url) shell = must_parse(c.shell_url);
    // Only the second constructor argument changes between rows; the other two stay the production
    // site.
    DesktopState state(must_parse("https://thevessmark.com/"), shell, must_parse("https://thevessmark.com/"));
    EXPECT_EQ(is_shell_document(must_parse(c.url), state), c.shell);
  }
}

// Two sets come before one take, yet only the later URL comes back, so a set overwrites rather
// than queues, and a take both reads and clears.
TEST(DesktopStateFields, PendingNavigationIsTakenOnceAndReplacedByANewerOne) {
  DesktopState state(must_parse("https://thevessmark.com/"), std::nullopt, must_parse("https://thevessmark.com/"));
  // A freshly built state has nothing to take.
  EXPECT_FALSE(state.take_pending_navigation().has_value());
  state.set_pending_navigation(must_parse("https://thevessmark.com/u/ana"));
  state.set_pending_navigation(must_parse("https://thevessmark.com/u/eva"));
  auto taken = state.take_pending_navigation();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->href(), "https://thevessmark.com/u/eva");
  EXPECT_FALSE(state.take_pending_navigation().has_value());
}

}  // namespace
}  // namespace vessmark::desktop
