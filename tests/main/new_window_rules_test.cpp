/*
 * Tests how requests for new windows are handled. decide_new_window sorts a target into queuing a
 * site page, opening a download window, opening it outside or refusing it, and returns the URL to
 * queue or open. decide_popup_navigation rules on loads inside a download window.
 * open_external_target checks a page's request to open a URL outside, and DownloadWindowCounter
 * hands out the numbers for window labels. Every rule takes the production site from site().
 */
#include "main/new_window_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace vessmark::desktop {
namespace {

// A function-local static, so the site is parsed once on first use; value() is called unchecked
// because the literal is fixed.
const url::Url& site() {
  static const url::Url url = url::parse("https://thevessmark.com/").value();
  return url;
}

// A failed parse is recorded with the literal only, and execution goes on to value().
url::Url must_parse(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed).value();
}

// Maps each action to the short name the table uses, so EXPECT_STREQ can compare and print it; "?"
// is returned for a value outside the four enumerators.
const char* action_name(NewWindowAction action) {
  switch (action) {
    case NewWindowAction::queue_site_page: return "queue";
    case NewWindowAction::download_window: return "download";
    case NewWindowAction::open_outside: return "outside";
    case NewWindowAction::refuse: return "refuse";
  }
  return "?";
}

TEST(NewWindows, DecisionTable) {
  struct Case {
    const char* target;
    const char* action;
    const char* url;  // the queued or opened address
  };
  // Site pages in their http, www or :443 forms are queued in canonical https form, as are site
  // blobs and user deep links, while a login-return link is refused here. A bare about:blank and
  // blobs of other or opaque origins open a download window, but about:blank with a fragment or
  // query is refused. Other hosts and ports, mailto and discord go outside unchanged. The data,
  // file, userinfo, javascript and ftp rows are refused.
  const Case cases[] = {
      {"https://thevessmark.com/social?x=1#y", "queue", "https://thevessmark.com/social?x=1#y"},
      {"http://thevessmark.com/u/a", "queue", "https://thevessmark.com/u/a"},
      {"https://www.thevessmark.com/posts/1", "queue", "https://thevessmark.com/posts/1"},
      {"https://thevessmark.com:443/a", "queue", "https://thevessmark.com/a"},
      {"blob:https://thevessmark.com/0b1c", "queue", "blob:https://thevessmark.com/0b1c"},
      {"thevessmark://user/alice", "queue", "https://thevessmark.com/u/alice"},
      {"thevessmark://desktop-login/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "refuse", ""},
      {"about:blank", "download", ""},
      {"blob:https://cdn.example/0b1c", "download", ""},
      {"blob:null/0b1c", "download", ""},
      {"about:blank#x", "refuse", ""},
      {"about:blank?x", "refuse", ""},
      {"https://github.com/login/oauth/authorize?client_id=1", "outside",
       "https://github.com/login/oauth/authorize?client_id=1"},
      {"https://example.org/", "outside", "https://example.org/"},
      {"https://thevessmark.com:8443/a", "outside", "https://thevessmark.com:8443/a"},
      {"mailto:a@example.org", "outside", "mailto:a@example.org"},
      {"discord://invite/abc", "outside", "discord://invite/abc"},
      {"data:text/html,hi", "refuse", ""},
      {"file:///etc/passwd", "refuse", ""},
      {"https://bob@example.org/", "refuse", ""},
      {"https://bob@thevessmark.com/", "refuse", ""},
      {"javascript:alert(1)", "refuse", ""},
      {"ftp://example.org/", "refuse", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    NewWindowDecision decision = decide_new_window(must_parse(c.target), site());
    EXPECT_STREQ(action_name(decision.action), c.action);
    // An empty expected url means the row does not check decision.url at all, not that the
    // decision must carry none.
    if (*c.url) {
      ASSERT_TRUE(decision.url.has_value());
      EXPECT_EQ(decision.url->href(), c.url);
    }
  }
}

TEST(NewWindows, DownloadWindowPolicyTable) {
  struct Case {
    const char* target;
    PopupNavigation expected;
  };
  // Inside a download window, about:blank, foreign blobs and canonical site URLs load. A
  // non-canonical site URL (www over http) and foreign pages are opened outside instead of loaded.
  // A fragment on about:blank, userinfo, file and deep links are denied.
  const Case cases[] = {
      {"about:blank", PopupNavigation::allow},
      {"blob:https://cdn.example/1", PopupNavigation::allow},
      {"https://thevessmark.com/file.zip", PopupNavigation::allow},
      {"https://example.org/", PopupNavigation::open_outside},
      {"http://www.thevessmark.com/", PopupNavigation::open_outside},
      {"mailto:a@example.org", PopupNavigation::open_outside},
      {"about:blank#frag", PopupNavigation::deny},
      {"https://u:p@thevessmark.com/", PopupNavigation::deny},
      {"file:///tmp/x", PopupNavigation::deny},
      {"thevessmark://user/alice", PopupNavigation::deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(decide_popup_navigation(must_parse(c.target), site()), c.expected);
  }
}

TEST(NewWindows, OpenExternalTable) {
  struct Case {
    const char* url;
    const char* opened;  // empty: refused with `error`
    const char* error;
  };
  // Text that is not an absolute URL gives Invalid URL. A scheme or userinfo the external check
  // refuses gives URL scheme not allowed. A site URL gives Site links must use internal navigation
  // unless its path ends in /login/desktop/ with the trailing slash, either at the root or after
  // whole segments such as /en/ or /en/en/; enlogin does not qualify. Allowed http or www forms of
  // that page are opened in canonical https form.
  const Case cases[] = {
      {"/social", "", "Invalid URL"},
      {"", "", "Invalid URL"},
      {"tel:+34600000000", "", "URL scheme not allowed"},
      {"ftp://example.org/", "", "URL scheme not allowed"},
      {"https://bob@example.org/", "", "URL scheme not allowed"},
      {"https://example.org/a?b", "https://example.org/a?b", ""},
      {"mailto:a@example.org", "mailto:a@example.org", ""},
      {"discord://invite/abc", "discord://invite/abc", ""},
      {"https://thevessmark.com:8443/x", "https://thevessmark.com:8443/x", ""},
      {"https://thevessmark.com/login/desktop/?request=1", "https://thevessmark.com/login/desktop/?request=1", ""},
      {"https://thevessmark.com/en/login/desktop/x", "https://thevessmark.com/en/login/desktop/x", ""},
      {"https://thevessmark.com/en/en/login/desktop/", "https://thevessmark.com/en/en/login/desktop/", ""},
      // The sign-in page leaves in its https form on the production origin.
      {"http://thevessmark.com/login/desktop/?request=1", "https://thevessmark.com/login/desktop/?request=1", ""},
      {"http://www.thevessmark.com/login/desktop/", "https://thevessmark.com/login/desktop/", ""},
      {"https://thevessmark.com/login/desktop", "", "Site links must use internal navigation"},
      {"https://thevessmark.com/enlogin/desktop/", "", "Site links must use internal navigation"},
      {"https://thevessmark.com/social", "", "Site links must use internal navigation"},
      {"https://www.thevessmark.com/", "", "Site links must use internal navigation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto target = open_external_target(c.url, site());
    if (*c.opened) {
      ASSERT_TRUE(target.ok()) << target.error().message();
      EXPECT_EQ(target->href(), c.opened);
    } else {
      // The streamed href is evaluated only when the assertion fails, which is when target holds a
      // URL.
      ASSERT_FALSE(target.ok()) << target->href();
      EXPECT_EQ(target.error().message(), c.error);
    }
  }
}

// Each next() call spends a number whether or not its window was made, so the third call's 3 goes
// unused and the fourth gives popup-4.
TEST(NewWindows, DownloadWindowNumbersAreNeverReused) {
  DownloadWindowCounter counter;
  EXPECT_EQ(download_window_label(counter.next()), "popup-1");
  EXPECT_EQ(download_window_label(counter.next()), "popup-2");
  counter.next();  // an attempt that failed spends its number
  EXPECT_EQ(download_window_label(counter.next()), "popup-4");
}

}  // namespace
}  // namespace vessmark::desktop
