/*
 * Checks that match_command and command_name map eleven exact names to Command values and back,
 * and that matching is exact: a change of case, surrounding spaces, a missing or extra character,
 * another separator or the empty string gives no match.
 */
#include "main/command_names.h"

#include <gtest/gtest.h>

namespace vessmark::desktop {
namespace {

TEST(CommandNames, ElevenExactNames) {
  const std::pair<const char*, Command> known[] = {
      {"open_external", Command::open_external},
      {"desktop_notify", Command::desktop_notify},
      {"launcher_engine", Command::launcher_engine},
      {"desktop_control", Command::desktop_control},
      {"launcher_surface", Command::launcher_surface},
      {"retry_connection", Command::retry_connection},
      {"desktop_ui_state", Command::desktop_ui_state},
      {"launcher_component", Command::launcher_component},
      {"desktop_social_sync", Command::desktop_social_sync},
      {"desktop_social_state", Command::desktop_social_state},
      {"take_pending_navigation", Command::take_pending_navigation},
  };
  // Each pair is checked in both directions, so a name and its enum value must round-trip.
  for (const auto& [name, command] : known) {
    SCOPED_TRACE(name);
    auto matched = match_command(name);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(*matched, command);
    EXPECT_EQ(command_name(command), name);
  }
}

TEST(CommandNames, NearMissesAreNoMatch) {
  // Each entry is one small change away from a known name, or is empty, or is a name of another
  // form entirely.
  for (const char* name : {"Desktop_control", "DESKTOP_CONTROL", "desktop_control ", " desktop_control",
                           "desktop_contro", "desktop_controls", "desktop-control", "open_externa",
                           "take_pending_navigation_", "", "plugin:event|listen", "desktop_social_stats"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(match_command(name).has_value());
  }
}

}  // namespace
}  // namespace vessmark::desktop
