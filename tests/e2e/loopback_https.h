#pragma once
// An HTTPS server on 127.0.0.1 for tests, with a throwaway self-signed
// certificate made at start (openssl). Serves one page for every path.
#include <string>

typedef struct _GSocketService GSocketService;
typedef struct _GTlsCertificate GTlsCertificate;

namespace vessmark::e2e {

class LoopbackHttps {
 public:
  explicit LoopbackHttps(std::string page);
  ~LoopbackHttps();

  bool started() const { return port_ != 0; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The server's certificate, PEM.
  const std::string& certificate_file() const { return cert_file_; }

 private:
  std::string page_;
  std::string dir_;
  std::string cert_file_;
  GTlsCertificate* certificate_ = nullptr;
  GSocketService* service_ = nullptr;
  int port_ = 0;
};

}  // namespace vessmark::e2e
