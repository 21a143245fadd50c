#pragma once
// Puts the launcher into the desktop application: its set-up step, its
// answer to the close handling and its commands.
#include "main/dispatcher.h"
#include "main/setup.h"

namespace vessmark::launcher {

void install_launcher(desktop::ShellWiring& wiring, desktop::CommandTable& commands);

}  // namespace vessmark::launcher
