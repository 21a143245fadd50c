/*
 * Answers local-origin requests by prefix checks on URL strings: on_origin wants the origin
 * followed by nothing, '/', '?' or '#', and local_request_allowed applies that to the request, the
 * shown document and the last allowed target.
 */
#include "platform/gtk/local_access.h"

namespace vessmark::platform::gtk {

namespace {

std::string_view without_fragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

bool on_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || !url.starts_with(origin)) return false;
  std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool local_request_allowed(std::string_view origin, std::string_view request, std::string_view document,
                           std::string_view allowed_target) {
  if (!on_origin(request, origin)) return false;
  if (on_origin(document, origin)) return true;
  // With origin o, a target o/page#top admits a request for o/page#end, but not one for o/page?x.
  return !allowed_target.empty() && on_origin(allowed_target, origin) &&
         without_fragment(allowed_target) == without_fragment(request);
}

}  // namespace vessmark::platform::gtk
