#pragma once
// The shell's shared state and the checks every page command and every
// navigation decision of the main webview goes through.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/url.h"

namespace vessmark::desktop {

// Texts the guards answer to pages.
inline constexpr std::string_view kRequiresMainViewText = "Desktop command requires main view";
inline constexpr std::string_view kMainWindowNotReadyText = "Main window is not ready";
inline constexpr std::string_view kDocumentNotAllowedText = "Desktop command not allowed from this document";

// An outside sign-in or checkout host that the main webview was allowed to
// open, and when.
struct TrustedReturn {
  std::string host;
  std::chrono::steady_clock::time_point since;
};

// Registered once by the set-up and never replaced. Every changeable field has
// its own lock; no code path holds two of them, and none is held while waiting
// for the event loop.
class DesktopState {
 public:
  DesktopState(url::Url site_url, std::optional<url::Url> shell_url, url::Url last_site_url)
      : site_url_(std::move(site_url)),
        shell_url_(std::move(shell_url)),
        last_site_url_(std::move(last_site_url)) {}
  DesktopState(const DesktopState&) = delete;
  DesktopState& operator=(const DesktopState&) = delete;

  // The production site URL; never changes.
  const url::Url& site_url() const { return site_url_; }

  std::optional<url::Url> shell_url() const {
    std::lock_guard lock(shell_mutex_);
    return shell_url_;
  }
  void set_shell_url(std::optional<url::Url> url) {
    std::lock_guard lock(shell_mutex_);
    shell_url_ = std::move(url);
  }

  url::Url last_site_url() const {
    std::lock_guard lock(last_site_mutex_);
    return last_site_url_;
  }
  void set_last_site_url(url::Url url) {
    std::lock_guard lock(last_site_mutex_);
    last_site_url_ = std::move(url);
  }

  std::optional<TrustedReturn> trusted_return() const {
    std::lock_guard lock(trusted_mutex_);
    return trusted_return_;
  }
  void clear_trusted_return() {
    std::lock_guard lock(trusted_mutex_);
    trusted_return_.reset();
  }
  // Runs `f` with the trusted return under its lock, so a test of the stored
  // value and its replacement are one step for every other caller.
  template <typename F>
  decltype(auto) with_trusted_return(F&& f) {
    std::lock_guard lock(trusted_mutex_);
    return std::forward<F>(f)(trusted_return_);
  }

  std::optional<url::Url> pending_navigation() const {
    std::lock_guard lock(pending_mutex_);
    return pending_navigation_;
  }
  void set_pending_navigation(url::Url url) {
    std::lock_guard lock(pending_mutex_);
    pending_navigation_ = std::move(url);
  }
  // Gives the pending navigation and empties it.
  std::optional<url::Url> take_pending_navigation() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_navigation_, std::nullopt);
  }

  // Whether the window was maximized when it entered fullscreen. Changed only
  // by the fullscreen operation: a store on entering, an exchange on leaving.
  std::atomic<bool>& restore_maximized() { return restore_maximized_; }

 private:
  const url::Url site_url_;
  mutable std::mutex shell_mutex_;
  std::optional<url::Url> shell_url_;
  mutable std::mutex last_site_mutex_;
  url::Url last_site_url_;
  mutable std::mutex trusted_mutex_;
  std::optional<TrustedReturn> trusted_return_;
  mutable std::mutex pending_mutex_;
  std::optional<url::Url> pending_navigation_;
  std::atomic<bool> restore_maximized_{false};
};

// The URL has the origin of `reference` (scheme, host and port by the URL
// standard; opaque origins equal nothing) and carries no user name or password.
bool same_origin_no_credentials(const url::Url& url, const url::Url& reference);

// The URL is a document of the application's own local origin: `shell_url`
// is what marks that origin. The application's own page scheme has opaque
// origins, so it is compared by scheme and the host name localhost.
bool same_local_origin(const url::Url& url, const url::Url& shell_url);

// False when no shell URL is known.
bool is_shell_document(const url::Url& url, const DesktopState& state);

}  // namespace vessmark::desktop
