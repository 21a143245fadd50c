#include "launcher/mod/component.h"

#include <system_error>

#include "launcher/mod/json_files.h"
#include "launcher/mod/state.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/mod/main_window_call.h"

namespace vessmark::launcher {

namespace fw = framework;

namespace {

bool any_engine_candidate_exists(const EngineClient& engine) {
  return locate_engine(engine).ok();
}

// Records the new state: the file first, then the version in memory, with
// the version's lock held across the write.
Result<void> record_installed(LauncherState& state, std::optional<std::string> version) {
  std::lock_guard lock(state.installed_mutex());
  auto written = write_installed_version(state.installed_path(), version);
  if (!written.ok()) return Error(launcher_error_text(written.error()));
  state.set_installed_version_locked(std::move(version));
  return {};
}

Result<void> check_no_game_running(LauncherState& state) {
  if (!engine_status_is_ready(engine_status_snapshot(state.engine()))) return {};
  auto sessions = engine_request(state.engine(), "game.sessions", Json::object());
  if (!sessions.ok()) return Error(launcher_error_text(sessions.error()));
  if (sessions->is_array() && !sessions->empty()) return Error(std::string(kMinecraftRunningText));
  return {};
}

Result<OrderedJson> run(const fw::Invoke& call) {
  VM_TRY_ASSIGN(MainWindowCall args, main_window_call(call));
  const auto& state = args.state;
  VM_TRY_ASSIGN(const ComponentAction action, decode_arg<ComponentAction>(call, "action"));
  VM_TRY_ASSIGN(std::optional<OrderedJson> raw_id, call.optional_arg("id"));
  std::optional<std::string> id;
  if (raw_id) {
    auto decoded = json::decode<std::string>(*raw_id);
    if (!decoded.ok()) return call.invalid_arg("id", decoded.error().message());
    id = std::move(decoded).value();
  }
  VM_TRY(desktop::authorize_desktop_command(args.view, *args.desktop));
  if (id && *id != kClientComponentId) return Error(std::string(kUnknownLauncherText));

  if (action != ComponentAction::list) {
    auto gate = state->operation_gate().try_enter();
    if (!gate) return Error(std::string(kLauncherBusyText));
    if (action == ComponentAction::install) {
      if (!any_engine_candidate_exists(state->engine())) return Error(engine_missing_error());
      VM_TRY(record_installed(*state, std::string(CLIENT_COMPONENT_VERSION)));
    } else {
      VM_TRY(check_no_game_running(*state));
      VM_TRY(record_installed(*state, std::nullopt));
    }
  }
  return OrderedJson(client_component_status(*state));
}

}  // namespace

void launcher_component(fw::Invoke call) {
  desktop::answer(call, [&] { return run(call); });
}

}  // namespace vessmark::launcher
