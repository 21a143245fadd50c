/*
 * Signs in through the engine and keeps the result. authenticate_account either refreshes with the
 * stored token or runs an interactive login, then stores the new refresh token, the remembered
 * account and the session, and caches the session in the state. It returns a token-free view of
 * that session, while the helper functions read fields out of session JSON.
 */
#include "launcher/mod/session.h"

#include "launcher/mod/json_files.h"
#include "launcher/mod/state.h"
#include "launcher/sidecar/engine_client.h"

namespace vessmark::launcher {

// Walks the keys one level at a time through a pointer and copies only the final value out.
Json member_at(const Json& value, std::initializer_list<const char*> path) {
  const Json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return Json(nullptr);
    auto it = at->find(key);
    if (it == at->end()) return Json(nullptr);
    at = &*it;
  }
  return *at;
}

std::uint64_t session_expires_at(const Json& session) {
  Json expires = member_at(session, {"expiresAt"});
  return json::as_u64(expires).value_or(0);
}

std::optional<Json> session_still_valid(std::optional<Json> session) {
  if (!session) return std::nullopt;
  // Example: with now at 1,000,000 ms the threshold is 1,300,000, and an expiresAt of exactly
  // 1,300,000 is rejected because it must be strictly greater.
  const std::uint64_t threshold = now_unix_millis() + SESSION_EXPIRY_MARGIN_MS;
  if (session_expires_at(*session) > threshold) return session;
  return std::nullopt;
}

Json public_session_view(const Json& session) {
  Json out = Json::object();
  out["name"] = member_at(session, {"profile", "name"});
  out["uuid"] = member_at(session, {"profile", "id"});
  out["expiresAt"] = member_at(session, {"expiresAt"});
  return out;
}

LauncherResult<Json> authenticate_account(LauncherState& state, AuthMode mode) {
  const Settings settings = state.settings();
  if (settings.clientId.empty()) return launcher_error_new(kAuthNoClientIdCode, kAuthNoClientIdMessage);
  const SecretStore& secrets = state.secrets();

  LauncherResult<Json> result = Json(nullptr);
  if (mode == AuthMode::restore) {
    VM_TRY_ASSIGN(auto token, secrets.read_chunked_secret(kRefreshTokenSecret));
    // A missing token is not an error: restore simply yields null.
    if (!token) return Json(nullptr);
    VM_TRY_ASSIGN(auto account, secrets.load_remembered_account());
    // A remembered account that account_matches_client_id rejects for the current client id also
    // yields null, so no refresh is sent.
    if (!account_matches_client_id(std::move(account), settings.clientId)) return Json(nullptr);
    result = engine_request(state.engine(), engine_method::auth_refresh, {settings.clientId, *token});
  } else {
    result = engine_request(state.engine(), engine_method::auth_login, {settings.clientId});
  }
  VM_TRY_ASSIGN(Json session, std::move(result));

  Json refresh = member_at(session, {"refreshToken"});
  // A reply without a text refreshToken fails here, before anything is stored.
  if (!refresh.is_string()) return launcher_error_new(kInternalCode, kMissingRefreshTokenMessage);
  // Writes run in order: token, account, session, cache. A failure stops the later steps, but the
  // earlier writes stay.
  VM_TRY(secrets.write_chunked_secret(kRefreshTokenSecret, refresh.get<std::string>()));

  RememberedAccount account;
  Json name = member_at(session, {"profile", "name"});
  Json uuid = member_at(session, {"profile", "id"});
  account.name = name.is_string() ? name.get<std::string>() : std::string();
  account.uuid = uuid.is_string() ? uuid.get<std::string>() : std::string();
  account.clientId = settings.clientId;
  // Seconds here, while expiresAt is in milliseconds.
  account.lastLogin = now_unix_millis() / 1000;
  VM_TRY(secrets.save_remembered_account(account));

  // The view is built before the session is moved into the state.
  Json view = public_session_view(session);
  VM_TRY(secrets.save_minecraft_session(session));
  state.set_session(std::move(session));
  return view;
}

}  // namespace vessmark::launcher
