// TEMPORARY: serves shell/ from disk until the embedded store lands.
#include "page_server_store.h"

#include <fstream>
#include <iterator>

namespace vessmark::pages {

ServedAsset lookup_asset(std::string_view path) {
  std::string rel(path);
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  if (rel.empty()) rel = "index.html";
  std::ifstream in(std::string(VESSMARK_SHELL_DIR) + "/" + rel, std::ios::binary);
  // A path that cannot be opened, such as "/store/42", is served index.html instead. rel is reset
  // as well, so the suffix checks below pick the HTML type and policy.
  if (!in) {
    rel = "index.html";
    in.open(std::string(VESSMARK_SHELL_DIR) + "/index.html", std::ios::binary);
  }
  ServedAsset out;
  out.ok = true;
  out.bytes.assign(std::istreambuf_iterator<char>(in), {});
  // Suffix test on the relative path: "app.js" ends with ".js", while "js" is shorter than ".js"
  // and matches nothing.
  auto ends = [&](std::string_view s) { return rel.size() >= s.size() && rel.compare(rel.size() - s.size(), s.size(), s) == 0; };
  // Only HTML replies carry a policy; the other types leave it empty.
  if (ends(".html")) {
    out.mime_type = "text/html";
    out.policy = "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";
  } else if (ends(".js")) out.mime_type = "text/javascript";
  else if (ends(".css")) out.mime_type = "text/css";
  else if (ends(".png")) out.mime_type = "image/png";
  else out.mime_type = "text/plain";
  return out;
}

}  // namespace vessmark::pages
