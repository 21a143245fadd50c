/*
 * Checks the configured site URL against the production origin and builds the start-of-document
 * call that passes the site origin, version and platform to the page-bridge script.
 */
#include "main/startup_checks.h"

#include "base/json.h"
#include "base/utf8.h"
#include "main/desktop_state.h"

namespace vessmark::desktop {

Result<url::Url> check_site_url(const url::Url* external_url, std::string_view production_origin) {
  if (external_url == nullptr) return Error(std::string(kRequiresHttpsSiteText));
  const std::string href = external_url->href();
  std::string_view text = href;
  while (text.ends_with('/')) text.remove_suffix(1);
  if (text != production_origin) return Error(std::string(kUnexpectedSiteOriginText));
  return *external_url;
}

namespace {

Result<std::string> json_string(std::string_view text) {
  return json::to_compact(OrderedJson(std::string(text)));
}

}  // namespace

Result<std::string> page_bridge_call(std::string_view bridge_script, const url::Url& site_url) {
  VM_TRY_ASSIGN(std::string origin, json_string(site_url.origin().ascii_serialization()));
  VM_TRY_ASSIGN(std::string version, json_string(kAppVersion));
  VM_TRY_ASSIGN(std::string platform, json_string(kPlatformName));
  std::string call = "(";
  call += utf8::trim_white_space(bridge_script);
  call += ")(";
  // The last argument, diagnostics, is always false.
  call += origin + "," + version + "," + platform + ",false);";
  return call;
}

}  // namespace vessmark::desktop
