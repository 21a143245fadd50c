#pragma once
// The application's commands, declared once. Everything else that names a
// command derives from this table: the grants that admit a call, the
// permission manifest, the dispatcher's slots and the site's allow list in
// the page bridge script. A command added here gets its grants and its slot;
// the subsystem named as its handler must fill the slot when the application
// is put together (a test holds every row against the assembled table).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace vessmark::config {

// The part of the program that handles a command.
enum class CommandHandler {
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

// The application's own commands, in the order of kCommandSet.
enum class Command : std::size_t {
  desktop_control,
  desktop_notify,
  desktop_social_state,
  desktop_social_sync,
  desktop_ui_state,
  launcher_component,
  launcher_engine,
  launcher_surface,
  open_external,
  retry_connection,
  take_pending_navigation,
};

struct CommandDeclaration {
  std::optional<Command> command;  // none for the event service's operations
  std::string_view name;
  CommandHandler handler;
  CommandCallers callers;
};

// The event service's subscription operations as the page bridge names them.
inline constexpr std::string_view EVENT_LISTEN_COMMAND = "plugin:event|listen";
inline constexpr std::string_view EVENT_UNLISTEN_COMMAND = "plugin:event|unlisten";

// The application's commands first, in their permission manifest's order,
// then the event service's operations, which the framework handles.
inline constexpr std::array kCommandSet{
    CommandDeclaration{Command::desktop_control, "desktop_control", CommandHandler::shell,
                       {.shell_page = true, .site = true}},
    CommandDeclaration{Command::desktop_notify, "desktop_notify", CommandHandler::social, {.site = true}},
    CommandDeclaration{Command::desktop_social_state, "desktop_social_state", CommandHandler::social,
                       {.site = true}},
    CommandDeclaration{Command::desktop_social_sync, "desktop_social_sync", CommandHandler::social,
                       {.site = true}},
    CommandDeclaration{Command::desktop_ui_state, "desktop_ui_state", CommandHandler::shell,
                       {.shell_page = true, .site = true}},
    CommandDeclaration{Command::launcher_component, "launcher_component", CommandHandler::launcher,
                       {.shell_page = true, .site = true}},
    CommandDeclaration{Command::launcher_engine, "launcher_engine", CommandHandler::launcher,
                       {.launcher_page = true}},
    CommandDeclaration{Command::launcher_surface, "launcher_surface", CommandHandler::launcher,
                       {.shell_page = true, .site = true}},
    CommandDeclaration{Command::open_external, "open_external", CommandHandler::shell, {.site = true}},
    CommandDeclaration{Command::retry_connection, "retry_connection", CommandHandler::shell,
                       {.shell_page = true, .site = true}},
    CommandDeclaration{Command::take_pending_navigation, "take_pending_navigation", CommandHandler::shell,
                       {.site = true}},
    CommandDeclaration{std::nullopt, EVENT_LISTEN_COMMAND, CommandHandler::events, {.launcher_page = true}},
    CommandDeclaration{std::nullopt, EVENT_UNLISTEN_COMMAND, CommandHandler::events, {.launcher_page = true}},
};

namespace detail {
constexpr std::size_t count_app_commands() {
  std::size_t n = 0;
  for (const CommandDeclaration& row : kCommandSet) n += row.command.has_value() ? 1 : 0;
  return n;
}
}  // namespace detail

inline constexpr std::size_t kAppCommandCount = detail::count_app_commands();

// The declaration of one of the application's commands.
constexpr const CommandDeclaration& declaration(Command command) {
  return kCommandSet[static_cast<std::size_t>(command)];
}

// Exact, case-sensitive match on the name of one of the application's own
// commands.
constexpr std::optional<Command> find_app_command(std::string_view name) {
  for (const CommandDeclaration& row : kCommandSet)
    if (row.command && row.name == name) return row.command;
  return std::nullopt;
}

namespace detail {
// Row i of the application's commands is Command i, and names are unique.
constexpr bool well_formed() {
  for (std::size_t i = 0; i < kCommandSet.size(); ++i) {
    const CommandDeclaration& row = kCommandSet[i];
    if (row.command.has_value() != (i < kAppCommandCount)) return false;
    if (row.command && static_cast<std::size_t>(*row.command) != i) return false;
    if (row.command.has_value() == (row.handler == CommandHandler::events)) return false;
    for (std::size_t j = i + 1; j < kCommandSet.size(); ++j)
      if (row.name == kCommandSet[j].name) return false;
  }
  return true;
}
}  // namespace detail

static_assert(detail::well_formed(), "each command is declared once, in the order of its enumerator");

}  // namespace vessmark::config
