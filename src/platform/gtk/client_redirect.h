#pragma once
// Which requests of a page are answered from the embedded copy of the site's
// client files instead of the network. The web-process extension applies it to
// every request a page sends; the main process applies the same set when it
// answers the redirected request on the client host of the application's
// scheme. Only standard library code here: the extension links nothing else.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vessmark::platform::gtk {

// Host of the application's scheme on which the client files are served, so
// that absolute paths inside them ("/_next/static/...") resolve to it again.
inline constexpr std::string_view kClientHost = "client";
inline constexpr std::string_view kClientPrefix = "/_next/static/";

struct ClientFileSet {
  // Serialized origin of the site ("https://host" or "https://host:8443"),
  // exactly as a WHATWG URL serializer writes it.
  std::string site_origin;
  // Site paths listed by the client manifest, as serialized in a URL.
  std::unordered_set<std::string> paths;

  bool empty() const { return site_origin.empty() || paths.empty(); }
};

// The path of a listed client file that `uri` names, or none. `uri` is a
// request URL as the web engine serializes it (canonical: lower-case scheme
// and host, default port left out), so the origin test is a prefix test.
// Refused: another origin, a user name or password, a fragment (an empty one
// too), a path outside "/_next/static/" or not listed, a ".map" file.
std::optional<std::string> listed_client_path(std::string_view uri, const ClientFileSet& files);

// The URL a GET request for a listed client file is redirected to
// ("vessmark://client/_next/static/...", its query kept); none for any other
// method or URL.
std::optional<std::string> client_redirect_target(std::string_view method, std::string_view uri,
                                                  const ClientFileSet& files,
                                                  std::string_view scheme);

// The listed client path that a request on the client host names, or none.
std::optional<std::string> client_host_path(std::string_view uri, const ClientFileSet& files,
                                            std::string_view scheme);

}  // namespace vessmark::platform::gtk
