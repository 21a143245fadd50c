#include "launcher/mod/install.h"

#include "launcher/mod/state.h"
#include "launcher/mod/surface.h"

namespace vessmark::launcher {

void install_launcher(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  wiring.init_launcher_state = [](framework::App& app) { return init_launcher_state(app); };
  commands.set(desktop::Command::launcher_surface, launcher_surface);
}

}  // namespace vessmark::launcher
