#include "navigation_tracker.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vessmark::platform::gtk {

bool decided_at_action(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::array<std::string_view, 5> kLater = {"http", "https", "about", "data", "blob"};
  return std::find(kLater.begin(), kLater.end(), scheme) == kLater.end();
}

bool NavigationTracker::on_navigation_action(const std::string& url) {
  if (!decided_at_action(url)) return true;
  if (!sink_.allow(url)) {
    // An ignored action makes the engine report nothing: the completion is ours.
    framework::NavigationCompletion c;
    c.web_error_status = framework::web_error::kOperationCanceled;
    c.url = url;
    sink_.completed(c);
    return false;
  }
  decided_ = url;
  return true;
}

bool NavigationTracker::on_top_request(const std::string& url) {
  // The question may come before load-changed reports the start: what is
  // decided here waits for the load it belongs to.
  if (sink_.allow(url)) {
    decided_ = url;
    return true;
  }
  refused_ = url;
  if (state_ == State::Undecided) {
    state_ = State::Denied;
    url_ = url;
  }
  return false;
}

void NavigationTracker::on_started() {
  flush();
  if (state_ != State::Idle) {
    // A new load replaced one the engine did not finish.
    framework::NavigationCompletion c;
    c.web_error_status = framework::web_error::kOperationCanceled;
    c.http_response_received = committed_;
    complete(c);
  }
  state_ = State::Undecided;
  url_.clear();
  committed_ = false;
  failed_ = false;
  started_reported_ = false;
}

bool NavigationTracker::admit(const std::string& url) {
  bool allowed = !refused_ && ((decided_ && *decided_ == url) || sink_.allow(url));
  decided_.reset();
  refused_.reset();
  url_ = url;
  if (!allowed) state_ = State::Denied;
  return allowed;
}

bool NavigationTracker::decide(const std::string& url) {
  if (!admit(url)) return false;
  state_ = State::Loading;
  started_reported_ = true;
  sink_.page_load(url_, framework::PageLoadKind::Started);
  return true;
}

bool NavigationTracker::on_main_response(const std::string& url) {
  if (state_ == State::Idle) on_started();
  if (state_ == State::Undecided && refused_) state_ = State::Denied;
  if (state_ == State::Denied) return false;
  if (state_ == State::Loading) return true;
  return decide(url);
}

bool NavigationTracker::on_committed(const std::string& url) {
  // A document without a response of its own (about:blank, about:srcdoc):
  // decided now, before it stays shown. It received no response either.
  if (state_ == State::Undecided) return decide(url);
  if (state_ == State::Loading) committed_ = true;
  return state_ != State::Denied;
}

void NavigationTracker::on_failed(const std::string& url, int status, bool interrupted_by_policy) {
  if (state_ == State::Idle) return;
  failed_ = true;
  framework::NavigationCompletion c;
  c.web_error_status = framework::web_error::kOperationCanceled;
  // A failure before any response: decided now, on the target it names. The
  // document shown has not changed, so no page load is reported for it.
  if (state_ == State::Undecided && !admit(url)) {
    complete(c);
    return;
  }
  if (state_ == State::Denied) {
    complete(c);
    return;
  }
  c.http_response_received = committed_;
  c.web_error_status = status;
  if (interrupted_by_policy) {
    pending_ = c;
    return;
  }
  complete(c);
}

void NavigationTracker::on_finished(const std::string& url) {
  if (state_ == State::Idle || failed_) return;
  framework::NavigationCompletion c;
  if (state_ == State::Denied) {
    c.web_error_status = framework::web_error::kOperationCanceled;
    complete(c);
    return;
  }
  if (state_ == State::Undecided && !decide(url)) {
    // Finished without a commit being reported: decided on what it shows.
    c.web_error_status = framework::web_error::kOperationCanceled;
    complete(c);
    return;
  }
  c.success = true;
  c.http_response_received = committed_;
  complete(c);
}

void NavigationTracker::on_download_started() {
  if (!pending_) return;
  auto c = *pending_;
  pending_.reset();
  c.became_download = true;
  c.http_response_received = true;
  complete(c);
}

void NavigationTracker::flush() {
  if (!pending_) return;
  auto c = *pending_;
  pending_.reset();
  complete(c);
}

void NavigationTracker::complete(framework::NavigationCompletion completion) {
  bool report_finished = started_reported_;
  std::string url = url_;
  if (completion.url.empty()) completion.url = url;
  // A refusal belongs to the load it ended; one heard of while another load
  // was still open waits for its own.
  if (state_ == State::Denied) refused_.reset();
  state_ = State::Idle;
  started_reported_ = false;
  if (report_finished) sink_.page_load(url, framework::PageLoadKind::Finished);
  sink_.completed(completion);
}

}  // namespace vessmark::platform::gtk
