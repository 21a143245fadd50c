/*
 * Decides in the web process whether a top-frame request to the network may be sent, by asking the
 * main process over a Unix stream socket with an abstract name. set_top_request_gate stores the
 * name and closes any open connection. top_request_may_leave gathers the request's facts and lets
 * is_top_network_request pass over every other request; only then does ask send one line and block
 * for one answer line. The socket stays open in the process-wide Gate between requests and is
 * reconnected on demand.
 */
#include "webext/top_request_gate.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "top_request.h"

namespace vessmark::platform::gtk::webext {
namespace {

// Long enough for a busy main process; a request that waits longer is not sent.
constexpr auto kAnswerWait = std::chrono::seconds(10);

struct Gate {
  std::string name;
  int fd = -1;
};

Gate& gate() {
  // Allocated once and never deleted, so no destructor runs for the gate at exit.
  static Gate* g = new Gate();
  return *g;
}

void disconnect() {
  if (gate().fd >= 0) close(gate().fd);
  gate().fd = -1;
}

bool connect_gate() {
  Gate& g = gate();
  if (g.fd >= 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The leading NUL and the name together must fit in sun_path; a longer name fails here rather
  // than being cut short.
  if (g.name.size() + 1 > sizeof(addr.sun_path)) return false;
  // An abstract name: a NUL first, no file.
  std::memcpy(addr.sun_path + 1, g.name.data(), g.name.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The length counts the NUL and the name's bytes with no terminator, because an abstract address
  // is matched by exactly these bytes: a 5-byte name gives offsetof(sun_path) + 6.
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + g.name.size());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    close(fd);
    return false;
  }
  g.fd = fd;
  return true;
}

// One answer line; none on an error or after the wait.
std::optional<std::string> read_answer(int fd) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  while (true) {
    // Recomputed each round, so interrupted polls and byte-by-byte reads all share the single
    // kAnswerWait budget.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c = 0;
    // One byte at a time, so nothing past the line feed is taken off the socket.
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line.push_back(c);
  }
}

bool ask(std::uint64_t page_id, std::string_view uri) {
  std::string query = top_request_line(page_id, uri);
  // A connection the main process closed is made anew once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reuses an open socket; a new one is made only after disconnect.
    if (!connect_gate()) return false;
    if (!send_line(gate().fd, query)) {
      disconnect();
      continue;
    }
    auto answer = read_answer(gate().fd);
    if (!answer) {
      // A late answer would be read as the next one's.
      disconnect();
      return false;
    }
    // Any other answer, an empty line included, keeps the request from leaving.
    return *answer == kTopRequestAllowed;
  }
  return false;
}

std::optional<std::string> header(WebKitURIRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string document_uri(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitDOMDocument* document = webkit_web_page_get_dom_document(page);
  gchar* uri = document != nullptr ? webkit_dom_document_get_document_uri(document) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

void set_top_request_gate(std::string name) {
  disconnect();
  gate().name = std::move(name);
}

bool top_request_may_leave(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirected) {
  // With no gate name, nothing is checked.
  if (gate().name.empty()) return true;
  const char* uri = webkit_uri_request_get_uri(request);
  const char* page_uri = webkit_web_page_get_uri(page);
  // A request without a URI is let through without asking.
  if (uri == nullptr) return true;
  auto dest = header(request, "Sec-Fetch-Dest");
  std::string from = redirected != nullptr && webkit_uri_response_get_uri(redirected) != nullptr
                         ? webkit_uri_response_get_uri(redirected)
                         : "";
  // The document is read only when the engine gave no fetch metadata.
  std::string document = dest ? std::string() : document_uri(page);
  // The redirect source is present only when the request follows a redirect, and is empty when
  // that response has no URI.
  RequestFacts facts{uri, dest ? std::optional<std::string_view>(*dest) : std::nullopt,
                     page_uri != nullptr ? page_uri : "", document,
                     redirected != nullptr ? std::optional<std::string_view>(from) : std::nullopt};
  if (!is_top_network_request(facts)) return true;
  return ask(webkit_web_page_get_id(page), uri);
}

}  // namespace vessmark::platform::gtk::webext
