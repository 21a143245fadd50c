/*
 * Builds the launcher's single managed state. init_launcher_state resolves the configuration and
 * data folders, derives the launcher paths, and reads installed.json and minecraft.json with
 * silent fallbacks. It then picks the engine and credential clients and registers one
 * LauncherState with the app. launcher_game_running and stop_launcher_engine look that state up
 * each time, so before registration the first gives false and the second does nothing.
 */
#include "launcher/mod/state.h"

#include "base/files.h"
#include "base/known_folders.h"
#include "launcher/mod/json_files.h"
#include "launcher/secrets/app_credentials.h"

namespace vessmark::launcher {

// Only builds paths and touches nothing on disk: with config_dir C and local_dir L, the files sit
// in C/launchers and the default game folder is L/launchers/vessmark-client/vessmark-minecraft.
LauncherPaths launcher_paths(const std::filesystem::path& config_dir, const std::filesystem::path& local_dir) {
  LauncherPaths paths;
  paths.launcher_dir = config_dir / "launchers";
  paths.settings_path = kSettingsFile.in(paths.launcher_dir);
  paths.installed_path = paths.launcher_dir / "installed.json";
  paths.default_game_dir = local_dir / "launchers" / "vessmark-client" / std::string(kGameDirName);
  return paths;
}

std::optional<std::string> read_installed_version(const std::filesystem::path& path) {
  // The cap is one below kInstalledFileLimit, matching the rule that only files shorter than the
  // limit are used. Each failure below (read, parse, a non-object, a missing key or a non-string
  // value) reads as not installed.
  auto text = read_file_capped(path, kInstalledFileLimit - 1);
  if (!text.ok()) return std::nullopt;
  auto value = json::parse<Json>(*text);
  if (!value.ok() || !value->is_object()) return std::nullopt;
  auto it = value->find(std::string(kClientComponentId));
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

LauncherResult<void> write_installed_version(const std::filesystem::path& path,
                                             const std::optional<std::string>& version) {
  Json record = Json::object();
  record[std::string(kClientComponentId)] = version ? Json(*version) : Json(nullptr);
  return write_json_atomic(path, record);
}

Json client_component_status_of(const std::optional<std::string>& installed_version) {
  Json out = Json::object();
  out["id"] = std::string(kClientComponentId);
  out["installed"] = installed_version.has_value();
  out["installedVersion"] = installed_version ? Json(*installed_version) : Json(nullptr);
  out["supported"] = true;
  // Any difference from the carried version counts, not only an older one: "0.0.9" and "0.2.0"
  // both give true against "0.1.0", and nothing installed gives false.
  out["updateAvailable"] = installed_version.has_value() && *installed_version != CLIENT_COMPONENT_VERSION;
  out["version"] = std::string(CLIENT_COMPONENT_VERSION);
  return out;
}

Json client_component_status(const LauncherState& state) {
  return client_component_status_of(state.installed_version());
}

Result<void> init_launcher_state(framework::App& app, const LauncherStateSources& sources) {
  const std::string& identifier = app.context().identifier;
  VM_TRY_ASSIGN(auto config_home_dir, config_home(sources.env));
  VM_TRY_ASSIGN(auto data_home_dir, data_home(sources.env));
  LauncherPaths paths = launcher_paths(config_home_dir / identifier, data_home_dir / identifier);
  auto installed = read_installed_version(paths.installed_path);
  Settings defaults = default_settings(paths.default_game_dir.string());
  // A bad settings file yields defaults built on the default game folder; neither read writes
  // anything back.
  Settings settings = load_settings(paths.settings_path, defaults);
  auto engine = sources.make_engine ? sources.make_engine(app) : new_engine_state(app);
  std::shared_ptr<const CredentialClient> credentials = sources.credentials;
  if (!credentials) credentials = std::make_shared<AppCredentialClient>(app);
  auto state = std::make_shared<LauncherState>(std::move(engine), std::move(paths), std::move(installed),
                                               std::move(settings), std::move(credentials));
  app.manage<LauncherState>(std::move(state));
  return {};
}

}  // namespace vessmark::launcher

namespace vessmark::launcher {

bool launcher_game_running(const framework::App& app) {
  auto state = app.try_state<LauncherState>();
  return state && state->engine().game_running();
}

void stop_launcher_engine(const framework::App& app) {
  if (auto state = app.try_state<LauncherState>()) stop_engine(state->engine());
}

}  // namespace vessmark::launcher
