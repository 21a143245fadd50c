#pragma once
// The launcher page's one request to launcher_engine: an action tagged by its
// key "action", with the data of configure and the four version actions.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "launcher/mod/settings.h"

namespace vessmark::launcher {

enum class EngineActionKind {
  bootstrap,
  versions,
  installed,
  java,
  diagnostics,
  sessions,
  cancel,
  login,
  restore,
  logout,
  toggle_fullscreen,
  exit_fullscreen,
  configure,
  install,
  verify,
  remove,
  play,
};

// The tag values in declaration order.
inline constexpr std::array<std::string_view, 17> kEngineActionNames = {
    "bootstrap", "versions", "installed", "java",    "diagnostics", "sessions",
    "cancel",    "login",    "restore",   "logout",  "toggle_fullscreen", "exit_fullscreen",
    "configure", "install",  "verify",    "remove",  "play"};

inline constexpr std::string_view kEngineActionExpecting = "internally tagged enum EngineAction";

struct EngineAction {
  EngineActionKind kind = EngineActionKind::bootstrap;
  std::optional<Settings> settings;  // configure
  std::string version_id;            // install, verify, remove, play
};

std::string_view engine_action_name(EngineActionKind kind);

// Decodes the `request` argument; the error is the decoder's message (the
// command wraps it in the framework's invalid-arguments text).
Result<EngineAction> engine_action_from_request(const OrderedJson& request);

}  // namespace vessmark::launcher
