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

// Methods the launcher sends.
inline constexpr std::string_view kMethodSystemInfo = "system.info";
inline constexpr std::string_view kMethodVersionsList = "versions.list";
inline constexpr std::string_view kMethodVersionsInstalled = "versions.installed";
inline constexpr std::string_view kMethodJavaDetect = "java.detect";
inline constexpr std::string_view kMethodOperationCancel = "operation.cancel";
inline constexpr std::string_view kMethodGameSessions = "game.sessions";
inline constexpr std::string_view kMethodVersionsInstall = "versions.install";
inline constexpr std::string_view kMethodVersionsRemove = "versions.remove";
inline constexpr std::string_view kMethodGameLaunch = "game.launch";
inline constexpr std::string_view kMethodAuthLogin = "auth.login";
inline constexpr std::string_view kMethodAuthRefresh = "auth.refresh";
inline constexpr std::string_view kMethodJavaDownload = "java.download";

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

// The reply time-out of a method, matched on the whole name.
std::uint64_t engine_method_timeout_secs(std::string_view method);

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
