#include "launcher/mod/settings.h"

#include <system_error>
#include <vector>

#include "launcher/mod/json_files.h"

namespace vessmark::launcher {

namespace {

bool is_separator(char c, PathRules rules) { return c == '/' || (rules == PathRules::windows && c == '\\'); }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool hex_digit(char c) { return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Windows: a drive letter, a colon and a separator, or a network or device
// prefix (two separators). POSIX: a leading '/'.
bool is_absolute(std::string_view path, PathRules rules) {
  if (rules == PathRules::posix) return !path.empty() && path[0] == '/';
  if (path.size() >= 3 && ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2], rules)) return true;
  return path.size() >= 2 && is_separator(path[0], rules) && is_separator(path[1], rules);
}

// Where the components start: after a drive ("C:") or a network or device
// prefix (its first two components).
std::size_t prefix_length(std::string_view path, PathRules rules) {
  if (rules == PathRules::posix) return 0;
  if (path.size() >= 2 && ascii_letter(path[0]) && path[1] == ':') return 2;
  if (path.size() >= 2 && is_separator(path[0], rules) && is_separator(path[1], rules)) {
    std::size_t i = 2;
    for (int part = 0; part < 2 && i <= path.size(); ++part) {
      while (i < path.size() && !is_separator(path[i], rules)) ++i;
      if (part == 0 && i < path.size()) ++i;
    }
    return i;
  }
  return 0;
}

// The last component as a path library takes it: trailing separators and
// single-dot components do not count; none for a prefix or root alone.
std::optional<std::string_view> last_component(std::string_view path, PathRules rules) {
  std::string_view rest = path.substr(prefix_length(path, rules));
  std::optional<std::string_view> last;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_separator(rest[i], rules)) ++i;
    std::size_t start = i;
    while (i < rest.size() && !is_separator(rest[i], rules)) ++i;
    std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// A network or device path (//server, \\server, \\?\C:), whichever
// separators it is written with: only local absolute paths are taken.
bool begins_with_two_separators(std::string_view path) {
  return path.size() >= 2 && is_separator(path[0], PathRules::windows) && is_separator(path[1], PathRules::windows);
}

// The system takes a path up to its first NUL: a path holding one would be
// checked as one text and used as a shorter one.
bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool game_dir_valid(std::string_view dir, PathRules rules) {
  if (holds_nul(dir) || !is_absolute(dir, rules)) return false;
  auto last = last_component(dir, rules);
  if (!last || *last != kGameDirName) return false;
  if (begins_with_two_separators(dir)) return false;
  return dir.find("..") == std::string_view::npos;
}

bool java_path_valid(std::string_view path, PathRules rules) {
  if (holds_nul(path) || !is_absolute(path, rules) || begins_with_two_separators(path)) return false;
  auto last = last_component(path, rules);
  std::string_view wanted = rules == PathRules::windows ? "java.exe" : "java";
  if (!last || !equals_ignoring_ascii_case(*last, wanted)) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

bool client_id_valid(std::string_view id) {
  if (id.size() > 64) return false;
  for (char c : id)
    if (c != '-' && !hex_digit(c)) return false;
  return true;
}

LauncherError settings_invalid() { return launcher_error_new(kSettingsInvalidCode, kSettingsInvalidMessage); }

}  // namespace

Settings default_settings(std::string game_dir) {
  Settings s;
  s.gameDir = std::move(game_dir);
  s.clientId = std::string(DEFAULT_CLIENT_ID);
  return s;
}

PathRules native_path_rules() {
#ifdef _WIN32
  return PathRules::windows;
#else
  return PathRules::posix;
#endif
}

LauncherResult<void> validate_version_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 100 && id.find("..") == std::string_view::npos && id.back() != '.';
  for (char c : id) ok = ok && (ascii_letter(c) || ascii_digit(c) || c == '.' || c == '_' || c == '-');
  if (!ok) return launcher_error_new(kInvalidIdCode, kInvalidIdMessage);
  return {};
}

LauncherResult<void> validate_settings(const Settings& s, PathRules rules) {
  if (!game_dir_valid(s.gameDir, rules)) return settings_invalid();
  constexpr const SettingsLimits& limit = kSettingsLimits;
  if (s.minMemoryMb < limit.min_memory_mb_min) return settings_invalid();
  if (s.maxMemoryMb < s.minMemoryMb || s.maxMemoryMb > limit.max_memory_mb_max) return settings_invalid();
  if (s.width < limit.width_min || s.width > limit.width_max || s.height < limit.height_min ||
      s.height > limit.height_max)
    return settings_invalid();
  if (!client_id_valid(s.clientId)) return settings_invalid();
  if (s.javaPath && !java_path_valid(*s.javaPath, rules))
    return launcher_error_new(kJavaInvalidCode, kJavaInvalidMessage);
  if (!s.selectedVersion.empty()) VM_TRY(validate_version_id(s.selectedVersion));
  return {};
}

OrderedJson settings_file_json(const Settings& settings) { return json::encode(settings); }

Json settings_to_json(const Settings& settings) { return Json(json::encode(settings)); }

LauncherResult<void> save_settings(const std::filesystem::path& path, const Settings& settings) {
  VM_TRY(check_launcher_file_path(path));
  return launcher_write_result(kSettingsFile.write(path, settings));
}

Settings load_settings(const std::filesystem::path& path, const Settings& defaults, PathRules rules) {
  auto settings = kSettingsFile.read(path);
  if (!settings.ok()) return defaults;
  auto valid = validate_settings(*settings, rules);
  // A Java executable that went away (or is no longer taken) costs only the
  // choice of Java; the rest of the saved settings stays.
  if (!valid.ok() && valid.error().code == kJavaInvalidCode) {
    settings->javaPath.reset();
    valid = validate_settings(*settings, rules);
  }
  if (!valid.ok()) return defaults;
  if (settings->clientId.empty()) settings->clientId = std::string(DEFAULT_CLIENT_ID);
  return std::move(settings).value();
}

}  // namespace vessmark::launcher
