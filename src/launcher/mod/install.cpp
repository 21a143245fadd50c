#include "launcher/mod/install.h"

#include "launcher/mod/component.h"
#include "launcher/mod/engine_command.h"
#include "launcher/mod/state.h"
#include "launcher/mod/surface.h"

namespace vessmark::launcher {

void install_launcher(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  wiring.init_launcher_state = [](framework::App& app) { return init_launcher_state(app); };
  wiring.close_neighbours.game_running = [](const framework::App& app) { return launcher_game_running(app); };
  wiring.at_exit = [](framework::App& app) { stop_launcher_engine(app); };
  commands.set(config::Command::launcher_surface, launcher_surface);
  commands.set(config::Command::launcher_component, launcher_component);
  commands.set(config::Command::launcher_engine, launcher_engine);
}

}  // namespace vessmark::launcher
