/*
 * Serves the launcher_engine command. LauncherPageCall::check fetches the managed LauncherState,
 * EngineArgs::decode turns the "request" argument into an EngineAction, and launcher_engine passes
 * the calling webview's label and URL to handle_engine_request. That function admits only the
 * launcher view on the local origin while a component version is recorded. Fullscreen and cancel
 * run without the operation gate; every other action takes the gate, starts the engine when it is
 * not ready, and is dispatched by gated. Failures are LauncherError values, turned into JSON by
 * command_error_value.
 */
#include "launcher/mod/engine_command.h"

#include "config/built_in_config.h"
#include "launcher/mod/json_files.h"
#include "launcher/mod/session.h"
#include "launcher/mod/state.h"
#include "launcher/mod/surface.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/sidecar/engine_start.h"
#include "main/command_answers.h"
#include "main/guards.h"
#include "main/window_control_wiring.h"

namespace vessmark::launcher {

namespace fw = framework;
using K = EngineActionKind;

namespace {

LauncherError forbidden() { return launcher_error_new(kForbiddenCode, kForbiddenMessage); }

bool caller_trusted(const fw::App& app, LauncherState& state, const EngineCaller& caller) {
  // All three checks must pass, so after the component is uninstalled every engine request from
  // the page fails as forbidden.
  if (caller.label != config::LAUNCHER_VIEW_LABEL) return false;
  if (!is_trusted_launcher_webview(caller.url, app.local_origin())) return false;
  return state.installed_version().has_value();
}

LauncherResult<Json> fullscreen(const fw::App& app, bool toggle) {
  auto window = desktop::main_window(app);
  if (!window) return launcher_error_new(kInternalCode, kMainWindowUnavailableMessage);
  bool wanted = false;
  if (toggle) {
    auto current = window->window.is_fullscreen();
    // Toggle inverts the current state, for example fullscreen true gives false; if the query
    // fails it goes fullscreen. Exit always asks for false.
    wanted = current.ok() ? !*current : true;
  }
  auto set = desktop::set_fullscreen_state(app, *window, wanted);
  // The window layer's message is carried over unchanged under kWindowCode.
  if (!set.ok()) return launcher_error_new_owned(kWindowCode, set.error().message());
  return Json(nullptr);
}

LauncherResult<void> forget_account(LauncherState& state) {
  // Memory is cleared first; the loop stops at the first failing deletion, leaving any later
  // secrets stored.
  state.set_session(std::nullopt);
  for (std::string_view secret : {kRefreshTokenSecret, kSessionSecret, kAccountSecret})
    VM_TRY(state.secrets().delete_chunked_secret(secret));
  return {};
}

LauncherResult<Json> bootstrap(LauncherState& state) {
  const std::string client_id = state.settings().clientId;
  // A stored session is restored only when none is cached and a client id is set; a load error
  // fails the whole bootstrap.
  if (!state.session() && !client_id.empty()) {
    VM_TRY_ASSIGN(auto account, state.secrets().load_remembered_account());
    // The stored session is read only if the remembered account belongs to the current client id.
    if (account_matches_client_id(std::move(account), client_id)) {
      VM_TRY_ASSIGN(auto stored, state.secrets().load_minecraft_session());
      // A session that session_still_valid rejects stays unloaded, and the reply then reports no
      // account.
      if (auto valid = session_still_valid(std::move(stored))) state.set_session(std::move(*valid));
    }
  }
  Json reply = Json::object();
  reply["settings"] = settings_to_json(state.settings());
  auto cached = state.session();
  // Only public_session_view goes to the page, never the raw cached session.
  reply["account"] = cached ? public_session_view(*cached) : Json(nullptr);
  reply["component"] = client_component_status(state);
  return reply;
}

LauncherResult<Json> diagnostics(LauncherState& state) {
  Json reply = Json::object();
  reply["status"] = engine_status_to_json(engine_status_snapshot(state.engine()));
  Json logs = Json::array();
  for (auto& line : engine_stderr_tail(state.engine())) logs.push_back(std::move(line));
  reply["logs"] = std::move(logs);
  auto test = state.secrets().secret_store_self_test();
  // A failed self-test is reported as {"Err": ...} inside the reply instead of failing
  // diagnostics.
  reply["credentialStore"] = test.ok() ? Json{{"Ok", *test}} : Json{{"Err", launcher_error_to_json(test.error())}};
  return reply;
}

LauncherResult<Json> configure(LauncherState& state, const Settings& next) {
  VM_TRY(validate_settings(next));
  const Settings previous = state.settings();
  // An error from the sessions query itself is also returned, before anything is saved.
  VM_TRY_ASSIGN(Json sessions, engine_request(state.engine(), engine_method::game_sessions, {}));
  if (sessions.is_array() && !sessions.empty()) return launcher_error_new(kGameRunningCode, kGameRunningMessage);
  // The file is saved before memory changes; a failed save leaves both settings unchanged.
  VM_TRY(save_settings(state.settings_path(), next));
  state.set_settings(next);
  const bool new_client = next.clientId != previous.clientId;
  LauncherResult<void> forgotten;
  // forgotten starts as success, so an unchanged client id skips forgetting without an error.
  if (new_client) forgotten = forget_account(state);
  // The engine keeps the folder and the sign-in it started with; the next
  // gated action starts it afresh, also when forgetting the account failed.
  if (new_client || next.gameDir != previous.gameDir) stop_engine(state.engine());
  // The forgetting error is returned only after the engine has been stopped.
  VM_TRY(std::move(forgotten));
  return settings_to_json(next);
}

LauncherResult<Json> version_request(LauncherState& state, const EngineAction& action) {
  // The id is validated before any engine request is made.
  VM_TRY(validate_version_id(action.version_id));
  switch (action.kind) {
    case K::install:
      // Install and verify share versions_install and differ only in the mode argument.
      return engine_request(state.engine(), engine_method::versions_install, {action.version_id, "install"});
    case K::verify:
      return engine_request(state.engine(), engine_method::versions_install, {action.version_id, "verify"});
    default:
      // Reached only for remove, the one other kind that gated sends here.
      return engine_request(state.engine(), engine_method::versions_remove, {action.version_id});
  }
}

LauncherResult<Json> play(LauncherState& state, const std::string& version_id) {
  VM_TRY(validate_version_id(version_id));
  auto cached = state.session();
  auto playable = [](const std::optional<Json>& session) {
    // A session counts as playable only while its expiry is at least SESSION_EXPIRY_MARGIN_MS
    // after now; one expiring sooner triggers a restore first.
    return session && session_expires_at(*session) >= now_unix_millis() + SESSION_EXPIRY_MARGIN_MS;
  };
  // A failing restore returns its own error rather than the auth-required one.
  if (!playable(cached)) VM_TRY(authenticate_account(state, AuthMode::restore));
  // Nothing to refresh with, or a refresh that handed back a session that has
  // already run out: the game is not started with a token about to expire.
  auto session = state.session();
  if (!playable(session)) return launcher_error_new(kAuthRequiredCode, kAuthRequiredMessage);
  const Settings settings = state.settings();
  GameLaunchParams params;
  params.versionId = version_id;
  params.javaPath = settings.javaPath;
  params.clientId = settings.clientId;
  params.xuid = member_at(*session, {"xbox", "xuid"});
  params.accessToken = member_at(*session, {"accessToken"});
  params.uuid = member_at(*session, {"profile", "id"});
  params.name = member_at(*session, {"profile", "name"});
  // Memory and resolution come from the settings snapshot taken above, not from the page.
  params.memory = Json{{"min", settings.minMemoryMb}, {"max", settings.maxMemoryMb}};
  params.resolution = Json{{"width", settings.width}, {"height", settings.height}, {"fullscreen", settings.fullscreen}};
  return engine_request(state.engine(), engine_method::game_launch, params);
}

LauncherResult<Json> gated(LauncherState& state, const EngineAction& action) {
  switch (action.kind) {
    case K::bootstrap: return bootstrap(state);
    case K::versions: return engine_request(state.engine(), engine_method::versions_list, {});
    case K::installed: return engine_request(state.engine(), engine_method::versions_installed, {});
    case K::java: return engine_request(state.engine(), engine_method::java_detect, {});
    case K::diagnostics: return diagnostics(state);
    case K::sessions: return engine_request(state.engine(), engine_method::game_sessions, {});
    case K::login: return authenticate_account(state, AuthMode::login);
    case K::restore: return authenticate_account(state, AuthMode::restore);
    case K::logout: {
      VM_TRY(forget_account(state));
      return Json(nullptr);
    }
    // settings is always set here, because decoding a configure request fills it.
    case K::configure: return configure(state, *action.settings);
    case K::install:
    case K::verify:
    case K::remove: return version_request(state, action);
    case K::play: return play(state, action.version_id);
    // toggle_fullscreen, exit_fullscreen and cancel return in handle_engine_request before gated
    // is reached, so only an unexpected kind lands here.
    default: return Json(nullptr);
  }
}

}  // namespace

LauncherResult<Json> handle_engine_request(const fw::App& app, LauncherState& state, const EngineCaller& caller,
                                           const EngineAction& action) {
  // This check comes first, so fullscreen and cancel are refused too.
  if (!caller_trusted(app, state, caller)) return forbidden();
  if (action.kind == K::toggle_fullscreen) return fullscreen(app, true);
  if (action.kind == K::exit_fullscreen) return fullscreen(app, false);
  // Cancel bypasses the gate so it can reach an operation that currently holds it.
  if (action.kind == K::cancel) return engine_request(state.engine(), engine_method::operation_cancel, {});

  auto gate = state.operation_gate().try_enter();
  if (!gate) return launcher_error_new(kBusyCode, kBusyMessage);
  // Logging out asks nothing of the engine, and diagnostics report on an
  // engine that did not start as well as on one that runs.
  if (action.kind != K::logout && !engine_status_is_ready(engine_status_snapshot(state.engine()))) {
    // The game folder is read under the settings mutex passed in; diagnostics continues even when
    // the start fails.
    auto started = start_engine(state.engine(), state.settings_mutex(), [&] { return state.settings_locked().gameDir; });
    if (!started.ok() && action.kind != K::diagnostics) return std::move(started).error();
  }
  return gated(state, action);
}

Result<void> LauncherPageCall::check(const fw::Invoke& call) {
  // Stores the fetched state in the call object for launcher_engine to use.
  VM_TRY_ASSIGN(state, desktop::managed_state<LauncherState>(call, "state"));
  return {};
}

Result<EngineArgs> EngineArgs::decode(const desktop::CommandArgs& in) {
  // A malformed request fails here with the decoder's message, before the command runs.
  VM_TRY_ASSIGN(EngineAction action, in.required("request", engine_action_from_request));
  return EngineArgs{std::move(action)};
}

LauncherResult<Json> launcher_engine(const fw::Invoke& call, const LauncherPageCall& page, const EngineArgs& args) {
  // The caller is identified by the invoking webview's label and current URL, as checked by
  // caller_trusted.
  EngineCaller caller{call.webview_label(), call.webview().url()};
  return handle_engine_request(call.app(), *page.state, caller, args.action);
}

OrderedJson command_error_value(const LauncherError& error) { return OrderedJson(launcher_error_to_json(error)); }

}  // namespace vessmark::launcher
