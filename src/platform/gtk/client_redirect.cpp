#include "client_redirect.h"

namespace vessmark::platform::gtk {
namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Splits "<path>[?query][#fragment]" after the origin. Returns false when a
// fragment is present.
bool split_path(std::string_view rest, std::string_view& path, std::string_view& query) {
  if (rest.find('#') != std::string_view::npos) return false;
  auto q = rest.find('?');
  path = rest.substr(0, q);
  query = q == std::string_view::npos ? std::string_view{} : rest.substr(q);
  return true;
}

std::optional<std::string> listed(std::string_view path, const ClientFileSet& files) {
  if (!path.starts_with(kClientPrefix)) return std::nullopt;
  if (ends_with(path, ".map")) return std::nullopt;
  std::string key(path);
  if (!files.paths.contains(key)) return std::nullopt;
  return key;
}

}  // namespace

std::optional<std::string> listed_client_path(std::string_view uri, const ClientFileSet& files) {
  if (files.empty()) return std::nullopt;
  // The origin must be followed directly by the path: "https://host" + "/".
  // A user name or password sits between "://" and the host and so fails the
  // prefix test; so does another port or host that merely starts alike.
  if (uri.size() <= files.site_origin.size() || uri.substr(0, files.site_origin.size()) != files.site_origin ||
      uri[files.site_origin.size()] != '/')
    return std::nullopt;
  std::string_view path, query;
  if (!split_path(uri.substr(files.site_origin.size()), path, query)) return std::nullopt;
  return listed(path, files);
}

std::optional<std::string> client_redirect_target(std::string_view method, std::string_view uri,
                                                  const ClientFileSet& files,
                                                  std::string_view scheme) {
  if (method != "GET") return std::nullopt;
  auto path = listed_client_path(uri, files);
  if (!path) return std::nullopt;
  std::string_view query = uri.substr(files.site_origin.size() + path->size());
  std::string target;
  target.reserve(scheme.size() + 3 + kClientHost.size() + path->size() + query.size());
  target.append(scheme).append("://").append(kClientHost).append(*path).append(query);
  return target;
}

std::optional<std::string> client_host_path(std::string_view uri, const ClientFileSet& files,
                                            std::string_view scheme) {
  std::string origin;
  origin.append(scheme).append("://").append(kClientHost);
  if (uri.size() <= origin.size() || uri.substr(0, origin.size()) != origin || uri[origin.size()] != '/')
    return std::nullopt;
  std::string_view path, query;
  // The fragment never reaches a scheme handler; cut it rather than refuse.
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find('#'));
  split_path(rest, path, query);
  if (files.paths.empty()) return std::nullopt;
  return listed(path, files);
}

}  // namespace vessmark::platform::gtk
