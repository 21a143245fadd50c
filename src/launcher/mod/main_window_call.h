#pragma once
// The guards of the launcher's main-window commands: the calling view (main
// webview, main window registered), the desktop state and the launcher state,
// then the document rule of the shell's commands.
#include "launcher/mod/state.h"
#include "main/command_row.h"

namespace vessmark::launcher {

using MainWindowCall = desktop::ShellCall<LauncherState>;

}  // namespace vessmark::launcher
