/*
 * Installs the launcher and then the social subsystem into the shell's wiring and command table.
 */
#include "app/desktop_subsystems.h"

#include "launcher/mod/install.h"
#include "social/wiring.h"

namespace vessmark::app {

void add_desktop_subsystems(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  launcher::install_launcher(wiring, commands);
  social::add_social(wiring, commands);
}

}  // namespace vessmark::app
