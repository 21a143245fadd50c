/*
 * Keeps the launcher's secrets in the platform credential store, splitting each secret into chunk
 * entries name.0 to name.(k-1) plus a name.count entry. SecretStore::open_secret_entry requires a
 * client and a non-empty service and user. SecretEntry turns non-UTF-8 reads into errors and
 * refuses over-long writes. The chunked read, write and delete use the count entry as a commit
 * marker: a write removes the count first, then surplus chunks, writes the new chunks and sets the
 * count last. The remembered account, the Minecraft session and a store self-test are built on
 * these operations.
 */
#include "launcher/secrets/credential_store.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"

namespace vessmark::launcher {

namespace fw = framework;

namespace {

// Counts the UTF-16 code units of UTF-8 text by skipping continuation bytes and counting lead
// bytes of 0xF0 and up as a surrogate pair; "aé😀" gives 1 + 1 + 2 = 4 units.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;   // continuation byte
    units += (c >= 0xF0) ? 2 : 1;       // four-byte forms need a surrogate pair
  }
  return units;
}

std::string chunk_entry_name(std::string_view name, std::uint64_t index) {
  return std::string(name) + "." + std::to_string(index);
}
std::string count_entry_name(std::string_view name) { return std::string(name) + ".count"; }

LauncherError unavailable(const fw::CredentialError& error) {
  return launcher_error_new_owned(kSecretStoreUnavailableCode,
                                  fill_template(kSecretStoreUnavailableTemplate, {error.message}));
}
LauncherError write_failed(const fw::CredentialError& error) {
  return launcher_error_new_owned(kSecretStoreWriteFailedCode,
                                  fill_template(kSecretWriteFailedTemplate, {error.message}));
}
LauncherError delete_failed(const fw::CredentialError& error) {
  return launcher_error_new_owned(kSecretStoreWriteFailedCode,
                                  fill_template(kSecretDeleteFailedTemplate, {error.message}));
}

// A missing entry counts as removed, so deleting something already gone is not an error.
bool removed_or_absent(const fw::CredentialResult<void>& removed) {
  return removed.ok() || removed.error().kind == fw::CredentialErrorKind::NoEntry;
}

}  // namespace

// ---- entries

fw::CredentialResult<void> CredentialClient::open(const std::string& service, const std::string& user) const {
  // User is checked first, so when both are empty the error names the user.
  if (user.empty()) return fw::CredentialError{fw::CredentialErrorKind::Invalid, fw::credential_invalid_text("user", "empty")};
  if (service.empty())
    return fw::CredentialError{fw::CredentialErrorKind::Invalid, fw::credential_invalid_text("service", "empty")};
  return {};
}

fw::CredentialResult<std::string> SecretEntry::get() const {
  auto text = client_->get(service_, user_);
  // Stored bytes that are not valid UTF-8 become a BadEncoding error rather than text; store
  // errors pass through unchanged.
  if (text.ok() && !utf8::is_valid_utf8(text.value()))
    return fw::CredentialError{fw::CredentialErrorKind::BadEncoding, std::string(fw::kCredentialBadEncodingText)};
  return text;
}

fw::CredentialResult<void> SecretEntry::set(const std::string& text) const {
  if (utf16_units(text) > kCredentialMaxUtf16Units) {
    return fw::CredentialError{fw::CredentialErrorKind::TooLong,
                               fw::credential_too_long_text(kCredentialPasswordName, kCredentialMaxBytes)};
  }
  return client_->set(service_, user_, text);
}

fw::CredentialResult<void> SecretEntry::remove() const { return client_->remove(service_, user_); }

LauncherResult<SecretEntry> SecretStore::open_secret_entry(std::string_view entry_name) const {
  // Addressing needs a service and a user name; nothing is read yet.
  if (!client_) {
    // Without a client, every entry open fails as an unavailable store.
    return unavailable({fw::CredentialErrorKind::NoDefaultStore, std::string(fw::kCredentialNoDefaultStoreText)});
  }
  std::string user(entry_name);
  if (auto opened = client_->open(service_, user); !opened.ok()) return unavailable(opened.error());
  return SecretEntry(client_, service_, std::move(user));
}

// ---- chunks

std::vector<std::string> cut_secret_chunks(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : utf8::split_at_char_boundaries(text, SECRET_CHUNK_BYTES)) out.emplace_back(piece);
  // Empty text still yields one empty chunk, so a write always stores a count of at least 1; such
  // a secret reads back as absent because the joined text is empty.
  if (out.empty()) out.emplace_back();
  return out;
}

// Accepts surrounding white space and one leading '+', then decimal digits only. " +12 " gives 12,
// while "-3", "1a", empty text or a value past the uint64 range give 0, which callers treat as no
// chunks.
std::uint64_t parse_chunk_count(std::string_view text) {
  std::string_view t = utf8::trim_white_space(text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
    n = n * 10 + digit;
  }
  return n;
}

namespace {

// The chunks a count entry announces: 0 when it cannot be read or is corrupt.
std::uint64_t stored_chunk_count(const fw::CredentialResult<std::string>& count_text) {
  if (!count_text.ok()) return 0;
  const std::uint64_t count = parse_chunk_count(count_text.value());
  return count > kMaxSecretChunks ? 0 : count;
}

}  // namespace

LauncherResult<std::optional<std::string>> SecretStore::read_chunked_secret(std::string_view name) const {
  VM_TRY_ASSIGN(SecretEntry count_entry, open_secret_entry(count_entry_name(name)));
  auto count_text = count_entry.get();
  // A count beyond what any write stores is corrupt: the secret is absent.
  const std::uint64_t count = stored_chunk_count(count_text);
  std::string joined;
  for (std::uint64_t i = 0; i < count; ++i) {
    VM_TRY_ASSIGN(SecretEntry entry, open_secret_entry(chunk_entry_name(name, i)));
    auto chunk = entry.get();
    // Once the count is present, a chunk it covers that cannot be read is an error, not an absent
    // secret.
    if (!chunk.ok()) {
      return launcher_error_new_owned(
          kSecretStoreReadFailedCode,
          fill_template(kSecretChunkMissingTemplate, {std::to_string(i), chunk.error().message}));
    }
    joined += chunk.value();
  }
  // A zero count and chunks that join to nothing both mean absent.
  if (joined.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(joined));
}

// Chunks are written from N.0 upwards and removed from the top down, so the
// chunks of a name always form one run N.0 ... N.(k-1), also after a failed
// write or delete. This removes N.first and every chunk above it: the run
// reaches at least `counted` (the stored count) and further while entries
// answer. A removal that fails for another reason than a missing entry is
// `failed`'s error.
LauncherResult<void> SecretStore::remove_chunks_from(std::string_view name, std::uint64_t first,
                                                     std::uint64_t counted, const StoreFailure& failed) const {
  // With first 2, counted 5 and entries .0 to .6 present, probing starts at .5, passes .5 and .6
  // and stops at the missing .7 with end 7. The loop below then removes .6 down to .2.
  std::uint64_t end = std::max(first, counted);
  for (; end < kMaxSecretChunks; ++end) {
    VM_TRY_ASSIGN(SecretEntry entry, open_secret_entry(chunk_entry_name(name, end)));
    // Only a missing entry ends the run; whether anything else (a value that
    // is not text, a store that fails) is gone, the removal tells.
    auto present = entry.get();
    if (!present.ok() && present.error().kind == fw::CredentialErrorKind::NoEntry) break;
  }
  for (std::uint64_t i = end; i > first; --i) {
    VM_TRY_ASSIGN(SecretEntry entry, open_secret_entry(chunk_entry_name(name, i - 1)));
    if (auto removed = entry.remove(); !removed_or_absent(removed)) return failed(removed.error());
  }
  return {};
}

LauncherResult<void> SecretStore::write_chunked_secret(std::string_view name, std::string_view text) const {
  // The size check comes before any store call, so an over-long secret leaves the old one
  // untouched.
  const std::vector<std::string> chunks = cut_secret_chunks(text);
  if (chunks.size() > kMaxSecretChunks) {
    return write_failed({fw::CredentialErrorKind::TooLong,
                         fw::credential_too_long_text(name, kMaxSecretChunks * SECRET_CHUNK_BYTES)});
  }
  // Without its count the secret reads as absent, so that a reader never
  // joins old and new chunks: it finds the old text, the new one or none.
  VM_TRY_ASSIGN(SecretEntry count_entry, open_secret_entry(count_entry_name(name)));
  // The old count is read before its entry is removed, because remove_chunks_from needs it to find
  // where the old run ends.
  const std::uint64_t counted = stored_chunk_count(count_entry.get());
  if (auto removed = count_entry.remove(); !removed_or_absent(removed)) return write_failed(removed.error());
  // Only indices at or above the new chunk count are removed; lower ones are overwritten by the
  // loop below.
  VM_TRY(remove_chunks_from(name, chunks.size(), counted, write_failed));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    VM_TRY_ASSIGN(SecretEntry entry, open_secret_entry(chunk_entry_name(name, i)));
    if (auto set = entry.set(chunks[i]); !set.ok()) return write_failed(set.error());
  }
  // If a chunk write fails above, this line is never reached and the secret stays absent rather
  // than mixed.
  if (auto set = count_entry.set(std::to_string(chunks.size())); !set.ok()) return write_failed(set.error());
  return {};
}

LauncherResult<void> SecretStore::delete_chunked_secret(std::string_view name) const {
  VM_TRY_ASSIGN(SecretEntry count_entry, open_secret_entry(count_entry_name(name)));
  const std::uint64_t counted = stored_chunk_count(count_entry.get());
  // Removing the count first makes the secret read as absent even if a chunk removal then fails.
  if (auto removed = count_entry.remove(); !removed_or_absent(removed)) return delete_failed(removed.error());
  return remove_chunks_from(name, 0, counted, delete_failed);
}

// ---- the launcher's secrets

Result<std::string> remembered_account_text(const RememberedAccount& account) {
  return json::to_compact(json::encode(account));
}

std::optional<RememberedAccount> parse_remembered_account(std::string_view text) {
  auto account = json::decode_text<RememberedAccount>(text);
  // Text that does not decode as an account is treated as no account, not as an error.
  if (!account.ok()) return std::nullopt;
  return std::move(account).value();
}

bool account_matches_client_id(std::optional<RememberedAccount> account, std::string_view client_id) {
  // False when no account is given; otherwise the stored clientId must equal client_id exactly.
  return account.has_value() && account->clientId == client_id;
}

LauncherResult<std::optional<RememberedAccount>> SecretStore::load_remembered_account() const {
  VM_TRY_ASSIGN(auto text, read_chunked_secret(kAccountSecret));
  if (!text) return std::optional<RememberedAccount>();
  return parse_remembered_account(*text);
}

LauncherResult<void> SecretStore::save_remembered_account(const RememberedAccount& account) const {
  auto text = remembered_account_text(account);
  if (!text.ok()) {
    return launcher_error_new_owned(kInternalCode, fill_template(kAccountSerializeTemplate, {text.error().message()}));
  }
  return write_chunked_secret(kAccountSecret, *text);
}

LauncherResult<std::optional<Json>> SecretStore::load_minecraft_session() const {
  VM_TRY_ASSIGN(auto text, read_chunked_secret(kSessionSecret));
  if (!text) return std::optional<Json>();
  json::ParseOptions options;
  // Duplicate keys are accepted when reading back a session, and unparsable text becomes no
  // session.
  options.allow_duplicate_keys = true;
  auto value = json::parse<Json>(*text, options);
  if (!value.ok()) return std::optional<Json>();
  return std::optional<Json>(std::move(value).value());
}

LauncherResult<void> SecretStore::save_minecraft_session(const Json& session) const {
  // Works on a copy so the caller's session keeps its refreshToken; only object sessions lose that
  // key before storing.
  Json copy = session;
  if (copy.is_object()) copy.erase("refreshToken");
  VM_TRY_ASSIGN(std::string text, json_result(json::to_compact(copy)));
  return write_chunked_secret(kSessionSecret, text);
}

LauncherResult<std::string> SecretStore::secret_store_self_test() const {
  VM_TRY(write_chunked_secret(kSelfTestSecret, kSelfTestValue));
  VM_TRY_ASSIGN(auto read, read_chunked_secret(kSelfTestSecret));
  // The delete runs before the comparison, so a mismatch still removes the test entries; a failed
  // write or read returns earlier and skips the delete.
  VM_TRY(delete_chunked_secret(kSelfTestSecret));
  if (!read || *read != kSelfTestValue)
    return launcher_error_new(kSecretStoreReadFailedCode, kSecretReadBackMismatchMessage);
  return std::string(kSelfTestPassedText);
}

}  // namespace vessmark::launcher
