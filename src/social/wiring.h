#pragma once
// How the social subsystem joins the desktop shell: its set-up step, its
// answer to the main window's close handling, and its three commands.
#include "main/dispatcher.h"
#include "main/setup.h"

namespace vessmark::social {

void add_social(desktop::ShellWiring& wiring, desktop::CommandTable& commands);

}  // namespace vessmark::social
