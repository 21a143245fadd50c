#pragma once
// When a navigation of the main webview brings the offline shell page, where
// that page is, and where retry_connection goes.
#include <optional>
#include <string_view>

#include "main/desktop_state.h"
#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kOfflineQuery = "state=offline";
inline constexpr std::string_view kNavigationCompleteScript =
    "window.dispatchEvent(new Event('vessmark:window-navigation-complete'))";

// The status of a navigation refused by the navigation policy.
inline constexpr int kCanceledStatus = 14;

struct CompletedNavigation {
  bool success = false;
  int web_error_status = 0;
  bool http_response_received = false;  // the server answered (an error page of the site)
  bool became_download = false;
  std::optional<url::Url> target;       // where the navigation went; none when unknown
};

// Whether the offline page replaces what the main webview shows. `replaced`
// is the document the navigation was to replace (the main webview's URL,
// none when it cannot be read). A cancelled navigation, one that turned into
// a download and one that got an HTTP response are not a lost connection.
// Any other failure brings the offline page, unless the failed load was one
// of the shell document itself (it would fail again): that is read from the
// target, or from the replaced document when the target is unknown. A webview
// may still show the shell document after a failed load of the site (the
// failure replaced nothing), which is the usual case at start.
bool completion_brings_offline(const CompletedNavigation& completion,
                               const std::optional<url::Url>& replaced, const DesktopState& state);

// The shell page in its offline form, none without a shell URL.
std::optional<url::Url> offline_page_url(const DesktopState& state);

// A page of the main webview has started or finished loading: a shell
// document of the stored shell origin refreshes shell_url, without its query.
void note_shell_page_load(const url::Url& url, DesktopState& state);

}  // namespace vessmark::desktop
