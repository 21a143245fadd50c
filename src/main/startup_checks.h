#pragma once
// The checks and texts of the start-up that need no running application.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace vessmark::desktop {

inline constexpr std::string_view kRequiresHttpsSiteText =
    "Desktop main window requires an HTTPS site URL";
inline constexpr std::string_view kUnexpectedSiteOriginText = "Unexpected production site origin";

inline constexpr std::string_view kAppVersion = "0.4.4";
inline constexpr std::string_view kPlatformName = "windows";

// The main window definition's URL must be an outside URL that, with every
// trailing "/" removed, is exactly the production site origin. The URL itself
// becomes the site URL.
Result<url::Url> check_site_url(const url::Url* external_url, std::string_view production_origin);

// "(" + trimmed script + ")(" + origin, version, platform as JSON strings and
// the word false, joined by "," + ");".
Result<std::string> page_bridge_call(std::string_view bridge_script, const url::Url& site_url);

}  // namespace vessmark::desktop
