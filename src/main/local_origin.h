#pragma once
// Where the application's own pages live.
#include <string_view>

namespace vessmark::desktop {

// The scheme of the application's own pages when they are not served over
// http (the local origin is then "<scheme>://localhost").
std::string_view local_page_scheme();

}  // namespace vessmark::desktop
