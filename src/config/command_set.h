#pragma once
// The application's commands, declared once. Everything else that names a
// command derives from this table: the grants that admit a call, the
// permission manifest, the dispatcher's rows and the site's allow list in
// the page bridge script. A command added here gets its grants; the subsystem
// named for it gives it its row (guards, argument record, handler),
// which the build holds against this table.
#include <array>
#include <cstddef>
#include <string_view>

#include "framework/ipc.h"

namespace vessmark::config {

// The part of the program that handles a command.
enum class CommandSubsystem {
  shell,     // the desktop shell
  social,    // social notifications and tray
  launcher,  // the game launcher
  events,    // the framework's event service, not a command of the application
};

// Which pages a command's grants admit, by where their document comes from
// and which view holds it.
struct CommandCallers {
  bool shell_page = false;     // local documents of the main window ("desktop-shell")
  bool site = false;           // the site's documents in the main window ("desktop-site")
  bool launcher_page = false;  // local documents of the launcher webview ("launcher-local")
};

struct CommandDeclaration {
  std::string_view name;
  CommandSubsystem subsystem;
  CommandCallers callers;
};

// The application's commands first, in their permission manifest's order,
// then the event service's operations, which the framework handles.
inline constexpr std::array kCommandSet{
    CommandDeclaration{"desktop_control", CommandSubsystem::shell, {.shell_page = true, .site = true}},
    CommandDeclaration{"desktop_notify", CommandSubsystem::social, {.site = true}},
    CommandDeclaration{"desktop_social_state", CommandSubsystem::social, {.site = true}},
    CommandDeclaration{"desktop_social_sync", CommandSubsystem::social, {.site = true}},
    CommandDeclaration{"desktop_ui_state", CommandSubsystem::shell, {.shell_page = true, .site = true}},
    CommandDeclaration{"launcher_component", CommandSubsystem::launcher, {.shell_page = true, .site = true}},
    CommandDeclaration{"launcher_engine", CommandSubsystem::launcher, {.launcher_page = true}},
    CommandDeclaration{"launcher_surface", CommandSubsystem::launcher, {.shell_page = true, .site = true}},
    CommandDeclaration{"open_external", CommandSubsystem::shell, {.site = true}},
    CommandDeclaration{"retry_connection", CommandSubsystem::shell, {.shell_page = true, .site = true}},
    CommandDeclaration{"take_pending_navigation", CommandSubsystem::shell, {.site = true}},
    CommandDeclaration{framework::kListenCommand, CommandSubsystem::events, {.launcher_page = true}},
    CommandDeclaration{framework::kUnlistenCommand, CommandSubsystem::events, {.launcher_page = true}},
};

// The declaration of the command `name` (exact, case-sensitive), none for a
// name the application does not declare.
constexpr const CommandDeclaration* find_command(std::string_view name) {
  for (const CommandDeclaration& row : kCommandSet)
    if (row.name == name) return &row;
  return nullptr;
}

namespace detail {
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kCommandSet.size(); ++i)
    for (std::size_t j = i + 1; j < kCommandSet.size(); ++j)
      if (kCommandSet[i].name == kCommandSet[j].name) return false;
  return true;
}
}  // namespace detail

static_assert(detail::names_unique(), "each command is declared once");

}  // namespace vessmark::config
