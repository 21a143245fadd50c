#include "main/ui_state_command.h"

#include "base/known_folders.h"
#include "main/command_answers.h"
#include "main/guards.h"
#include "main/startup_checks.h"

namespace vessmark::desktop {

ui::FolderResolver config_folder(const framework::App& app) {
  std::string identifier = app.context().identifier;
  return [identifier]() -> Result<std::filesystem::path> {
    VM_TRY_ASSIGN(std::filesystem::path home, config_home());
    return home / identifier;
  };
}

void load_ui_state(framework::App& app) {
  ui::LoadedPreferences loaded;
  if (auto folder = config_folder(app)(); folder.ok()) loaded = ui::read_ui_state_file(*folder);
  app.manage<ui::UiState>(std::make_shared<ui::UiState>(std::move(loaded)));
}

std::string interface_locale(const framework::App& app) { return app.state<ui::UiState>().locale(); }

void desktop_ui_state(framework::Invoke call) {
  answer(call, [&]() -> Result<OrderedJson> {
    VM_TRY_ASSIGN(MainView view, require_main_view(call));
    VM_TRY_ASSIGN(auto desktop, managed_state<DesktopState>(call, "desktop"));
    VM_TRY_ASSIGN(auto state, managed_state<ui::UiState>(call, "state"));
    VM_TRY_ASSIGN(std::optional<OrderedJson> raw, call.optional_arg("preferences"));
    std::optional<ui::Preferences> preferences;
    if (raw) {
      auto decoded = ui::decode_preferences(*raw);
      if (!decoded.ok()) return call.invalid_arg("preferences", decoded.error().message());
      preferences = std::move(decoded).value();
    }
    VM_TRY(authorize_desktop_command(view, *desktop));
    if (preferences) {
      if (!ui::validate_preferences(*preferences)) return Error(std::string(ui::kInvalidPreferencesText));
      VM_TRY(state->save(config_folder(call.app()), *preferences));
    }
    return ui::snapshot_json(state->snapshot(), kAppVersion);
  });
}

}  // namespace vessmark::desktop
