#include "main/dispatcher.h"

#include "main/connection_recovery_wiring.h"
#include "main/deep_link_wiring.h"
#include "main/new_window_wiring.h"
#include "main/ui_state_command.h"
#include "main/window_control_wiring.h"

namespace vessmark::desktop {

using config::Command;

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
  table.set(Command::open_external, open_external);
  table.set(Command::take_pending_navigation, take_pending_navigation);
  table.set(Command::retry_connection, retry_connection);
  table.set(Command::desktop_ui_state, desktop_ui_state);
  return table;
}

bool dispatch_command(const CommandTable& table, framework::Invoke call) {
  auto command = config::find_app_command(call.command());
  if (!command) return false;
  const CommandTask* task = table.find(*command);
  if (task == nullptr) return false;
  call.spawn([task = *task, call] { task(call); });
  return true;
}

framework::CommandHandler command_handler(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](framework::Invoke call) {
    return dispatch_command(*table, std::move(call));
  };
}

}  // namespace vessmark::desktop
