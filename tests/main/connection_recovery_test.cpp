/*
 * Tests the same recovery rules through a table where each case gives a CompletedNavigation
 * directly, with its target left unset, together with the URL the webview currently shows. The
 * shell URL tests repeat those of the rules test, each on a fresh fixture state.
 */
#include "main/connection_recovery.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

url::Url must_parse(std::string_view text) { return url::parse(text).value(); }

class Recovery : public ::testing::Test {
 protected:
  DesktopState state{must_parse("https://thevessmark.com/"), must_parse("vessmark://localhost/index.html"),
                     must_parse("https://thevessmark.com/")};
};

TEST_F(Recovery, CompletionDecisionTable) {
  // The completion is aggregate-initialized from four values, so its target member keeps its
  // default.
  struct Case {
    const char* name;
    CompletedNavigation completion;
    const char* current;  // nullptr: the URL cannot be read
    bool offline;
  };
  // With no target, the current URL decides: a failure on the shell or offline page stays put,
  // while an unreadable URL or an outside page brings the offline page.
  const Case cases[] = {
      {"success", {true, 0, true, false}, "https://thevessmark.com/", false},
      {"unreachable on the site", {false, 6, false, false}, "https://thevessmark.com/", true},
      {"host not resolved", {false, 13, false, false}, "https://thevessmark.com/social", true},
      {"unknown status", {false, 0, false, false}, "https://thevessmark.com/", true},
      {"authentication status", {false, 17, false, false}, "https://thevessmark.com/", true},
      {"cancelled by the policy", {false, 14, false, false}, "https://thevessmark.com/", false},
      {"error page of the site", {false, 0, true, false}, "https://thevessmark.com/", false},
      {"turned into a download", {false, 9, false, true}, "https://thevessmark.com/", false},
      {"failure on the shell page", {false, 6, false, false}, "vessmark://localhost/index.html", false},
      {"failure on the offline page", {false, 6, false, false},
       "vessmark://localhost/index.html?state=offline", false},
      {"url unreadable", {false, 6, false, false}, nullptr, true},
      {"outside page", {false, 12, false, false}, "https://example.org/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<url::Url> current;
    if (c.current) current = must_parse(c.current);
    // SCOPED_TRACE tags a failure with the case name, and EXPECT lets the loop go on to every row.
    EXPECT_EQ(completion_brings_offline(c.completion, current, state), c.offline);
  }
}

TEST_F(Recovery, ShellPageLoadsKeepTheFragmentAndDropTheQuery) {
  // The query is dropped and the fragment kept; the offline URL puts the query back before
  // #settings.
  note_shell_page_load(must_parse("vessmark://localhost/index.html?state=offline#settings"), state);
  EXPECT_EQ(state.shell_url()->href(), "vessmark://localhost/index.html#settings");
  EXPECT_EQ(offline_page_url(state)->href(), "vessmark://localhost/index.html?state=offline#settings");
}

TEST_F(Recovery, OtherPagesLeaveTheShellUrl) {
  const char* pages[] = {
      "https://thevessmark.com/index.html",
      "vessmark://localhost/launcher/index.html",
      "https://example.org/index.html",
      "vessmark://elsewhere/index.html",
  };
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    // None of these is the shell page, so the shell URL stays as constructed.
    note_shell_page_load(must_parse(page), state);
    EXPECT_EQ(state.shell_url()->href(), "vessmark://localhost/index.html");
  }
}

TEST_F(Recovery, NoShellUrlNoOfflinePage) {
  // Clearing the shell URL leaves no base for an offline page.
  state.set_shell_url(std::nullopt);
  EXPECT_FALSE(offline_page_url(state).has_value());
}

}  // namespace
}  // namespace vessmark::desktop
