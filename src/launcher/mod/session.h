#pragma once
// The Microsoft sign-in through the engine: a new interactive sign-in or a
// refresh with the stored token, kept in the session cache and the credential
// store, and the token-free summary the launcher page sees.
#include <cstdint>
#include <optional>

#include "base/json.h"
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

class LauncherState;

inline constexpr std::uint64_t SESSION_EXPIRY_MARGIN_MS = 300000;

enum class AuthMode { login, restore };

// The PublicSession object, or null in restore mode when there is nothing to
// restore (no stored token, no remembered account, or one of another client id).
LauncherResult<Json> authenticate_account(LauncherState& state, AuthMode mode);

// The session when its expiresAt lies more than five minutes ahead of now.
std::optional<Json> session_still_valid(std::optional<Json> session);

// {expiresAt, name, uuid} copied from the session; null where missing.
Json public_session_view(const Json& session);

// A session's expiresAt as a count: a non-negative integer at its value,
// anything else 0.
std::uint64_t session_expires_at(const Json& session);

// The value at `path` inside nested objects, null when a key is absent or a
// value on the way is not an object.
Json member_at(const Json& value, std::initializer_list<const char*> path);

}  // namespace vessmark::launcher
