#include "top_request.h"

#include <sys/socket.h>

#include <cerrno>
#include <charconv>

namespace vessmark::platform::gtk {
namespace {

bool on_network(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (char c : uri.substr(0, colon)) scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  return scheme == "http" || scheme == "https";
}

}  // namespace

bool is_top_network_request(const RequestFacts& r) {
  if (!on_network(r.uri)) return false;
  // The engine's own mark, which no page can set.
  if (r.fetch_dest) return *r.fetch_dest == "document";
  // Without it: the page's URI names the top frame's provisional target while
  // its document is still the one before. A hop after a redirect comes while
  // the page's URI still names the hop before it.
  if (r.page_uri.empty() || r.page_uri == r.document_uri) return false;
  if (r.redirected_from) return *r.redirected_from == r.page_uri;
  return r.uri == r.page_uri;
}

std::string top_request_line(std::uint64_t page_id, std::string_view uri) {
  std::string line = std::to_string(page_id);
  line.push_back(' ');
  line.append(uri);
  line.push_back('\n');
  return line;
}

std::optional<TopRequestQuery> parse_top_request_line(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  TopRequestQuery q;
  auto [end, ec] = std::from_chars(line.data(), line.data() + space, q.page_id);
  if (ec != std::errc() || end != line.data() + space) return std::nullopt;
  q.uri = std::string(line.substr(space + 1));
  if (q.uri.empty() || q.uri.find_first_of(" \n") != std::string::npos) return std::nullopt;
  return q;
}

bool send_line(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vessmark::platform::gtk
