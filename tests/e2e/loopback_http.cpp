/*
 * Serves a fixed map of paths to bodies over HTTP/1.0 on a kernel-chosen loopback port. The
 * constructor binds, listens and starts a thread running serve(), which handles one connection at
 * a time. Each request is logged as "METHOD path" under mutex_, and requests() copies that log.
 * The destructor sets stop_, then joins before closing the listener.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vessmark::e2e {

LoopbackHttp::LoopbackHttp(std::map<std::string, HttpBody> files) : files_(std::move(files)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> LoopbackHttp::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttp::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 50 ms timeout lets the loop notice stop_ soon after the destructor sets it.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    // Only headers are read; any request body is ignored, and a 2-second silence ends reading.
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 2000) <= 0) break;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string line = request.substr(0, request.find("\r\n"));
    std::string method = line.substr(0, line.find(' '));
    // For "GET /a?x=1 HTTP/1.0" this yields target "/a?x=1", and then path "/a".
    std::string target = line.size() > method.size() + 1 ? line.substr(method.size() + 1) : "";
    target = target.substr(0, target.find(' '));
    std::string path = target.substr(0, target.find('?'));
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(method + " " + path);
    }
    std::string response;
    auto it = files_.find(path);
    if (it == files_.end()) {
      response = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      response = "HTTP/1.0 200 OK\r\nContent-Type: " + it->second.content_type +
                 "\r\nContent-Length: " + std::to_string(it->second.body.size()) +
                 "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + it->second.body;
    }
    std::size_t sent = 0;
    // write may send only part of the response, so the loop continues from the offset in sent.
    while (sent < response.size()) {
      ssize_t n = ::write(fd, response.data() + sent, response.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace vessmark::e2e
