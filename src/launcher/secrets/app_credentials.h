#pragma once
// The credential-store client of the running application: the platform's
// store through the framework (Secret Service on Linux).
#include "framework/app.h"
#include "launcher/secrets/credential_store.h"

namespace vessmark::launcher {

class AppCredentialClient : public CredentialClient {
 public:
  explicit AppCredentialClient(framework::App app) : app_(std::move(app)) {}
  framework::CredentialResult<std::string> get(const std::string& service, const std::string& user) const override {
    return app_.credential_get(service, user);
  }
  framework::CredentialResult<void> set(const std::string& service, const std::string& user,
                                        const std::string& text) const override {
    return app_.credential_set(service, user, text);
  }
  framework::CredentialResult<void> remove(const std::string& service, const std::string& user) const override {
    return app_.credential_delete(service, user);
  }

 private:
  framework::App app_;
};

}  // namespace vessmark::launcher
