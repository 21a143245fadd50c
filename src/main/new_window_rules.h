#pragma once
// Requests of the main webview for a new window, the navigation rules of the
// small download windows, and what the site may hand to the system's default
// handler.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kDownloadWindowPrefix = "popup-";
inline constexpr std::string_view kDownloadWindowTitle = "The Vessmark";
inline constexpr std::string_view kBlankPage = "about:blank";

inline constexpr std::string_view kInvalidUrlText = "Invalid URL";
inline constexpr std::string_view kSchemeNotAllowedText = "URL scheme not allowed";
inline constexpr std::string_view kSiteLinksInternalText = "Site links must use internal navigation";
inline constexpr std::string_view kDownloadWindowFailedText = "Could not open download window: ";

enum class NewWindowAction {
  queue_site_page,   // `url` becomes the pending navigation; nothing opens
  download_window,   // a download window of its own
  open_outside,      // `url` goes to the system's default handler; nothing opens
  refuse,
};

struct NewWindowDecision {
  NewWindowAction action = NewWindowAction::refuse;
  std::optional<url::Url> url;
};

// The decision on a new-window request of the main webview.
NewWindowDecision decide_new_window(const url::Url& target, const url::Url& site_url);

enum class PopupNavigation { allow, open_outside, deny };

// A navigation of a download window's document.
PopupNavigation decide_popup_navigation(const url::Url& target, const url::Url& site_url);

// What open_external hands to the system's default handler for the text the
// site gave, or the refusal's text. A site page may go outside only when it
// is the desktop sign-in page, and then in its https form on the site.
Result<url::Url> open_external_target(std::string_view text, const url::Url& site_url);

// Numbers of download windows: 1, 2, ... for the life of the process; a
// failed attempt spends its number.
class DownloadWindowCounter {
 public:
  std::uint64_t next() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> next_{1};
};

std::string download_window_label(std::uint64_t number);

}  // namespace vessmark::desktop
