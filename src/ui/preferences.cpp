#include "ui/preferences.h"

#include <algorithm>

#include "base/files.h"

namespace vessmark::ui {

bool is_section_route(std::string_view text) {
  return std::find(DESKTOP_SECTIONS.begin(), DESKTOP_SECTIONS.end(), text) != DESKTOP_SECTIONS.end();
}

Preferences default_preferences() { return Preferences{}; }

Result<Preferences> decode_preferences(const OrderedJson& value) {
  return json::decode_record<Preferences>(value, Preferences::json_expecting);
}

bool validate_preferences(const Preferences& p) {
  if (p.locale != "es" && p.locale != "en") return false;
  if (p.theme != "light" && p.theme != "dark") return false;
  if (!is_section_route(p.lastSection)) return false;
  if (p.sections.empty() || p.sections.size() > DESKTOP_SECTIONS.size()) return false;
  for (std::size_t i = 0; i < p.sections.size(); ++i) {
    if (!is_section_route(p.sections[i])) return false;
  }
  for (std::size_t i = 0; i < p.sections.size(); ++i) {
    for (std::size_t j = i + 1; j < p.sections.size(); ++j) {
      if (p.sections[i] == p.sections[j]) return false;
    }
  }
  return true;
}

OrderedJson preferences_json(const Preferences& p) {
  OrderedJson out = OrderedJson::object();
  out["locale"] = p.locale;
  out["theme"] = p.theme;
  out["sidebarExpanded"] = p.sidebarExpanded;
  out["restoreLastRoute"] = p.restoreLastRoute;
  out["lastSection"] = p.lastSection;
  out["sections"] = p.sections;
  return out;
}

LoadedPreferences read_ui_state_file(const std::filesystem::path& folder) {
  auto bytes = read_file_capped(folder / kUiStateFileName, UI_STATE_MAX_BYTES);
  if (!bytes.ok()) return {};
  auto value = json::parse<OrderedJson>(*bytes);
  if (!value.ok()) return {};
  auto decoded = decode_preferences(*value);
  if (!decoded.ok() || !validate_preferences(*decoded)) return {};
  return {std::move(decoded).value(), true};
}

Result<void> UiState::save(const FolderResolver& folder, const Preferences& preferences) {
  std::lock_guard lock(mutex_);
  auto dir = folder();
  if (!dir.ok()) return Error(std::string(kUnknownPathText));
  VM_TRY(create_dir_all(*dir));
  auto text = json::to_compact(preferences_json(preferences));
  if (!text.ok()) return std::move(text).error();
  VM_TRY(replace_file(*dir / kUiStateFileName, *text, *dir / kUiStateTempName));
  loaded_ = {preferences, true};
  return {};
}

OrderedJson snapshot_json(const LoadedPreferences& loaded, std::string_view version) {
  OrderedJson out = OrderedJson::object();
  out["preferences"] = preferences_json(loaded.preferences);
  out["initialized"] = loaded.initialized;
  out["version"] = std::string(version);
  return out;
}

Result<url::Url> section_url(const url::Url& site_url, std::string_view section, std::string_view locale) {
  if (!is_section_route(section)) return Error(std::string(kUnsupportedSectionText));
  std::string path = locale == "en" ? "/en" : "";
  path += section;
  return url::parse(path, &site_url);
}

}  // namespace vessmark::ui
