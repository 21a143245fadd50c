#pragma once
// The player's sign-in in the system credential store: texts of up to 64
// chunks of at most 900 bytes (N.0, N.1, ...) with the count N.count removed
// first and written last, the remembered account, the stored game session
// and the store's self-test.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "framework/credentials.h"
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

// One service for every entry of the launcher: the application identifier
// followed by ".minecraft.v1".
inline constexpr std::string_view kSecretService = "com.thevessmark.desktop.minecraft.v1";
inline constexpr std::size_t SECRET_CHUNK_BYTES = 900;
// No secret is stored in more chunks; a stored count above it is corrupt.
inline constexpr std::uint64_t kMaxSecretChunks = 64;
// One entry holds at most this many UTF-16 code units (2560 bytes).
inline constexpr std::size_t kCredentialMaxUtf16Units = 1280;
inline constexpr std::size_t kCredentialMaxBytes = 2560;
inline constexpr std::string_view kCredentialPasswordName = "password encoded as UTF-16";

inline constexpr std::string_view kRefreshTokenSecret = "microsoft-refresh-token";
inline constexpr std::string_view kAccountSecret = "microsoft-account";
inline constexpr std::string_view kSessionSecret = "minecraft-session";
inline constexpr std::string_view kSelfTestSecret = "self-test";
inline constexpr std::string_view kSelfTestValue = "vessmark";
inline constexpr std::string_view kSelfTestPassedText = "El almacen de credenciales del sistema funciona correctamente.";

// What the launcher needs of the credential-store client, per entry
// (service, user name): get, set (create or replace), delete. A missing
// entry is the NoEntry failure of get and delete.
class CredentialClient {
 public:
  virtual ~CredentialClient() = default;
  // Addresses an entry without touching it; fails when no store can be
  // reached or a name is not acceptable.
  virtual framework::CredentialResult<void> open(const std::string& service, const std::string& user) const;
  virtual framework::CredentialResult<std::string> get(const std::string& service, const std::string& user) const = 0;
  virtual framework::CredentialResult<void> set(const std::string& service, const std::string& user,
                                                const std::string& text) const = 0;
  virtual framework::CredentialResult<void> remove(const std::string& service, const std::string& user) const = 0;
};

// One entry of the store, with the platform's limits kept in portable code:
// a text longer than 1280 UTF-16 code units is refused before it reaches the
// store, and a stored value that is not UTF-8 is not handed out.
class SecretEntry {
 public:
  SecretEntry(std::shared_ptr<const CredentialClient> client, std::string service, std::string user)
      : client_(std::move(client)), service_(std::move(service)), user_(std::move(user)) {}
  framework::CredentialResult<std::string> get() const;
  framework::CredentialResult<void> set(const std::string& text) const;
  framework::CredentialResult<void> remove() const;
  const std::string& user() const { return user_; }

 private:
  std::shared_ptr<const CredentialClient> client_;
  std::string service_;
  std::string user_;
};

struct RememberedAccount {
  std::string name;
  std::string uuid;
  std::string clientId;
  std::uint64_t lastLogin = 0;
  bool operator==(const RememberedAccount&) const = default;

  static constexpr std::string_view json_expecting = "struct RememberedAccount";
  static constexpr bool json_skip_unknown_fields = true;
  static constexpr auto json_fields() {
    return std::tuple{json::field("name", &RememberedAccount::name), json::field("uuid", &RememberedAccount::uuid),
                      json::field("clientId", &RememberedAccount::clientId),
                      json::field("lastLogin", &RememberedAccount::lastLogin).or_default()};
  }
};

// The pieces of a text, each at most 900 bytes and ending on a character
// boundary; the empty text is one empty piece.
std::vector<std::string> cut_secret_chunks(std::string_view text);
// A stored count: white space around it, one optional '+', decimal digits;
// anything else (or a number beyond 64 bits) is 0.
std::uint64_t parse_chunk_count(std::string_view text);

// The remembered account's written form: compact, keys in field order.
Result<std::string> remembered_account_text(const RememberedAccount& account);
// The read form; a refused text is no account.
std::optional<RememberedAccount> parse_remembered_account(std::string_view text);

// True only for an account whose clientId equals `client_id` byte for byte.
bool account_matches_client_id(std::optional<RememberedAccount> account, std::string_view client_id);

class SecretStore {
 public:
  explicit SecretStore(std::shared_ptr<const CredentialClient> client, std::string service = std::string(kSecretService))
      : client_(std::move(client)), service_(std::move(service)) {}

  // SECRET_STORE_UNAVAILABLE when the entry cannot be addressed.
  LauncherResult<SecretEntry> open_secret_entry(std::string_view entry_name) const;

  // The text, none when absent (no, unreadable or corrupt count, or an
  // empty text).
  LauncherResult<std::optional<std::string>> read_chunked_secret(std::string_view name) const;
  // Removes the count first and writes it last: a failed write leaves the
  // secret absent, never a mix of the old and the new text. A text of more
  // than kMaxSecretChunks chunks is refused before anything is touched.
  LauncherResult<void> write_chunked_secret(std::string_view name, std::string_view text) const;
  // Removes the count and every chunk, also chunks a failed write left
  // without a count. Removing an absent secret succeeds; a delete that fails
  // for another reason than a missing entry is SECRET_STORE_WRITE_FAILED.
  LauncherResult<void> delete_chunked_secret(std::string_view name) const;

  LauncherResult<std::optional<RememberedAccount>> load_remembered_account() const;
  LauncherResult<void> save_remembered_account(const RememberedAccount& account) const;
  LauncherResult<std::optional<Json>> load_minecraft_session() const;
  // Stores a copy without its top-level "refreshToken"; `session` is not changed.
  LauncherResult<void> save_minecraft_session(const Json& session) const;
  // "El almacen de credenciales del sistema funciona correctamente." or the failure.
  LauncherResult<std::string> secret_store_self_test() const;

 private:
  using StoreFailure = LauncherError (*)(const framework::CredentialError&);
  LauncherResult<void> remove_chunks_from(std::string_view name, std::uint64_t first, std::uint64_t counted,
                                          const StoreFailure& failed) const;

  std::shared_ptr<const CredentialClient> client_;
  std::string service_;
};

}  // namespace vessmark::launcher
