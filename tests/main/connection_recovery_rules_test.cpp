/*
 * Tests the connection recovery rules: completion_brings_offline decides, from a finished
 * navigation, the document it replaced and the desktop state, whether the offline page should
 * show, while note_shell_page_load and offline_page_url keep the shell URL that the offline page
 * is built from. Each test gets a fresh DesktopState from the fixture, so a change to its shell
 * URL does not carry over to the next test.
 */
#include "main/connection_recovery_rules.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

// value() is only called on fixed literals that the tests rely on parsing.
url::Url must_parse(std::string_view text) { return url::parse(text).value(); }

class Recovery : public ::testing::Test {
 protected:
  // The second URL is what shell_url() returns before any shell page load, as the shell URL tests
  // below rely on.
  DesktopState state{must_parse("https://thevessmark.com/"), must_parse("vessmark://localhost/index.html"),
                     must_parse("https://thevessmark.com/")};
};

// The first four fields of CompletedNavigation in order; the target is filled separately from the
// case.
struct Completion {
  bool success;
  int status;
  bool http_response;
  bool download;
};

struct DecisionCase {
  const char* name;
  Completion completion;
  const char* target;    // nullptr: the platform does not know it
  const char* replaced;  // nullptr: the webview's URL cannot be read
  bool offline;
};

constexpr const char* kSite = "https://thevessmark.com/";
constexpr const char* kShell = "vessmark://localhost/index.html";
constexpr const char* kOffline = "vessmark://localhost/index.html?state=offline";

// Mixing the fixture into the parameterized test gives every table row its own state.
class CompletionDecision : public Recovery, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(CompletionDecision, BringsTheOfflinePageOnlyForALostConnection) {
  const auto& c = GetParam();
  // The target starts empty and is parsed from the row only when the row names one.
  CompletedNavigation completion{c.completion.success, c.completion.status, c.completion.http_response,
                                 c.completion.download, std::nullopt};
  if (c.target) completion.target = must_parse(c.target);
  std::optional<url::Url> replaced;
  if (c.replaced) replaced = must_parse(c.replaced);
  EXPECT_EQ(completion_brings_offline(completion, replaced, state), c.offline);
}

// Case names become test names, so they use only letters and underscores. Among the rows, a
// cancelled load over the shell page stays put while an unreachable site reached from the shell
// page still brings the offline page, and failed loads of the shell or offline document themselves
// do not.
INSTANTIATE_TEST_SUITE_P(
    Table, CompletionDecision,
    ::testing::Values(
        DecisionCase{"success", {true, 0, true, false}, kSite, kShell, false},
        DecisionCase{"unreachable_from_a_site_page", {false, 6, false, false}, kSite, kSite, true},
        DecisionCase{"host_not_resolved", {false, 13, false, false}, "https://thevessmark.com/social", kSite, true},
        DecisionCase{"unknown_status", {false, 0, false, false}, kSite, kSite, true},
        DecisionCase{"authentication_status", {false, 17, false, false}, kSite, kSite, true},
        // The start: the shell page sends the webview to the site, which cannot
        // be reached; the failed load replaced nothing, the shell page still shows.
        DecisionCase{"site_unreachable_from_the_shell_page", {false, 13, false, false}, kSite, kShell, true},
        DecisionCase{"retry_from_the_offline_page_fails", {false, 12, false, false}, kSite, kOffline, true},
        DecisionCase{"cancelled_on_the_shell_page", {false, 14, false, false}, kSite, kShell, false},
        DecisionCase{"cancelled_by_the_policy", {false, 14, false, false}, "https://example.org/", kSite, false},
        DecisionCase{"error_page_of_the_site", {false, 0, true, false}, kSite, kSite, false},
        DecisionCase{"turned_into_a_download", {false, 9, false, true}, kSite, kSite, false},
        // A failed load of the shell document itself would only fail again.
        DecisionCase{"the_shell_page_fails_to_load", {false, 6, false, false}, kShell, kSite, false},
        DecisionCase{"the_offline_page_fails_to_load", {false, 6, false, false}, kOffline, kShell, false},
        DecisionCase{"outside_page", {false, 12, false, false}, "https://example.org/", kSite, true},
        DecisionCase{"another_local_origin", {false, 6, false, false}, "vessmark://elsewhere/index.html", kShell,
                     true},
        // Without a known target the replaced document stands in for it.
        DecisionCase{"no_target_on_a_site_page", {false, 6, false, false}, nullptr, kSite, true},
        DecisionCase{"no_target_on_the_shell_page", {false, 6, false, false}, nullptr, kShell, false},
        DecisionCase{"nothing_known", {false, 6, false, false}, nullptr, nullptr, true},
        DecisionCase{"url_unreadable_with_a_target", {false, 6, false, false}, kSite, nullptr, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Worked: loading index.html?state=offline#settings stores index.html#settings, and
// offline_page_url then puts state=offline back before the fragment.
TEST_F(Recovery, ShellPageLoadsKeepTheFragmentAndDropTheQuery) {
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
  // Site pages, other paths on the local host and other hosts all leave the stored shell URL as
  // constructed.
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    note_shell_page_load(must_parse(page), state);
    EXPECT_EQ(state.shell_url()->href(), "vessmark://localhost/index.html");
  }
}

TEST_F(Recovery, NoShellUrlNoOfflinePage) {
  // With no shell URL there is nothing to build the offline page from.
  state.set_shell_url(std::nullopt);
  EXPECT_FALSE(offline_page_url(state).has_value());
}

}  // namespace
}  // namespace vessmark::desktop
