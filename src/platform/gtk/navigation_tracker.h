#pragma once
// Turns WebKit's view of a webview's loads into the framework's: one decision
// per top-level navigation, page-load started/finished, and exactly one
// completion per navigation.
//
// WebKit asks about navigations of child frames with the same navigation
// action as about the top frame and cannot tell them apart there. The
// web-process extension can: it sees each request before it is sent, and a
// top frame's document request carries "Sec-Fetch-Dest: document" (see
// top_request.h). So:
//  - targets on the network (http, https) are passed at the navigation action
//    and decided when the extension asks about the top frame's request (each
//    redirect hop on its own), before the request leaves; a denied one goes
//    to the application's own scheme instead, its response is refused and
//    it ends cancelled. Where no such question came (a
//    request the extension could not place), the top frame's main response
//    decides (its request URL, after redirects), or its failure when no
//    response came;
//  - about:, data: and blob: documents are passed at the navigation action
//    (child frames load about:blank and srcdoc documents all the time) and
//    decided at their main response, at the latest when they commit: a
//    denied one that committed is reported back to the backend, which shows
//    the document before it again;
//  - every other scheme (the application's own, deep links, mail) never
//    reaches the network and is decided at the navigation action itself.
// A load that fails before any response replaced nothing: it is reported as
// a completion only, without page-load events.
// The cost: "started" is reported when the target is decided rather than
// when the request leaves, and a child frame that navigates to a custom
// scheme is held to the top-level decision.
#include <optional>
#include <string>
#include <string_view>

#include "framework/types.h"

namespace vessmark::platform::gtk {

class NavigationSink {
 public:
  virtual ~NavigationSink() = default;
  virtual bool allow(const std::string& url) = 0;
  virtual void page_load(const std::string& url, framework::PageLoadKind kind) = 0;
  virtual void completed(const framework::NavigationCompletion& completion) = 0;
};

// Whether a navigation to this URL is decided at the navigation action.
bool decided_at_action(std::string_view url);

class NavigationTracker {
 public:
  explicit NavigationTracker(NavigationSink& sink) : sink_(sink) {}

  // decide-policy, navigation action (top frame or child frame). Returns
  // whether to let it go on.
  bool on_navigation_action(const std::string& url);
  // The web-process extension asks before the top frame's request for `url`
  // leaves (a navigation or a redirect hop). Returns whether to send it.
  bool on_top_request(const std::string& url);
  // load-changed: started (the target is not known yet).
  void on_started();
  // decide-policy, response of the top frame's main resource for `url`.
  // Returns whether to take it.
  bool on_main_response(const std::string& url);
  // load-changed: committed, `url` being the document now shown. Returns
  // false when that document is denied (a document without a response of
  // its own): the caller shows the one before it again.
  bool on_committed(const std::string& url);
  // load-failed for `url`. `interrupted_by_policy`: the load became something
  // else (a download). The completion of such a failure waits for
  // on_download_started() or flush().
  void on_failed(const std::string& url, int status, bool interrupted_by_policy);
  void on_finished(const std::string& url);
  void on_download_started();
  // Reports a completion that waits for a download that did not come.
  void flush();

  bool open() const { return state_ != State::Idle; }
  bool has_pending_completion() const { return pending_.has_value(); }

 private:
  enum class State { Idle, Undecided, Denied, Loading };
  // Asks whether the load of `url` may go on; false (and denied) when not.
  bool admit(const std::string& url);
  // Admits the load of `url` and reports that its page started loading.
  bool decide(const std::string& url);
  void complete(framework::NavigationCompletion completion);

  NavigationSink& sink_;
  State state_ = State::Idle;
  std::string url_;
  std::optional<std::string> decided_;  // allowed before its response
  std::optional<std::string> refused_;  // refused before its request left
  bool started_reported_ = false;
  bool committed_ = false;
  bool failed_ = false;
  std::optional<framework::NavigationCompletion> pending_;
};

}  // namespace vessmark::platform::gtk
