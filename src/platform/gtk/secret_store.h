#pragma once
// The Secret Service (gnome-keyring, KWallet) through libsecret: one text per
// (service, user) pair, in the user's default collection.
#include <optional>
#include <string>

namespace vessmark::platform::gtk {

enum class SecretFailure {
  kNoEntry,      // nothing stored under the pair
  kUnreachable,  // no Secret Service on the session bus, or it refused us
  kNotText,      // the stored secret is not UTF-8 text
  kPlatform,     // any other libsecret failure
};

struct SecretOutcome {
  bool ok = false;
  std::string value;  // the text read (get) when ok
  SecretFailure failure = SecretFailure::kPlatform;
  std::string detail;  // the library's message when !ok
};

// Label shown by keyring managers for an entry.
std::string secret_label(const std::string& service, const std::string& user);

SecretOutcome secret_get(const std::string& service, const std::string& user);
SecretOutcome secret_set(const std::string& service, const std::string& user, const std::string& text);
SecretOutcome secret_delete(const std::string& service, const std::string& user);

}  // namespace vessmark::platform::gtk
