#pragma once
// The subsystems the program puts beside the shell.
#include "main/dispatcher.h"
#include "main/setup.h"

namespace vessmark::app {

// The launcher, then the social subsystem: their set-up steps, answers and
// commands.
void add_desktop_subsystems(desktop::ShellWiring& wiring, desktop::CommandTable& commands);

}  // namespace vessmark::app
