#pragma once
// The application's commands, matched by name.
#include <optional>
#include <string_view>

namespace vessmark::desktop {

enum class Command {
  open_external,
  desktop_notify,
  launcher_engine,
  desktop_control,
  launcher_surface,
  retry_connection,
  desktop_ui_state,
  launcher_component,
  desktop_social_sync,
  desktop_social_state,
  take_pending_navigation,
};

std::string_view command_name(Command command);

// Exact, case-sensitive match on one of the eleven names.
std::optional<Command> match_command(std::string_view name);

}  // namespace vessmark::desktop
