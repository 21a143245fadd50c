/*
 * Implements the launcher_component command, which decodes {action, id?} and rejects any id other
 * than the client component's. For install and uninstall it takes the launcher's operation gate.
 * Install requires that an engine can be located and records CLIENT_COMPONENT_VERSION; uninstall
 * requires that no game session is running and clears the recorded version. Recording writes the
 * installed-version file before updating memory, so a failed write leaves the in-memory version as
 * it was. Every action, list included, answers with client_component_status read after the change.
 */
#include "launcher/mod/component.h"

#include <system_error>

#include "launcher/mod/json_files.h"
#include "launcher/mod/state.h"
#include "launcher/sidecar/engine_client.h"

namespace vessmark::launcher {

namespace fw = framework;

namespace {

bool any_engine_candidate_exists(const EngineClient& engine) {
  // Only whether locating succeeds matters; the located engine itself is discarded.
  return locate_engine(engine).ok();
}

// Records the new state: the file first, then the version in memory, with
// the version's lock held across the write.
Result<void> record_installed(LauncherState& state, std::optional<std::string> version) {
  // Holding the lock across the write means a second recording cannot leave the file and the
  // in-memory version out of step.
  std::lock_guard lock(state.installed_mutex());
  auto written = write_installed_version(state.installed_path(), version);
  // A failed write returns before set_installed_version_locked, so memory keeps the previous
  // version.
  if (!written.ok()) return Error(launcher_error_text(written.error()));
  state.set_installed_version_locked(std::move(version));
  return {};
}

Result<void> check_no_game_running(LauncherState& state) {
  // An engine that is not ready is not asked, and counts as having no game running.
  if (!engine_status_is_ready(engine_status_snapshot(state.engine()))) return {};
  auto sessions = engine_request(state.engine(), engine_method::game_sessions, {});
  if (!sessions.ok()) return Error(launcher_error_text(sessions.error()));
  // Only a non-empty array counts as a running game; any other reply shape lets uninstall proceed.
  if (sessions->is_array() && !sessions->empty()) return Error(std::string(kMinecraftRunningText));
  return {};
}

}  // namespace

Result<ComponentArgs> ComponentArgs::decode(const desktop::CommandArgs& in) {
  ComponentArgs args;
  VM_TRY_ASSIGN(args.action, in.required<ComponentAction>("action"));
  VM_TRY_ASSIGN(args.id, in.optional<std::string>("id"));
  return args;
}

Result<OrderedJson> launcher_component(const fw::Invoke&, const MainWindowCall& shell, const ComponentArgs& args) {
  const auto& state = shell.state;
  const ComponentAction action = args.action;
  // An absent id means the client component; a wrong id fails before the gate is touched, list
  // included.
  if (args.id && *args.id != kClientComponentId) return Error(std::string(kUnknownLauncherText));

  if (action != ComponentAction::list) {
    // list skips the gate. For the other actions a concurrent operation makes this fail with the
    // busy text rather than wait, and the gate is held until the function returns.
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
  // The status is read after the change, so install answers with the newly recorded version.
  return OrderedJson(client_component_status(*state));
}

}  // namespace vessmark::launcher
