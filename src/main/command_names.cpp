/*
 * Maps each Command to its name through one table that both directions scan in order.
 */
#include "main/command_names.h"

#include <array>
#include <utility>

namespace vessmark::desktop {

namespace {

// One entry per enum value; any name added here must also fall within the 13 to 23 byte range that
// match_command checks first, or it can never be matched.
constexpr std::array<std::pair<Command, std::string_view>, 11> kCommands{{
    {Command::open_external, "open_external"},
    {Command::desktop_notify, "desktop_notify"},
    {Command::launcher_engine, "launcher_engine"},
    {Command::desktop_control, "desktop_control"},
    {Command::launcher_surface, "launcher_surface"},
    {Command::retry_connection, "retry_connection"},
    {Command::desktop_ui_state, "desktop_ui_state"},
    {Command::launcher_component, "launcher_component"},
    {Command::desktop_social_sync, "desktop_social_sync"},
    {Command::desktop_social_state, "desktop_social_state"},
    {Command::take_pending_navigation, "take_pending_navigation"},
}};

}  // namespace

std::string_view command_name(Command command) {
  for (const auto& [value, name] : kCommands) {
    if (value == command) return name;
  }
  // Only reached for a value missing from the table; the answer is then the empty view.
  return {};
}

std::optional<Command> match_command(std::string_view name) {
  // Names are 13 to 23 bytes long; nothing else can match.
  if (name.size() < 13 || name.size() > 23) return std::nullopt;
  for (const auto& [value, candidate] : kCommands) {
    if (candidate == name) return value;
  }
  return std::nullopt;
}

}  // namespace vessmark::desktop
