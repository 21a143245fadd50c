// The application's command table as the program puts it together: every
// declared command gets a row, from the subsystem that the declaration
// names for it.
#include <gtest/gtest.h>

#include "app/desktop_subsystems.h"
#include "config/command_set.h"
#include "launcher/mod/install.h"
#include "main/dispatcher.h"
#include "main/setup.h"
#include "social/wiring.h"

namespace vessmark::desktop {
namespace {

using config::CommandSubsystem;

// The handler column of the rows that `table` has a task for.
std::vector<std::string_view> filled(const CommandTable& table) {
  std::vector<std::string_view> names;
  for (const config::CommandDeclaration& row : config::kCommandSet)
    if (table.find(row.name) != nullptr) names.push_back(row.name);
  return names;
}

std::vector<std::string_view> declared(std::initializer_list<CommandSubsystem> subsystems) {
  std::vector<std::string_view> names;
  for (const config::CommandDeclaration& row : config::kCommandSet)
    for (CommandSubsystem subsystem : subsystems)
      if (row.subsystem == subsystem) names.push_back(row.name);
  return names;
}

TEST(CommandTable, EachSubsystemFillsExactlyTheCommandsDeclaredAsItsOwn) {
  CommandTable table = desktop_commands();
  EXPECT_EQ(filled(table), declared({CommandSubsystem::shell}));

  ShellWiring wiring;
  social::add_social(wiring, table);
  std::vector<std::string_view> shell_and_social = declared({CommandSubsystem::shell, CommandSubsystem::social});
  std::sort(shell_and_social.begin(), shell_and_social.end());
  std::vector<std::string_view> now = filled(table);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, shell_and_social);

  launcher::install_launcher(wiring, table);
  std::vector<std::string_view> all = declared({CommandSubsystem::shell, CommandSubsystem::social, CommandSubsystem::launcher});
  std::sort(all.begin(), all.end());
  now = filled(table);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, all) << "a declared command has no row";
  EXPECT_EQ(table.find(framework::kListenCommand), nullptr) << "the framework answers the event service";
}

TEST(CommandTable, TheProgramsSubsystemsGiveEveryDeclaredCommandATask) {
  CommandTable table = desktop_commands();
  ShellWiring wiring;
  app::add_desktop_subsystems(wiring, table);
  EXPECT_EQ(filled(table), declared({CommandSubsystem::shell, CommandSubsystem::social, CommandSubsystem::launcher}));
}

}  // namespace
}  // namespace vessmark::desktop
