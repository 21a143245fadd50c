#pragma once
// What passes between the launcher and its engine process: the start
// arguments, one compact JSON object per line each way, the reply time-outs.
//
//   request  {"id":7,"method":"versions.list","params":{}}\n   (standard input)
//   reply    {"id":7,"ok":true,"result":...} or {"id":7,"ok":false,"error":{...}}
//   event    {"event":"progress","data":{...}}                 (no integer id)
// Standard error carries free text lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "launcher/mod/errors.h"

namespace vessmark::launcher {

inline constexpr std::uint64_t ENGINE_REQUEST_TIMEOUT_SECS = 120;
inline constexpr std::uint64_t ENGINE_LOGIN_TIMEOUT_SECS = 1200;
inline constexpr std::uint64_t ENGINE_LONG_TIMEOUT_SECS = 21600;
inline constexpr std::uint64_t ENGINE_STOP_WAIT_SECS = 5;
inline constexpr std::size_t ENGINE_STDERR_TAIL = 400;
inline constexpr std::size_t ENGINE_PIPE_BUFFER = 8192;
inline constexpr std::size_t ENGINE_EXIT_TAIL = 6;
// The longest line read from the engine; a longer one is reported and dropped.
inline constexpr std::size_t ENGINE_MAX_LINE = 16 * 1024 * 1024;
// How many of its first bytes the report of a line that is too long quotes.
inline constexpr std::size_t ENGINE_LONG_LINE_QUOTE = 256;
// The kept error lines hold at most this many bytes together.
inline constexpr std::size_t ENGINE_STDERR_TAIL_BYTES = 1024 * 1024;
// How long one request line may take to reach an engine that reads slowly.
inline constexpr std::uint64_t ENGINE_WRITE_TIMEOUT_SECS = 10;
// How long the end of an engine's output waits for the process to end
// before ending it.
inline constexpr std::uint64_t ENGINE_END_WAIT_SECS = 2;

inline constexpr std::string_view kEngineLauncherName = "Vessmark Client";
inline constexpr std::string_view kEngineLauncherBrand = "The Vessmark";

// One method of the engine: its name, the record its request carries as
// "params" and how long its reply may take.
template <typename Request>
struct EngineMethod {
  std::string_view name;
  std::uint64_t timeout_secs = ENGINE_REQUEST_TIMEOUT_SECS;
};

// The request records of the methods; each is sent as its "params" object.
struct NoParams {
  static constexpr std::string_view json_expecting = "struct NoParams";
  static constexpr auto json_fields() { return std::tuple{}; }
};
struct VersionsInstallParams {
  std::string versionId;
  std::string mode;  // "install" or "verify"

  static constexpr std::string_view json_expecting = "struct VersionsInstallParams";
  static constexpr auto json_fields() {
    return std::tuple{json::field("versionId", &VersionsInstallParams::versionId),
                      json::field("mode", &VersionsInstallParams::mode)};
  }
};
struct VersionsRemoveParams {
  std::string versionId;

  static constexpr std::string_view json_expecting = "struct VersionsRemoveParams";
  static constexpr auto json_fields() { return std::tuple{json::field("versionId", &VersionsRemoveParams::versionId)}; }
};
struct AuthLoginParams {
  std::string clientId;

  static constexpr std::string_view json_expecting = "struct AuthLoginParams";
  static constexpr auto json_fields() { return std::tuple{json::field("clientId", &AuthLoginParams::clientId)}; }
};
struct AuthRefreshParams {
  std::string clientId;
  std::string refreshToken;

  static constexpr std::string_view json_expecting = "struct AuthRefreshParams";
  static constexpr auto json_fields() {
    return std::tuple{json::field("clientId", &AuthRefreshParams::clientId),
                      json::field("refreshToken", &AuthRefreshParams::refreshToken)};
  }
};
struct GameLaunchParams {
  std::string versionId;
  std::optional<std::string> javaPath;  // null: the engine's own
  std::string clientId;
  Json xuid;         // the session's values as the engine gave them
  Json accessToken;
  Json uuid;
  Json name;
  Json memory;       // {min, max}
  Json resolution;   // {width, height, fullscreen}

  static constexpr std::string_view json_expecting = "struct GameLaunchParams";
  static constexpr auto json_fields() {
    return std::tuple{json::field("versionId", &GameLaunchParams::versionId),
                      json::field("javaPath", &GameLaunchParams::javaPath),
                      json::field("clientId", &GameLaunchParams::clientId),
                      json::field("xuid", &GameLaunchParams::xuid),
                      json::field("accessToken", &GameLaunchParams::accessToken),
                      json::field("uuid", &GameLaunchParams::uuid),
                      json::field("name", &GameLaunchParams::name),
                      json::field("memory", &GameLaunchParams::memory),
                      json::field("resolution", &GameLaunchParams::resolution)};
  }
};

// The methods the launcher sends, each with its request and time-out.
namespace engine_method {
inline constexpr EngineMethod<NoParams> system_info{"system.info"};
inline constexpr EngineMethod<NoParams> versions_list{"versions.list"};
inline constexpr EngineMethod<NoParams> versions_installed{"versions.installed"};
inline constexpr EngineMethod<NoParams> java_detect{"java.detect"};
inline constexpr EngineMethod<NoParams> operation_cancel{"operation.cancel"};
inline constexpr EngineMethod<NoParams> game_sessions{"game.sessions"};
inline constexpr EngineMethod<VersionsInstallParams> versions_install{"versions.install", ENGINE_LONG_TIMEOUT_SECS};
inline constexpr EngineMethod<VersionsRemoveParams> versions_remove{"versions.remove"};
inline constexpr EngineMethod<GameLaunchParams> game_launch{"game.launch", ENGINE_LONG_TIMEOUT_SECS};
inline constexpr EngineMethod<AuthLoginParams> auth_login{"auth.login", ENGINE_LOGIN_TIMEOUT_SECS};
inline constexpr EngineMethod<AuthRefreshParams> auth_refresh{"auth.refresh"};
// Not sent by the launcher today; a download waits as long as an install.
inline constexpr EngineMethod<Json> java_download{"java.download", ENGINE_LONG_TIMEOUT_SECS};
}  // namespace engine_method

// The "params" object of a request record, its keys in ascending order (a
// Json request is sent as it is).
template <json::HasRecord Request>
Json engine_params(const Request& request) {
  return Json(json::encode(request));
}
inline const Json& engine_params(const Json& request) { return request; }

// Engine events that move the game-running flag.
inline constexpr std::string_view kEventGameStarted = "game.started";
inline constexpr std::string_view kEventGameExit = "game.exit";

// The three texts an engine is started with.
struct EngineLaunchArgs {
  std::string game_dir;
  std::string launcher_name = std::string(kEngineLauncherName);
  std::string launcher_brand = std::string(kEngineLauncherBrand);
};

// "--game-dir=…", "--launcher-name=…", "--launcher-brand=…": one argument each,
// never quoted or split.
std::vector<std::string> engine_launch_arguments(const EngineLaunchArgs& args);

// The request line: {"id","method","params"} compact, keys in ascending
// order, then a line feed. Fails only for text that is not UTF-8.
Result<std::string> engine_request_line(std::uint64_t id, std::string_view method, const Json& params);

// One line of the engine's standard output, sorted out.
struct EngineOutputLine {
  enum class Kind {
    blank,       // white space only: skipped
    unreadable,  // not one JSON value: reported with `text`
    reply,       // an object with an integer `id` (signed 64-bit range)
    event,       // else an object with a text `event`
    other,       // anything else: dropped
  };
  Kind kind = Kind::other;
  std::string text;         // unreadable: the line without white space at its ends
  Json value;               // reply and event
  std::int64_t id = 0;      // reply
  std::string event;        // event
};
EngineOutputLine classify_engine_output_line(std::string_view line);

// `text` with the value of every token-like key replaced by "***": the keys
// accessToken, refreshToken, access_token, refresh_token, idToken and token,
// in any case, quoted or bare, its letters plain or written as JSON escapes
// (access\u0054oken), followed by ":" or "=", wherever they stand in the text
// (also inside a quoted JSON text). The whole value goes, whatever its JSON
// type: a quoted text, an array or object with all it holds, a bare word or
// number. The credential after "Bearer " (as in "Authorization: Bearer …")
// goes too.
std::string redact_token_values(std::string_view text);
// The same within a JSON value: the value of every member whose key is one
// of those, at any depth, becomes "***"; texts of other members are passed
// through redact_token_values.
void redact_token_members(Json& value);

// A reply object as the caller's result: `result` (null when absent) when
// `ok` is exactly true, else the engine's error, whose message and details
// show no token values.
LauncherResult<Json> decode_engine_reply(const Json& reply);

}  // namespace vessmark::launcher
