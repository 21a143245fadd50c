#pragma once
// Turns WebKit's view of a webview's loads into the framework's: one decision
// per top-level navigation, page-load started/finished, and exactly one
// completion per navigation.
//
// WebKit asks about navigations of child frames with the same navigation
// action as about the top frame and cannot tell them apart there; only the
// response of the top frame's main resource, load-changed and load-failed are
// the top frame's alone (and the view's URI is not yet the target's when a
// page-initiated load starts). So:
//  - targets on the network (http, https) and about:, data:, blob: are passed
//    at the navigation action and decided at the top frame's main response
//    (its request URL, after redirects), or at its failure when no response
//    came; a denied one is refused there and ends cancelled;
//  - every other scheme (the application's own, deep links, mail) never
//    reaches the network and is decided at the navigation action itself.
// A load that fails before any response replaced nothing: it is reported as
// a completion only, without page-load events.
// The cost: a denied web target has been requested once (its request went
// out, its response is dropped unread), the redirects on the way are not
// decided one by one, "started" is reported when the response arrives rather
// than when the request leaves, and a child frame that navigates to a custom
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
  // load-changed: started (the target is not known yet).
  void on_started();
  // decide-policy, response of the top frame's main resource for `url`.
  // Returns whether to take it.
  bool on_main_response(const std::string& url);
  void on_committed();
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
  std::optional<std::string> decided_;  // allowed at the navigation action
  bool started_reported_ = false;
  bool committed_ = false;
  bool failed_ = false;
  std::optional<framework::NavigationCompletion> pending_;
};

}  // namespace vessmark::platform::gtk
