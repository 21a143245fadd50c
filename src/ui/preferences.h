#pragma once
// The user's interface preferences: language, theme, sidebar, last section
// and the sections shown, kept in ui-state.json in the per-user configuration
// folder and shared with the pages of the main webview.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/settings_file.h"
#include "url/url.h"

namespace vessmark::ui {

inline constexpr std::string_view kInvalidPreferencesText = "Invalid desktop preferences";
inline constexpr std::string_view kUnsupportedSectionText = "Unsupported desktop section";
inline constexpr std::string_view kUnknownPathText = "unknown path";

// The desktop sections, as site paths, in the order the navigation shows them.
inline constexpr std::array<std::string_view, 12> DESKTOP_SECTIONS{
    "/",        "/recursos",       "/servidores",      "/social",
    "/social/foros", "/social/grupos", "/social/mensajes", "/hosting",
    "/freelance", "/tienda",       "/launchers",       "/launchers/vessmark-client"};

bool is_section_route(std::string_view text);

struct Preferences {
  std::string locale = "es";
  std::string theme = "dark";
  bool sidebarExpanded = false;
  bool restoreLastRoute = true;
  std::string lastSection = "/";
  std::vector<std::string> sections{DESKTOP_SECTIONS.begin(), DESKTOP_SECTIONS.end()};

  bool operator==(const Preferences&) const = default;

  static constexpr std::string_view json_expecting = "struct Preferences";
  static constexpr auto json_fields() {
    return std::tuple{json::field("locale", &Preferences::locale).or_default(),
                      json::field("theme", &Preferences::theme).or_default(),
                      json::field("sidebarExpanded", &Preferences::sidebarExpanded).or_default(),
                      json::field("restoreLastRoute", &Preferences::restoreLastRoute).or_default(),
                      json::field("lastSection", &Preferences::lastSection).or_default(),
                      json::field("sections", &Preferences::sections).or_default()};
  }
};

Preferences default_preferences();

// ui-state.json: compact, read when it holds at most 4096 bytes.
inline constexpr SettingsFile<Preferences> kUiStateFile{"ui-state.json", 4096, JsonLayout::compact};

// Object or array form; absent fields take the defaults. Decoding does not
// validate.
Result<Preferences> decode_preferences(const OrderedJson& value);

bool validate_preferences(const Preferences& preferences);

struct LoadedPreferences {
  Preferences preferences;
  bool initialized = false;
};

// Reads ui-state.json of `folder`: any failure (no file, too large, not JSON,
// not a record, invalid) gives the defaults with `initialized` false.
LoadedPreferences read_ui_state_file(const std::filesystem::path& folder);

// The per-user configuration folder, or its failure.
using FolderResolver = std::function<Result<std::filesystem::path>()>;

// The interface preferences of the running application. One lock over the
// record and the flag; a save holds it through the file operations.
class UiState {
 public:
  explicit UiState(LoadedPreferences loaded) : loaded_(std::move(loaded)) {}
  UiState(const UiState&) = delete;
  UiState& operator=(const UiState&) = delete;

  LoadedPreferences snapshot() const {
    std::lock_guard lock(mutex_);
    return loaded_;
  }
  std::string locale() const {
    std::lock_guard lock(mutex_);
    return loaded_.preferences.locale;
  }

  // Writes the record to ui-state.json (through ui-state.tmp) and then adopts
  // it. A failed step changes nothing here and answers its text.
  Result<void> save(const FolderResolver& folder, const Preferences& preferences);

 private:
  mutable std::mutex mutex_;
  LoadedPreferences loaded_;
};

// {"preferences":{...},"initialized":b,"version":"..."}
OrderedJson snapshot_json(const LoadedPreferences& loaded, std::string_view version);

// The site address of a section in the interface language: "/en" in front
// for English.
Result<url::Url> section_url(const url::Url& site_url, std::string_view section, std::string_view locale);

}  // namespace vessmark::ui
