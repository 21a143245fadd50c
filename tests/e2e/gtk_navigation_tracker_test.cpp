/*
 * Drives NavigationTracker through scripted sequences of engine events and checks the exact lines
 * its NavigationSink receives. The tracker asks allow() once per top-frame load, at the first
 * point where the target is known. For schemes that decided_at_action accepts, that point is the
 * action. For all others it is a top request, main response, commit, failure or finish, whichever
 * comes first. An allowed load has its started event held back until it is allowed, then gets a
 * finished event and one completion. A refused load gets no page-load events and a single
 * completion. Every scenario must end with no load left open.
 */
#include "platform/gtk/navigation_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vessmark::platform::gtk {
namespace {

namespace we = framework::web_error;

// Records what the tracker tells the host, as short lines.
class Recorder final : public NavigationSink {
 public:
  // URLs for which allow() answers false.
  std::set<std::string> denied;
  // Lines in the order the tracker produced them, compared whole at the end.
  std::vector<std::string> log;

  // Answers true unless the URL was listed in denied, and logs every question so the tests can
  // count the asks.
  bool allow(const std::string& url) override {
    log.push_back("ask " + url);
    return !denied.contains(url);
  }
  // Logs started for PageLoadKind::Started and finished for any other kind.
  void page_load(const std::string& url, framework::PageLoadKind kind) override {
    log.push_back((kind == framework::PageLoadKind::Started ? "started " : "finished ") + url);
  }
  // Folds a completion into one line: done ok or done with the status, then the download and
  // response flags, then the URL when it is not empty.
  void completed(const framework::NavigationCompletion& c) override {
    std::string line = c.success ? "done ok" : "done " + std::to_string(c.web_error_status);
    if (c.became_download) line += " download";
    if (c.http_response_received) line += " response";
    if (!c.url.empty()) line += " at " + c.url;
    log.push_back(line);
  }
};

// One step of what WebKit reports.
struct Step {
  // Each kind maps to one tracker call in the switch below; Failed and PolicyFailed both call
  // on_failed and differ only in its last argument.
  enum Kind { Action, TopRequest, Started, Response, Committed, Failed, PolicyFailed, Finished, Download, Flush } kind;
  std::string url;
  int status = 0;
  bool expect = true;  // Action, TopRequest: go on (true) or not; Response: take or refuse; Committed: keep
};

// denied seeds the Recorder; log is the expected sink output for the steps in order.
struct Scenario {
  const char* name;
  std::set<std::string> denied;
  std::vector<Step> steps;
  std::vector<std::string> log;
};

class GtkNavigation : public ::testing::TestWithParam<Scenario> {};

// Steps whose call returns a bool are checked against expect. The log is compared whole, so both
// the order and the number of asks and events matter.
TEST_P(GtkNavigation, ReportsOneDecisionAndOneCompletion) {
  const auto& s = GetParam();
  Recorder sink;
  sink.denied = s.denied;
  NavigationTracker t(sink);
  for (const auto& step : s.steps) {
    switch (step.kind) {
      case Step::Action:
        EXPECT_EQ(t.on_navigation_action(step.url), step.expect) << step.url;
        break;
      case Step::TopRequest: EXPECT_EQ(t.on_top_request(step.url), step.expect) << step.url; break;
      case Step::Started: t.on_started(); break;
      case Step::Response: EXPECT_EQ(t.on_main_response(step.url), step.expect) << step.url; break;
      case Step::Committed: EXPECT_EQ(t.on_committed(step.url), step.expect) << step.url; break;
      case Step::Failed: t.on_failed(step.url, step.status, false); break;
      case Step::PolicyFailed: t.on_failed(step.url, step.status, true); break;
      case Step::Finished: t.on_finished(step.url); break;
      case Step::Download: t.on_download_started(); break;
      case Step::Flush: t.flush(); break;
    }
  }
  EXPECT_EQ(sink.log, s.log);
  // Whatever the sequence, it must not leave a load open.
  EXPECT_FALSE(t.open());
}

const std::string kSite = "https://site.example/";
const std::string kOut = "https://elsewhere.example/";
// The local shell page. Its scheme is decided at the action, so AllowedCustomSchemeAskedOnce asks
// there and not again at the response.
const std::string kLocal = "vessmark://localhost/index.html";
// A custom-scheme link; decided_at_action accepts it, so a refusal comes straight from the action
// with no Started at all.
const std::string kDeep = "thevessmark://post/42";

// Every refused load completes with status 14, even when the reported failure carries another
// code, as in FailureBeforeAResponseIsDecidedOnItsTarget. An allowed load that fails reports the
// failure's own status instead, for example done 12 after kCannotConnect. A load replaced by a new
// Started also ends with 14. An allowed load cut off by a policy failure waits for a Download or a
// Flush before it completes. A refusal made for the next load survives the ending of the open one,
// as in RefusalOfTheNextLoadOutlivesTheOpenOne.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, GtkNavigation,
    ::testing::Values(
        Scenario{"AllowedWebPage",
                 {},
                 {{Step::Action, kSite}, {Step::Started}, {Step::Response, kSite}, {Step::Committed},
                  {Step::Finished, kSite}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done ok response at " + kSite}},
        Scenario{"DeniedWebPageIsRefusedWithoutPageLoadEvents",
                 {kOut},
                 {{Step::Action, kOut},
                  {Step::Started},
                  {Step::Response, kOut, 0, false},
                  {Step::PolicyFailed, kOut, we::kOperationCanceled},
                  {Step::Finished, kOut},
                  {Step::Flush}},
                 {"ask " + kOut, "done 14 at " + kOut}},
        Scenario{"DeniedWebPageEndedWithoutAnError",
                 {kOut},
                 {{Step::Started}, {Step::Response, kOut, 0, false}, {Step::Finished, kOut}},
                 {"ask " + kOut, "done 14 at " + kOut}},
        Scenario{"FailureBeforeAResponseIsDecidedOnItsTarget",
                 {kOut},
                 {{Step::Started}, {Step::Failed, kOut, we::kCannotConnect}},
                 {"ask " + kOut, "done 14 at " + kOut}},
        // Nothing was shown: the page that the webview shows stays, and so does
        // whatever its window looks like.
        Scenario{"AllowedTargetThatCannotBeReachedLoadsNoPage",
                 {},
                 {{Step::Started}, {Step::Failed, kSite, we::kCannotConnect}, {Step::Finished, kSite}},
                 {"ask " + kSite, "done 12 at " + kSite}},
        Scenario{"TargetAllowedAtTheActionThatCannotBeReached",
                 {},
                 {{Step::Action, kSite}, {Step::Started}, {Step::Failed, kSite, we::kHostNameNotResolved},
                  {Step::Finished, kSite}},
                 {"ask " + kSite, "done 13 at " + kSite}},
        Scenario{"ConnectionLostAfterTheResponse",
                 {},
                 {{Step::Started}, {Step::Response, kSite}, {Step::Committed},
                  {Step::Failed, kSite, we::kConnectionAborted}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done 9 response at " + kSite}},
        Scenario{"RedirectedTargetDecidedAtItsEnd",
                 {kSite + "final"},
                 {{Step::Action, kSite}, {Step::Started}, {Step::Response, kSite + "final", 0, false},
                  {Step::PolicyFailed, kSite + "final", we::kOperationCanceled}},
                 {"ask " + kSite + "final", "done 14 at " + kSite + "final"}},
        Scenario{"DeniedCustomSchemeDecidedAtTheAction",
                 {kDeep},
                 {{Step::Action, kDeep, 0, false}},
                 {"ask " + kDeep, "done 14 at " + kDeep}},
        Scenario{"AllowedCustomSchemeAskedOnce",
                 {},
                 {{Step::Action, kLocal}, {Step::Started}, {Step::Response, kLocal}, {Step::Committed},
                  {Step::Finished, kLocal}},
                 {"ask " + kLocal, "started " + kLocal, "finished " + kLocal, "done ok response at " + kLocal}},
        Scenario{"ChildFrameWebNavigationNotAsked", {kOut}, {{Step::Action, kOut}}, {}},
        Scenario{"DownloadAfterPolicyInterruption",
                 {},
                 {{Step::Started}, {Step::Response, kSite}, {Step::PolicyFailed, kSite, we::kOperationCanceled},
                  {Step::Download}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done 14 download response at " + kSite}},
        Scenario{"PolicyInterruptionWithoutDownload",
                 {},
                 {{Step::Started}, {Step::Response, kSite}, {Step::PolicyFailed, kSite, we::kOperationCanceled},
                  {Step::Flush}, {Step::Download}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done 14 at " + kSite}},
        Scenario{"NewLoadReplacesAnUnfinishedOne",
                 {},
                 {{Step::Started}, {Step::Response, kSite}, {Step::Started}, {Step::Response, kSite + "b"},
                  {Step::Committed}, {Step::Finished, kSite + "b"}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done 14 at " + kSite,
                  "ask " + kSite + "b", "started " + kSite + "b", "finished " + kSite + "b",
                  "done ok response at " + kSite + "b"}},
        // about:blank, about:srcdoc: no response of their own, decided when
        // they commit; a denied one is not left shown.
        Scenario{"DocumentWithoutAResponseDecidedAtItsCommit",
                 {},
                 {{Step::Action, "about:blank"}, {Step::Started}, {Step::Committed, "about:blank"},
                  {Step::Finished, "about:blank"}},
                 {"ask about:blank", "started about:blank", "finished about:blank", "done ok at about:blank"}},
        Scenario{"DeniedDocumentWithoutAResponseRefusedAtItsCommit",
                 {"about:srcdoc"},
                 {{Step::Action, "about:srcdoc"}, {Step::Started}, {Step::Committed, "about:srcdoc", 0, false},
                  {Step::Finished, "about:srcdoc"}},
                 {"ask about:srcdoc", "done 14 at about:srcdoc"}},
        Scenario{"DeniedDocumentFinishedWithoutACommit",
                 {"about:blank"},
                 {{Step::Started}, {Step::Finished, "about:blank"}},
                 {"ask about:blank", "done 14 at about:blank"}},
        Scenario{"DataDocumentDecidedAtItsResponse",
                 {"data:text/html,x"},
                 {{Step::Action, "data:text/html,x"}, {Step::Started}, {Step::Response, "data:text/html,x", 0, false},
                  {Step::Committed, "data:text/html,x", 0, false}, {Step::Finished, "data:text/html,x"}},
                 {"ask data:text/html,x", "done 14 at data:text/html,x"}},
        // The extension asks before the top frame's request leaves, before or
        // after the engine reports the start; the policy hears of it once.
        Scenario{"TopRequestRefusedBeforeTheStart",
                 {kOut},
                 {{Step::Action, kOut}, {Step::TopRequest, kOut, 0, false}, {Step::Started},
                  {Step::Failed, kOut, we::kOperationCanceled}, {Step::Finished, kOut}},
                 {"ask " + kOut, "done 14 at " + kOut}},
        Scenario{"TopRequestRefusedAfterTheStart",
                 {kOut},
                 {{Step::Started}, {Step::TopRequest, kOut, 0, false}, {Step::Failed, kOut, we::kOperationCanceled}},
                 {"ask " + kOut, "done 14 at " + kOut}},
        Scenario{"RedirectHopRefusedBeforeItLeaves",
                 {kOut},
                 {{Step::TopRequest, kSite}, {Step::Started}, {Step::TopRequest, kOut, 0, false},
                  {Step::Failed, kSite, we::kOperationCanceled}},
                 {"ask " + kSite, "ask " + kOut, "done 14 at " + kOut}},
        Scenario{"TopRequestAllowedAskedOnce",
                 {},
                 {{Step::TopRequest, kSite}, {Step::Started}, {Step::Response, kSite}, {Step::Committed},
                  {Step::Finished, kSite}},
                 {"ask " + kSite, "started " + kSite, "finished " + kSite, "done ok response at " + kSite}},
        Scenario{"RefusalEndsWithItsLoad",
                 {kOut},
                 {{Step::TopRequest, kOut, 0, false}, {Step::Started}, {Step::Failed, kOut, we::kOperationCanceled},
                  {Step::Started}, {Step::Response, kSite}, {Step::Committed}, {Step::Finished, kSite}},
                 {"ask " + kOut, "done 14 at " + kOut, "ask " + kSite, "started " + kSite, "finished " + kSite,
                  "done ok response at " + kSite}},
        Scenario{"RefusalOfTheNextLoadOutlivesTheOpenOne",
                 {kOut},
                 {{Step::Started}, {Step::Response, kSite}, {Step::Committed}, {Step::TopRequest, kOut, 0, false},
                  {Step::Started}, {Step::Failed, kOut, we::kOperationCanceled}},
                 {"ask " + kSite, "started " + kSite, "ask " + kOut, "finished " + kSite, "done 14 response at " + kSite,
                  "done 14 at " + kOut}},
        Scenario{"EventsWithoutAStartIgnored", {}, {{Step::Finished, kSite}, {Step::Failed, kSite, 12}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two main responses within one load ask the sink only once, and the second is allowed without a
// new question.
TEST(GtkNavigationResponse, OnlyTheFirstMainResponseDecides) {
  Recorder sink;
  NavigationTracker t(sink);
  t.on_started();
  EXPECT_TRUE(t.on_main_response(kSite));
  EXPECT_TRUE(t.on_main_response(kSite));
  t.on_finished(kSite);
  EXPECT_EQ(std::count(sink.log.begin(), sink.log.end(), "ask " + kSite), 1);
}

struct SchemeCase {
  const char* url;
  // at_action: whether decided_at_action should accept the URL.
  bool at_action;
};

// decided_at_action is false for http and https in any letter case, and for about, data and blob,
// which are decided later in the load. Every other scheme, and a string with no colon, is decided
// at the action.
TEST(GtkDecidedAtAction, WebAndInlineSchemesWaitForTheTopFrame) {
  const SchemeCase cases[] = {{"https://a.example/", false}, {"HTTP://a.example/", false},
                              {"about:blank", false},        {"data:text/html,x", false},
                              {"blob:https://a/1", false},   {"vessmark://localhost/", true},
                              {"thevessmark://post/1", true}, {"mailto:a@b.c", true},
                              {"discord://x", true},          {"file:///etc/passwd", true},
                              {"no-colon", true}};
  for (const auto& c : cases) EXPECT_EQ(decided_at_action(c.url), c.at_action) << c.url;
}

}  // namespace
}  // namespace vessmark::platform::gtk
