#pragma once
// The process entry of the desktop application.
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/window_definition.h"
#include "main/dispatcher.h"
#include "main/setup.h"

namespace vessmark::desktop {

inline constexpr std::string_view kCouldNotStartText = "Could not start The Vessmark desktop app";
inline constexpr int kStartFailureExitCode = 101;

// The subsystems beside the shell add their set-up steps, answers and
// commands here (the layers below the shell cannot be named by it).
using AddSubsystems = std::function<void(ShellWiring& wiring, CommandTable& commands)>;

// The window geometry the program keeps: only the main window's, its size
// (1), position (2) and maximized state (4).
inline constexpr std::uint32_t WINDOW_STATE_FLAGS = 7;
inline bool window_state_filter(std::string_view label) { return label == framework::kMainWindowLabel; }

struct DesktopMainOptions {
  // The platform the application runs on.
  std::function<std::unique_ptr<framework::Backend>()> make_backend;
  AddSubsystems add_subsystems;
};

// The shell and the subsystems beside it as the program puts them together:
// the shell's commands and the subsystems' behind the command handler of
// `builder`, and the set-up over `wiring` with the subsystems' steps and
// answers. Answers that wiring.
ShellWiring assemble_desktop(framework::Builder& builder, ShellWiring wiring, const AddSubsystems& add_subsystems);

// Builds the application with its four services in order, the command handler
// and the set-up, and runs it on the calling thread. Returns the exit code;
// a failure to build the application or to set it up ends with 101.
int desktop_main(const std::vector<std::string>& args, const DesktopMainOptions& options);

}  // namespace vessmark::desktop
