#pragma once
// Allow-list patterns for user scripts. WebKit's URL patterns name a scheme,
// a host and a path, never a port: a pattern with a port matches nothing. The
// pattern of an origin therefore covers every port of its host, and the
// application checks each sender's exact origin itself.
#include <string>
#include <string_view>

namespace vessmark::platform::gtk {

// "https://host:8443" -> "https://host/*"; "vessmark://localhost" ->
// "vessmark://localhost/*"; an IPv6 host keeps its brackets.
std::string user_script_pattern(std::string_view origin);

}  // namespace vessmark::platform::gtk
