#include "social/wiring.h"

#include "social/social_commands.h"
#include "social/social_state.h"

namespace vessmark::social {

void add_social(desktop::ShellWiring& wiring, desktop::CommandTable& commands) {
  wiring.setup_social = setup_social;
  wiring.close_neighbours.close_to_tray_enabled = close_to_tray_enabled;
  commands.set(config::Command::desktop_social_state, desktop_social_state)
      .set(config::Command::desktop_social_sync, desktop_social_sync)
      .set(config::Command::desktop_notify, desktop_notify);
}

}  // namespace vessmark::social
