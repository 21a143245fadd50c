#pragma once
// The player's launcher settings (minecraft.json): the record, its strict
// decoding, the validation rules, saving and the reply form.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/settings_file.h"
#include "launcher/mod/errors.h"
#include "launcher/mod/settings_limits.h"  // made by the build: kSettingsLimits

namespace vessmark::launcher {

// The Microsoft public client id used when the settings carry none at start.
inline constexpr std::string_view DEFAULT_CLIENT_ID = "5f8c2e1a-3b7d-4c9e-a6f0-1d2b3c4e5f60";
inline constexpr std::string_view kGameDirName = "vessmark-minecraft";
// minecraft.json is used only when it is shorter than this.
inline constexpr std::size_t kSettingsFileLimit = 16384;

struct Settings {
  std::string gameDir;
  std::optional<std::string> javaPath;
  std::string selectedVersion;
  std::uint32_t minMemoryMb = 1024;
  std::uint32_t maxMemoryMb = 4096;
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool fullscreen = false;
  std::string clientId;

  bool operator==(const Settings&) const = default;

  static constexpr std::string_view json_expecting = "struct Settings";
  static constexpr auto json_fields() {
    return std::tuple{json::field("gameDir", &Settings::gameDir),
                      json::field("javaPath", &Settings::javaPath),
                      json::field("selectedVersion", &Settings::selectedVersion),
                      json::field("minMemoryMb", &Settings::minMemoryMb),
                      json::field("maxMemoryMb", &Settings::maxMemoryMb),
                      json::field("width", &Settings::width),
                      json::field("height", &Settings::height),
                      json::field("fullscreen", &Settings::fullscreen),
                      json::field("clientId", &Settings::clientId)};
  }
};

// minecraft.json in the launcher folder: indented, read when shorter than
// kSettingsFileLimit.
inline constexpr SettingsFile<Settings> kSettingsFile{"minecraft.json", kSettingsFileLimit - 1, JsonLayout::indented};

// The defaults with `game_dir` as the game folder and DEFAULT_CLIENT_ID.
Settings default_settings(std::string game_dir);

// How paths are judged: the Windows rules (drive-letter paths, java.exe) or
// the POSIX rules of this build (absolute POSIX paths, java).
enum class PathRules { windows, posix };
PathRules native_path_rules();

// Strict decoding: the object form (unknown and repeated keys refused, every
// key but javaPath required) or the array of all nine values in field order.
// The error is the decoder's description.
template <json::JsonValue J>
Result<Settings> decode_settings(const J& value) {
  constexpr std::size_t count = std::tuple_size_v<decltype(Settings::json_fields())>;
  auto out = json::decode_record<Settings>(value, Settings::json_expecting);
  // In the array form javaPath must be given too: a short array is refused at
  // its length, after the elements that are there were decoded.
  if (value.is_array() && value.size() < count && (out.ok() || out.error().message().starts_with("invalid length")))
    return json::errors::invalid_length(value.size(), json::errors::with_elements(Settings::json_expecting, count));
  return out;
}

// The first broken rule: SETTINGS_INVALID (game folder, memory, resolution,
// client id), JAVA_INVALID, INVALID_ID. Looks at the file system for javaPath.
LauncherResult<void> validate_settings(const Settings& settings, PathRules rules = native_path_rules());
// 1 to 100 bytes of ASCII letters, digits, '.', '_' and '-', no "..", no final '.'.
LauncherResult<void> validate_version_id(std::string_view id);

// minecraft.json as written: the nine keys in field order, javaPath null when absent.
OrderedJson settings_file_json(const Settings& settings);
// The reply form: the same keys and values in a generic (sorted) object.
Json settings_to_json(const Settings& settings);

// Writes minecraft.json by replacement.
LauncherResult<void> save_settings(const std::filesystem::path& path, const Settings& settings);

// The settings of this run: the file's record when it is readable, shorter
// than 16384 bytes, decodes and validates (an empty clientId then becomes
// DEFAULT_CLIENT_ID), else `defaults`. Silent; nothing is written.
Settings load_settings(const std::filesystem::path& path, const Settings& defaults,
                       PathRules rules = native_path_rules());

}  // namespace vessmark::launcher

// Wherever a Settings record is decoded (the file, the configure request),
// the same rules hold.
template <>
struct vessmark::json::Decode<vessmark::launcher::Settings> {
  template <JsonValue J>
  static Result<vessmark::launcher::Settings> from(const J& value) {
    return vessmark::launcher::decode_settings(value);
  }
};
