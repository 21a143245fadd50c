#pragma once
// The top frame's requests, told apart in the web process before they are
// sent, and the question the web-process extension asks the main process
// about each of them. Only standard library code here: the extension links
// nothing else.
//
// The extension connects to an abstract Unix socket of the main process (its
// name arrives with the process's initialization data) and, for each request
// of a page's top frame to the network, writes one query line and waits for
// one answer line: "1" sends the request, "0" keeps it off the network.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessmark::platform::gtk {

// What the extension knows of a request when it is about to be sent.
struct RequestFacts {
  std::string_view uri;
  // The engine's "Sec-Fetch-Dest" header: "document" for the top frame's
  // navigations, "iframe" for a child frame's. None where the engine sends
  // no fetch metadata (plain http to a host that is not the machine itself).
  std::optional<std::string_view> fetch_dest;
  // The page's URI, which runs ahead to the top frame's provisional target.
  std::string_view page_uri;
  // The URL of the document the top frame shows (empty before the first).
  std::string_view document_uri;
  // The URL whose response redirected here, for a redirect hop.
  std::optional<std::string_view> redirected_from;
};

// Whether the request is the top frame's navigation (or one of its redirect
// hops) to the network, which the main process decides before it leaves.
bool is_top_network_request(const RequestFacts& request);

inline constexpr std::string_view kTopRequestAllowed = "1";
inline constexpr std::string_view kTopRequestRefused = "0";

struct TopRequestQuery {
  std::uint64_t page_id = 0;
  std::string uri;
};

// "<page id> <uri>\n". A URI never holds a line feed or a space once the
// engine serialized it.
std::string top_request_line(std::uint64_t page_id, std::string_view uri);
// One query line, its line feed taken off; none when it is not one.
std::optional<TopRequestQuery> parse_top_request_line(std::string_view line);

// Writes all of `text` to the socket `fd`, waiting as it must; false on an
// error (a closed peer included).
bool send_line(int fd, std::string_view text);

}  // namespace vessmark::platform::gtk
