#include "config/command_set.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vessmark::config {
namespace {

TEST(CommandSet, EveryApplicationCommandMatchesItsOwnNameOnly) {
  const std::pair<const char*, Command> table[] = {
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
  ASSERT_EQ(std::size(table), kAppCommandCount);
  for (const auto& [name, command] : table) {
    SCOPED_TRACE(name);
    auto matched = find_app_command(name);
    ASSERT_TRUE(matched.has_value());
    EXPECT_EQ(*matched, command);
    EXPECT_EQ(declaration(command).name, name);
  }
}

TEST(CommandSet, NearMissesAndTheEventServiceAreNoApplicationCommand) {
  for (const char* name : {"Desktop_control", "DESKTOP_CONTROL", "desktop_control ", " desktop_control",
                           "desktop_contro", "desktop_controls", "desktop-control", "open_externa",
                           "take_pending_navigation_", "", "plugin:event|listen", "plugin:event|unlisten",
                           "desktop_social_stats"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(find_app_command(name).has_value());
  }
}

// The launcher page names its commands in its bridge module; they are exactly
// the commands whose grants admit the launcher page.
TEST(CommandSet, TheLauncherPageCallsExactlyTheCommandsGrantedToIt) {
  std::ifstream in(VESSMARK_LAUNCHER_BRIDGE_SOURCE);
  ASSERT_TRUE(in) << VESSMARK_LAUNCHER_BRIDGE_SOURCE;
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  std::set<std::string> page;
  const std::regex constant(R"(export const [A-Z_]+_COMMAND = '([^']+)';)");
  for (auto it = std::sregex_iterator(source.begin(), source.end(), constant); it != std::sregex_iterator(); ++it)
    page.insert((*it)[1].str());
  std::set<std::string> granted;
  for (const CommandDeclaration& row : kCommandSet)
    if (row.callers.launcher_page) granted.insert(std::string(row.name));
  EXPECT_EQ(page, granted);
}

}  // namespace
}  // namespace vessmark::config
