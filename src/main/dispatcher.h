#pragma once
// The application's one command handler: matches the command name and runs
// the command as a detached task of its own, which answers the page once.
#include <array>
#include <functional>
#include <memory>

#include "framework/app.h"
#include "config/command_set.h"

namespace vessmark::desktop {

// The body of one command's task; it answers the call.
using CommandTask = std::function<void(framework::Invoke call)>;

// The commands the application has, by name. Subsystems add theirs when the
// application is put together; a name without a task is no command.
class CommandTable {
 public:
  CommandTable& set(config::Command command, CommandTask task);
  const CommandTask* find(config::Command command) const;

 private:
  std::array<CommandTask, config::kAppCommandCount> tasks_;
};

// The shell's own commands.
CommandTable desktop_commands();

// Event-loop thread; returns at once. true when a command took the call.
bool dispatch_command(const CommandTable& table, framework::Invoke call);

// The handler to install in the application builder.
framework::CommandHandler command_handler(std::shared_ptr<const CommandTable> table);

}  // namespace vessmark::desktop
