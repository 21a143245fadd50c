/*
 * Loads and saves interface preferences through the managed UiState. The configuration folder is
 * resolved lazily, from the user's configuration home and the application identifier.
 */
#include "main/ui_state_command.h"

#include "base/known_folders.h"
#include "main/command_answers.h"
#include "main/guards.h"
#include "main/startup_checks.h"

namespace vessmark::desktop {

ui::FolderResolver config_folder(const framework::App& app) {
  std::string identifier = app.context().identifier;
  // The identifier is copied into the resolver, so it does not depend on the app reference after
  // this returns.
  return [identifier]() -> Result<std::filesystem::path> {
    VM_TRY_ASSIGN(std::filesystem::path home, config_home());
    return home / identifier;
  };
}

void load_ui_state(framework::App& app) {
  ui::LoadedPreferences loaded;
  // When the folder cannot be resolved, default preferences are registered.
  if (auto folder = config_folder(app)(); folder.ok()) loaded = ui::read_ui_state_file(*folder);
  app.manage<ui::UiState>(std::make_shared<ui::UiState>(std::move(loaded)));
}

std::string interface_locale(const framework::App& app) { return app.state<ui::UiState>().locale(); }

Result<UiStateArgs> UiStateArgs::decode(const CommandArgs& in) {
  VM_TRY_ASSIGN(std::optional<ui::Preferences> preferences, in.optional("preferences", ui::decode_preferences));
  return UiStateArgs{std::move(preferences)};
}

Result<OrderedJson> desktop_ui_state(const framework::Invoke& call, const ShellCall<ui::UiState>& shell,
                                     const UiStateArgs& args) {
  // Given preferences are validated and saved before the snapshot, so the reply shows the saved
  // state; without them the command only reads.
  if (args.preferences) {
    if (!ui::validate_preferences(*args.preferences)) return Error(std::string(ui::kInvalidPreferencesText));
    VM_TRY(shell.state->save(config_folder(call.app()), *args.preferences));
  }
  return ui::snapshot_json(shell.state->snapshot(), kAppVersion);
}

}  // namespace vessmark::desktop
