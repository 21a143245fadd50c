#pragma once
// Bringing up a new engine process for the engine client.
//
//   // the launcher settings stay locked for the whole start
//   LauncherResult<void> r = start_engine(engine, settings_mutex, [&] { return settings.gameDir; });
//
// In order: create the game folder, stop the engine before (every start
// reports stopped "Detenido por el launcher."), locate the executable, start
// it in the inherited working folder with its three arguments, hand its pipes
// and process to the client, start both output readers, and ask "system.info"
// as the handshake; the status then is ready.
#include <mutex>
#include <string>
#include <utility>

#include "launcher/mod/errors.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/sidecar/protocol.h"

namespace vessmark::launcher {

// The start itself; the caller holds the launcher settings lock throughout.
LauncherResult<void> start_engine_locked(EngineClient& client, const EngineLaunchArgs& args);

// Locks `settings_lock`, reads the game folder under it with `game_dir()`,
// and starts the engine while still holding it.
template <class Lockable, class GameDir>
LauncherResult<void> start_engine(EngineClient& client, Lockable& settings_lock, GameDir&& game_dir) {
  std::lock_guard hold(settings_lock);
  EngineLaunchArgs args;
  args.game_dir = std::string(std::forward<GameDir>(game_dir)());
  return start_engine_locked(client, args);
}

}  // namespace vessmark::launcher
