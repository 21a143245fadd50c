#include "main/dispatcher.h"

#include "main/desktop_control.h"

namespace vessmark::desktop {

CommandTable& CommandTable::set(Command command, CommandTask task) {
  tasks_[static_cast<std::size_t>(command)] = std::move(task);
  return *this;
}

const CommandTask* CommandTable::find(Command command) const {
  const CommandTask& task = tasks_[static_cast<std::size_t>(command)];
  return task ? &task : nullptr;
}

CommandTable desktop_commands() {
  CommandTable table;
  table.set(Command::desktop_control, desktop_control);
  return table;
}

bool dispatch_command(const CommandTable& table, framework::Invoke call) {
  auto command = match_command(call.command());
  if (!command) return false;
  const CommandTask* task = table.find(*command);
  if (task == nullptr) return false;
  framework::App app = call.app();
  app.spawn([task = *task, call = std::move(call)] { task(call); });
  return true;
}

framework::CommandHandler command_handler(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](framework::Invoke call) {
    return dispatch_command(*table, std::move(call));
  };
}

}  // namespace vessmark::desktop
