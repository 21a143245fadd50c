// The application's command table as the program puts it together: every
// declared command gets a row, from the subsystem that the declaration
// names for it.
#include <algorithm>
#include <functional>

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

// Each subsystem's rows are held against its declarations at compile time;
// this holds what its function adds to the table when the program is put
// together: its own commands, each once, and no other row (a second row for
// a command would take the calls of the first).
TEST(CommandTable, EachSubsystemFillsExactlyTheCommandsDeclaredAsItsOwn) {
  struct Step {
    const char* name;
    std::function<void(ShellWiring&, CommandTable&)> add;
    CommandSubsystem subsystem;
  };
  const Step steps[] = {
      {"shell", [](ShellWiring&, CommandTable& table) { table = desktop_commands(); }, CommandSubsystem::shell},
      {"social", social::add_social, CommandSubsystem::social},
      {"launcher", launcher::install_launcher, CommandSubsystem::launcher},
  };
  CommandTable table;
  ShellWiring wiring;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t before = table.rows().size();
    step.add(wiring, table);
    std::vector<std::string_view> added;
    for (const CommandRow& row : table.rows().subspan(before)) added.push_back(row.name);
    std::sort(added.begin(), added.end());
    std::vector<std::string_view> own = declared({step.subsystem});
    std::sort(own.begin(), own.end());
    EXPECT_EQ(added, own);
  }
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
