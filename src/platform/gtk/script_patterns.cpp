/*
 * Turns an origin into a WebKit user-script URL pattern by dropping any path and port while
 * keeping the scheme and host.
 */
#include "platform/gtk/script_patterns.h"

namespace vessmark::platform::gtk {

std::string user_script_pattern(std::string_view origin) {
  std::string_view authority = origin;
  std::string_view scheme;
  // Without "://" the scheme stays empty and the whole origin is treated as the authority.
  if (auto sep = origin.find("://"); sep != std::string_view::npos) {
    scheme = origin.substr(0, sep + 3);
    authority = origin.substr(sep + 3);
  }
  if (auto slash = authority.find('/'); slash != std::string_view::npos) authority = authority.substr(0, slash);
  // The port follows the last ':' outside an IPv6 literal's brackets.
  std::size_t host_end = authority.size();
  std::size_t after_brackets = authority.empty() || authority.front() != '[' ? 0 : authority.find(']');
  // A '[' without its ']' is treated as having no brackets.
  if (after_brackets == std::string_view::npos) after_brackets = 0;
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && colon > after_brackets)
    host_end = colon;
  std::string pattern(scheme);
  pattern += authority.substr(0, host_end);
  pattern += "/*";
  return pattern;
}

}  // namespace vessmark::platform::gtk
