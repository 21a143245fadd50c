/*
 * Keeps command rows by name and dispatches page calls. The shell's five rows are checked at
 * compile time against the commands declared as the shell's. A table starts from those rows and
 * subsystems append their own. The handler looks up each call's name and spawns the matching row's
 * task.
 */
#include "main/dispatcher.h"

#include <array>

#include "main/connection_recovery_wiring.h"
#include "main/deep_link_wiring.h"
#include "main/new_window_wiring.h"
#include "main/ui_state_command.h"
#include "main/window_control_wiring.h"

namespace vessmark::desktop {

namespace {

constexpr std::array kShellCommands{
    command_row<&desktop_control>("desktop_control"),
    command_row<&desktop_ui_state>("desktop_ui_state"),
    command_row<&open_external>("open_external"),
    command_row<&retry_connection>("retry_connection"),
    command_row<&take_pending_navigation>("take_pending_navigation"),
};
// Compilation fails if a shell command lacks a row, has two, or a row names a command that is not
// declared as the shell's.
static_assert(rows_match_declarations(kShellCommands, config::CommandSubsystem::shell),
              "the shell has a row for each command declared as its own, and no other");

}  // namespace

CommandTable& CommandTable::add(std::span<const CommandRow> rows) {
  rows_.insert(rows_.end(), rows.begin(), rows.end());
  return *this;
}

const CommandRow* CommandTable::find(std::string_view name) const {
  // A linear search in insertion order, so when two rows share a name the first one added wins.
  for (const CommandRow& row : rows_)
    if (row.name == name) return &row;
  return nullptr;
}

CommandTable desktop_commands() {
  CommandTable table;
  table.add(kShellCommands);
  return table;
}

bool dispatch_command(const CommandTable& table, framework::Invoke call) {
  const CommandRow* row = table.find(call.command());
  // False tells the framework that no command took the call.
  if (row == nullptr) return false;
  // The task gets its own copy of the call and runs detached, so the handler returns without
  // waiting for the answer.
  call.spawn([task = row->task, call] { task(call); });
  return true;
}

framework::CommandHandler command_handler(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](framework::Invoke call) {
    // Each handler copy shares ownership of the table, which keeps it alive as long as any handler
    // exists.
    return dispatch_command(*table, std::move(call));
  };
}

}  // namespace vessmark::desktop
