#pragma once
// The script that the main webview runs at the start of every top-level
// document: platform globals everywhere, and on site documents the desktop
// API object, the document mark and the link and key handling.
#include <string_view>

namespace vessmark::desktop {

// The name by which the site recognises the desktop application.
inline constexpr std::string_view kDesktopRuntimeName = "vessmark-desktop";

// A function expression markDesktopDocument(siteOrigin, version, platform,
// diagnostics); the set-up wraps it into a call.
std::string_view page_bridge_script();

}  // namespace vessmark::desktop
