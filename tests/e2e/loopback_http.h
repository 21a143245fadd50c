#pragma once
// A tiny HTTP/1.0 server on 127.0.0.1 for tests: serves fixed bodies by path
// from a thread of its own and records each request line.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vessmark::e2e {

struct HttpBody {
  std::string content_type;
  std::string body;
};

class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::map<std::string, HttpBody> files);
  ~LoopbackHttp();

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "GET /path" for every request served so far.
  std::vector<std::string> requests();

 private:
  void serve();
  std::map<std::string, HttpBody> files_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vessmark::e2e
