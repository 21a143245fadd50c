// Serves the application's embedded store over loopback HTTP so that the page
// tests see the stored pages exactly as the webview does: the same lookup
// fallbacks, MIME types and content security policy.
//
//   vessmark_page_server [--port N]
//
// Prints "http://127.0.0.1:PORT/" on its first line once it listens, then
// answers until its standard input closes (the test runner holds the pipe, so
// the server never outlives the run that started it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "config/asset_lookup.h"

namespace {

constexpr std::size_t MAX_REQUEST_HEAD = 16 * 1024;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the blank line that ends the request head.
std::optional<std::string> read_head(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > MAX_REQUEST_HEAD) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

void respond(int fd, int status, const std::vector<std::pair<std::string, std::string>>& headers,
             std::string_view body, bool head_only) {
  std::string out = status_line(status);
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (!head_only) out += body;
  send_all(fd, out);
}

void respond_text(int fd, int status, std::string_view text) {
  respond(fd, status, {{"Content-Type", "text/plain"}}, text, false);
}

void serve_connection(int fd) {
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (auto head = read_head(fd)) {
    std::string_view line(*head);
    line = line.substr(0, line.find("\r\n"));
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) {
      respond_text(fd, 400, "bad request line");
    } else {
      std::string_view method = line.substr(0, first);
      std::string_view target = line.substr(first + 1, second - first - 1);
      bool head_only = method == "HEAD";
      if (method != "GET" && !head_only) {
        respond_text(fd, 405, "only GET and HEAD");
      } else {
        // The store's own request handling: it cuts the query and fragment,
        // applies the lookup fallbacks, the page policy and the MIME choice.
        vessmark::config::LocalAssetResponse answer = vessmark::config::serve_local_request(target);
        std::string_view body(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
        respond(fd, answer.status, answer.headers, body, head_only);
      }
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--port N]\n", argv[0]);
      return 2;
    }
  }

  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    std::perror("socket");
    return 1;
  }
  int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    std::perror("bind");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("http://127.0.0.1:%u/\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);

  // End when the parent closes our standard input.
  std::thread([] {
    char sink[256];
    while (::read(STDIN_FILENO, sink, sizeof sink) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("accept");
      return 1;
    }
    std::thread(serve_connection, fd).detach();
  }
}
