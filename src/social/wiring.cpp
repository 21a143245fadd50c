/*
 * Hands the shell the social set-up step, the close-to-tray query and the three command rows.
 */
#include "social/wiring.h"

#include <array>

#include "social/social_commands.h"
#include "social/social_state.h"

namespace vessmark::social {

namespace {

constexpr std::array kSocialCommands{
    desktop::command_row<&desktop_notify>("desktop_notify"),
    desktop::command_row<&desktop_social_state>("desktop_social_state"),
    desktop::command_row<&desktop_social_sync>("desktop_social_sync"),
};
// A compile-time check that this table's rows match the commands declared for the social
// subsystem.
static_assert(desktop::rows_match_declarations(kSocialCommands, config::CommandSubsystem::social),
              "the social subsystem has a row for each command declared as its own, and no other");

}  // namespace

void add_social(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  wiring.setup_social = setup_social;
  // The main window's close handling asks this; it answers false until SocialState is registered.
  wiring.close_neighbours.close_to_tray_enabled = close_to_tray_enabled;
  commands.add(kSocialCommands);
}

}  // namespace vessmark::social
