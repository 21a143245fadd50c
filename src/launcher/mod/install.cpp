/*
 * Wires the launcher into the desktop shell. It adds the launcher-state setup, the game-running
 * answer used by close handling and the engine stop at exit to the shell wiring, then adds the
 * launcher's command rows to the command table.
 */
#include "launcher/mod/install.h"

#include <array>

#include "launcher/mod/component.h"
#include "launcher/mod/engine_command.h"
#include "launcher/mod/state.h"
#include "launcher/mod/surface.h"

namespace vessmark::launcher {

namespace {

// Each row binds a handler function to the command name the page invokes.
constexpr std::array kLauncherCommands{
    desktop::command_row<&launcher_component>("launcher_component"),
    desktop::command_row<&launcher_engine>("launcher_engine"),
    desktop::command_row<&launcher_surface>("launcher_surface"),
};
// Checked at compile time, so a command declared for the launcher subsystem without a row, or a
// row without a declaration, fails the build.
static_assert(desktop::rows_match_declarations(kLauncherCommands, config::CommandSubsystem::launcher),
              "the launcher has a row for each command declared as its own, and no other");

}  // namespace

void install_launcher(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  wiring.init_launcher_state = [](framework::App& app) { return init_launcher_state(app); };
  wiring.close_neighbours.game_running = [](const framework::App& app) { return launcher_game_running(app); };
  wiring.at_exit = [](framework::App& app) { stop_launcher_engine(app); };
  commands.add(kLauncherCommands);
}

}  // namespace vessmark::launcher
