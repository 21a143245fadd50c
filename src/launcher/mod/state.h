#pragma once
// The launcher's one managed state, its folders and files, and the client
// component's status.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/concurrency.h"
#include "base/json.h"
#include "base/known_folders.h"
#include "framework/app.h"
#include "launcher/mod/settings.h"
#include "launcher/sidecar/engine_client.h"
#include "launcher/secrets/credential_store.h"

namespace vessmark::launcher {

// The client component this application carries; its id is also the label
// of the launcher webview.
inline constexpr std::string_view kClientComponentId = "vessmark-client";
inline constexpr std::string_view CLIENT_COMPONENT_VERSION = "0.1.0";
// installed.json is used only when it is shorter than this.
inline constexpr std::size_t kInstalledFileLimit = 4096;

struct LauncherPaths {
  std::filesystem::path launcher_dir;     // configuration folder / "launchers"
  std::filesystem::path settings_path;    // launcher_dir / "minecraft.json"
  std::filesystem::path installed_path;   // launcher_dir / "installed.json"
  std::filesystem::path default_game_dir; // local data / "launchers" / "vessmark-client" / "vessmark-minecraft"
};

// From the application's configuration folder and local data folder (each
// already joined with the application identifier).
LauncherPaths launcher_paths(const std::filesystem::path& config_dir, const std::filesystem::path& local_dir);

// The installed version recorded in installed.json: the text under
// "vessmark-client"; none for a missing, long, unreadable or refused file.
std::optional<std::string> read_installed_version(const std::filesystem::path& path);
// Replaces installed.json with {"vessmark-client": version or null}.
LauncherResult<void> write_installed_version(const std::filesystem::path& path,
                                             const std::optional<std::string>& version);

class LauncherState {
 public:
  LauncherState(std::shared_ptr<EngineClient> engine, LauncherPaths paths, std::optional<std::string> installed_version,
                Settings settings, std::shared_ptr<const CredentialClient> credentials)
      : engine_(std::move(engine)),
        paths_(std::move(paths)),
        installed_version_(std::move(installed_version)),
        settings_(std::move(settings)),
        secrets_(std::move(credentials)) {}
  LauncherState(const LauncherState&) = delete;
  LauncherState& operator=(const LauncherState&) = delete;

  // The one connection to the engine; its records carry their own locks.
  EngineClient& engine() const { return *engine_; }

  const std::filesystem::path& installed_path() const { return paths_.installed_path; }
  const std::filesystem::path& settings_path() const { return paths_.settings_path; }
  const LauncherPaths& paths() const { return paths_; }

  // The installed version behind a plain lock, held only for a read or a
  // replacement (and by the component command across its file write).
  std::optional<std::string> installed_version() const {
    std::lock_guard lock(installed_mutex_);
    return installed_version_;
  }
  std::mutex& installed_mutex() const { return installed_mutex_; }
  // Caller holds installed_mutex().
  void set_installed_version_locked(std::optional<std::string> version) { installed_version_ = std::move(version); }

  // The settings behind a lock that admits waiters in arrival order; the
  // engine start holds it across its whole run.
  FifoMutex& settings_mutex() const { return settings_mutex_; }
  Settings settings() const {
    std::lock_guard lock(settings_mutex_);
    return settings_;
  }
  void set_settings(Settings settings) {
    std::lock_guard lock(settings_mutex_);
    settings_ = std::move(settings);
  }
  // Caller holds settings_mutex().
  const Settings& settings_locked() const { return settings_; }

  // The cached Minecraft session, token included; none at start.
  std::optional<Json> session() const {
    std::lock_guard lock(session_mutex_);
    return session_;
  }
  void set_session(std::optional<Json> session) {
    std::lock_guard lock(session_mutex_);
    session_ = std::move(session);
  }

  // One long launcher operation at a time; only ever tried.
  TryGate& operation_gate() { return operation_gate_; }

  const SecretStore& secrets() const { return secrets_; }

 private:
  const std::shared_ptr<EngineClient> engine_;
  const LauncherPaths paths_;
  mutable std::mutex installed_mutex_;
  std::optional<std::string> installed_version_;
  mutable FifoMutex settings_mutex_;
  Settings settings_;
  mutable FifoMutex session_mutex_;
  std::optional<Json> session_;
  TryGate operation_gate_;
  SecretStore secrets_;
};

// The component's status: {id, installed, installedVersion, supported,
// updateAvailable, version}, keys in ascending order.
Json client_component_status(const LauncherState& state);
Json client_component_status_of(const std::optional<std::string>& installed_version);

// Resolves the folders, reads both files (falling back to their defaults),
// and registers the LauncherState. Writes nothing and starts nothing; fails
// only when a base folder cannot be resolved.
// Where the launcher's state comes from; the defaults are the running
// application's (its environment, engine client and credential store).
using EngineFactory = std::function<std::shared_ptr<EngineClient>(const framework::App& app)>;
struct LauncherStateSources {
  EnvLookup env = process_env();
  EngineFactory make_engine;                         // none: new_engine_state(app)
  std::shared_ptr<const CredentialClient> credentials;  // none: the framework's store
};
Result<void> init_launcher_state(framework::App& app, const LauncherStateSources& sources = {});

// The engine's game-running flag, for the close handling of the main window;
// false while no LauncherState is registered.
bool launcher_game_running(const framework::App& app);

// Stops the engine process when the application ends, so that no engine
// outlives it; nothing happens while no LauncherState is registered.
void stop_launcher_engine(const framework::App& app);

}  // namespace vessmark::launcher
