#pragma once
// Failures of the system credential store, each with the kind a caller tests
// and the display text that reaches the user.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vessmark::framework {

enum class CredentialErrorKind {
  NoEntry,         // nothing stored under this service and user
  PlatformFailure, // the system call failed
  NoStorageAccess, // the store cannot be reached (locked, absent)
  BadEncoding,     // the stored value is not text
  TooLong,         // a value exceeds the platform limit
  Invalid,         // a name is not acceptable
  Ambiguous,       // several credentials match
  NoDefaultStore,  // no store has been set up
  Malformed,       // secret or store data is malformed
  Unsupported,
};

struct CredentialError {
  CredentialErrorKind kind = CredentialErrorKind::PlatformFailure;
  std::string message;  // display text
  bool operator==(const CredentialError&) const = default;
};

// Display texts of the credential store.
inline constexpr std::string_view kCredentialNoEntryText = "No matching credential found";
inline std::string credential_platform_failure_text(std::string_view detail) {
  return "Platform failure: " + std::string(detail);
}
inline std::string credential_no_storage_access_text(std::string_view detail) {
  return "Couldn't access platform storage: " + std::string(detail);
}
inline constexpr std::string_view kCredentialBadEncodingText = "Password data is not valid UTF-8";
inline std::string credential_too_long_text(std::string_view name, std::size_t limit) {
  return "Value of '" + std::string(name) + "' is longer than the platform limit of " +
         std::to_string(limit) + " chars";
}
inline std::string credential_invalid_text(std::string_view name, std::string_view why) {
  return "Value of '" + std::string(name) + "' is invalid: " + std::string(why);
}
inline constexpr std::string_view kCredentialNoDefaultStoreText =
    "No default store has been set, so cannot search or create entries";

inline CredentialError credential_no_entry() {
  return CredentialError{CredentialErrorKind::NoEntry, std::string(kCredentialNoEntryText)};
}

// Either a value or a CredentialError. CredentialResult<void> holds no value.
template <typename T>
class [[nodiscard]] CredentialResult {
 public:
  CredentialResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  CredentialResult(CredentialError error) : data_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  const CredentialError& error() const { return std::get<1>(data_); }

 private:
  std::variant<T, CredentialError> data_;
};

template <>
class [[nodiscard]] CredentialResult<void> {
 public:
  CredentialResult() = default;
  CredentialResult(CredentialError error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const CredentialError& error() const { return error_; }

 private:
  CredentialError error_;
  bool failed_ = false;
};

}  // namespace vessmark::framework
