#pragma once
// The application's one command handler: matches the command name and runs
// the command as a detached task of its own, which answers the page once.
#include <span>
#include <memory>
#include <string_view>
#include <vector>

#include "config/command_set.h"
#include "framework/app.h"
#include "main/command_row.h"

namespace vessmark::desktop {

// Whether `rows` are exactly the commands that `commands` declares as
// `owner`'s, each once. A subsystem holds its rows to this at compile time.
constexpr bool rows_match_declarations(std::span<const CommandRow> rows, config::CommandSubsystem owner,
                                       std::span<const config::CommandDeclaration> commands = config::kCommandSet) {
  std::size_t owned = 0;
  for (const config::CommandDeclaration& declared : commands) {
    if (declared.subsystem != owner) continue;
    ++owned;
    std::size_t bound = 0;
    for (const CommandRow& row : rows) bound += row.name == declared.name ? 1 : 0;
    if (bound != 1) return false;
  }
  return owned == rows.size();
}

// The commands the application has, by name. Subsystems add their rows when
// the application is put together; a name without a row is no command.
class CommandTable {
 public:
  CommandTable& add(std::span<const CommandRow> rows);
  const CommandRow* find(std::string_view name) const;
  // The rows in the order they were added.
  std::span<const CommandRow> rows() const { return rows_; }

 private:
  std::vector<CommandRow> rows_;
};

// The shell's own commands.
CommandTable desktop_commands();

// Event-loop thread; returns at once. true when a command took the call.
bool dispatch_command(const CommandTable& table, framework::Invoke call);

// The handler to install in the application builder.
framework::CommandHandler command_handler(std::shared_ptr<const CommandTable> table);

}  // namespace vessmark::desktop
