#pragma once
// The engine's status as the launcher page and the diagnostics see it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace vessmark::launcher {

inline constexpr std::string_view kEngineNotStartedMessage = "Aun no iniciado.";
inline constexpr std::string_view kEngineStoppedByLauncherMessage = "Detenido por el launcher.";

struct EngineStarting {
  std::string executable;
  std::string game_dir;
  bool operator==(const EngineStarting&) const = default;
};
struct EngineReady {
  std::optional<std::uint32_t> pid;
  std::string executable;
  std::string game_dir;
  std::optional<std::string> node;
  bool operator==(const EngineReady&) const = default;
};
struct EngineFailed {
  std::string message;
  std::vector<std::string> tried;
  bool operator==(const EngineFailed&) const = default;
};
struct EngineStopped {
  std::string message;
  bool operator==(const EngineStopped&) const = default;
};

using EngineStatus = std::variant<EngineStarting, EngineReady, EngineFailed, EngineStopped>;

// "starting", "ready", "failed", "stopped".
std::string_view engine_status_state(const EngineStatus& status);
inline bool engine_status_is_ready(const EngineStatus& status) {
  return std::holds_alternative<EngineReady>(status);
}

// The "sidecar://status" payload: "state" first, then the fields in
// declaration order; an absent pid or node is null.
OrderedJson engine_status_event(const EngineStatus& status);
// The same keys as a generic value (written in ascending key order).
Json engine_status_to_json(const EngineStatus& status);

// The "[motor] …" line for the standard error stream, without its line feed:
//   "[motor] iniciando desde {executable}"
//   "[motor] listo (pid Some(4242), node Some(\"v20\"))"
//   "[motor] fallo: {message}"
//   "[motor] detenido: {message}"
std::string engine_status_line(const EngineStatus& status);

// "Some(4242)" / "Some(\"text\")" (escaped as a quoted debug text) / "None".
std::string optional_value_text(const std::optional<std::int64_t>& value);
std::string optional_value_text(const std::optional<std::string>& value);

}  // namespace vessmark::launcher
