/*
 * Builds the table of the application's saved files. Each entry pairs a kind name and a path
 * inside the configuration folder with a save lambda and a load lambda, and both call the owning
 * component's own code. A save writes one of two fixed records, chosen by index 0 or 1. A load
 * maps whatever the component's loader returns back to that index by comparing it against freshly
 * built records 0 and 1. Any other value, such as the component's fallback, gives none. The table
 * is built once and looked up by kind when the save loop starts.
 */
#include "saved_records.h"

#include "framework/services/window_geometry.h"
#include "launcher/mod/settings.h"
#include "launcher/mod/state.h"
#include "social/preferences.h"
#include "ui/preferences.h"

namespace vessmark::saved_files {

namespace fs = std::filesystem;

namespace {

// The value is compared with record 0 first and record 1 second. A value equal to neither, such as
// a loader's defaults, gives nullopt.
template <typename T>
std::optional<int> which(const T& got, const T& zero, const T& one) {
  if (got == zero) return 0;
  if (got == one) return 1;
  return std::nullopt;
}

// Converts the launcher's own result type into Result<void>, keeping only the error message.
Result<void> launcher_result(const launcher::LauncherResult<void>& r) {
  if (r.ok()) return {};
  return Error(r.error().message);
}

// The two records differ in theme, sidebarExpanded and lastSection. The locale is "en" in both.
ui::Preferences ui_record(int record) {
  ui::Preferences p;
  p.locale = "en";
  p.theme = record == 0 ? "light" : "dark";
  p.sidebarExpanded = record == 1;
  p.lastSection = record == 0 ? "/tienda" : "/social";
  return p;
}

social::SocialPreferences social_record(int record) {
  social::SocialPreferences p;
  p.muted = record == 0;
  p.closeToTray = record == 1;
  p.groups = false;
  return p;
}

// Record 0 gives {1000, 700, 0, 20, false} for the "main" entry, and record 1 gives {1001, 700,
// 10, 20, true}.
framework::services::WindowStateMap window_record(int record) {
  return {{"main", {static_cast<std::uint32_t>(1000 + record), 700, 10 * record, 20, record == 1}}};
}

// The game folder lives under the configuration folder given, so each test folder has its own.
fs::path game_dir(const fs::path& folder) { return folder / "game" / std::string(launcher::kGameDirName); }

// Both records start from the defaults for this folder's game directory. They differ only in width
// (1000 or 1001) and fullscreen.
launcher::Settings settings_record(const fs::path& folder, int record) {
  launcher::Settings s = launcher::default_settings(game_dir(folder).string());
  s.width = record == 0 ? 1000 : 1001;
  s.fullscreen = record == 1;
  return s;
}

std::string installed_record(int record) { return record == 0 ? "0.1.0" : "0.2.0"; }

std::vector<SavedFile> make() {
  std::vector<SavedFile> files;
  files.push_back({"ui-state", std::string(ui::kUiStateFile.name),
                   [](const fs::path& folder, int record) {
                     // The save takes a callable that supplies the configuration folder; here it
                     // always yields the test's folder.
                     ui::UiState state({});
                     return state.save([folder]() -> Result<fs::path> { return folder; }, ui_record(record));
                   },
                   [](const fs::path& folder) -> std::optional<int> {
                     auto loaded = ui::read_ui_state_file(folder);
                     // A load the component marks as not initialized counts as its fallback, so
                     // the answer is none.
                     if (!loaded.initialized) return std::nullopt;
                     return which(loaded.preferences, ui_record(0), ui_record(1));
                   }});
  files.push_back({"social-settings", std::string(social::kSocialSettingsFile.name),
                   [](const fs::path& folder, int record) {
                     return social::write_social_preferences_file(folder, social_record(record));
                   },
                   [](const fs::path& folder) {
                     return which(social::read_social_preferences_file(folder), social_record(0),
                                  social_record(1));
                   }});
  // The window state is saved and loaded through a full path, not through the folder alone.
  files.push_back({"window-state", std::string(framework::services::kWindowStateFileName),
                   [](const fs::path& folder, int record) {
                     return framework::services::save_window_state(
                         folder / framework::services::kWindowStateFileName, window_record(record));
                   },
                   [](const fs::path& folder) {
                     return which(framework::services::load_window_state(
                                      folder / framework::services::kWindowStateFileName),
                                  window_record(0), window_record(1));
                   }});
  files.push_back({"minecraft", fs::path("launchers") / "minecraft.json",
                   [](const fs::path& folder, int record) {
                     return launcher_result(
                         launcher::save_settings(folder / "launchers" / "minecraft.json", settings_record(folder, record)));
                   },
                   [](const fs::path& folder) {
                     // The loader is given the same defaults that the records start from. A
                     // fallback therefore comes back equal to neither record.
                     auto loaded = launcher::load_settings(folder / "launchers" / "minecraft.json",
                                                           launcher::default_settings(game_dir(folder).string()));
                     return which(loaded, settings_record(folder, 0), settings_record(folder, 1));
                   }});
  files.push_back({"installed", fs::path("launchers") / "installed.json",
                   [](const fs::path& folder, int record) {
                     return launcher_result(launcher::write_installed_version(
                         folder / "launchers" / "installed.json", installed_record(record)));
                   },
                   [](const fs::path& folder) -> std::optional<int> {
                     auto loaded = launcher::read_installed_version(folder / "launchers" / "installed.json");
                     // No version read means the fallback, so the answer is none.
                     if (!loaded) return std::nullopt;
                     return which(*loaded, installed_record(0), installed_record(1));
                   }});
  return files;
}

}  // namespace

const std::vector<SavedFile>& saved_files() {
  // A function-local static is built on the first call and returned by reference, so pointers
  // handed out by saved_file stay valid.
  static const std::vector<SavedFile> files = make();
  return files;
}

// Linear search by kind. An unknown kind gives nullptr, which the save loop turns into exit code
// 64.
const SavedFile* saved_file(const std::string& kind) {
  for (const auto& f : saved_files())
    if (f.kind == kind) return &f;
  return nullptr;
}

}  // namespace vessmark::saved_files
