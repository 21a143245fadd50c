#pragma once
// Per-user folders. Callers join the application identifier themselves:
//   VM_TRY_ASSIGN(auto dir, config_home());
//   auto file = dir / identifier / "ui-state.json";
// A folder that cannot be resolved gives the error "unknown path".
//
// On Linux: $XDG_CONFIG_HOME, else $HOME/.config; $XDG_DATA_HOME, else
// $HOME/.local/share; $XDG_CACHE_HOME, else $HOME/.cache; $XDG_RUNTIME_DIR
// (no fallback). Relative or empty
// variables are ignored as the XDG rules say; without $HOME the account's
// home folder from the password database is used.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace vessmark {

// Looks up an environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
EnvLookup process_env();

Result<std::filesystem::path> home_dir(const EnvLookup& env = process_env());
Result<std::filesystem::path> config_home(const EnvLookup& env = process_env());
Result<std::filesystem::path> data_home(const EnvLookup& env = process_env());
Result<std::filesystem::path> cache_home(const EnvLookup& env = process_env());
Result<std::filesystem::path> runtime_dir(const EnvLookup& env = process_env());

}  // namespace vessmark
