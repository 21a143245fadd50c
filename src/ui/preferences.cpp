/*
 * Validates, reads, saves and serialises the interface preferences. A read that fails or fails
 * validation falls back to the defaults with initialized false. A save adopts the record only
 * after the file write succeeds, and everything happens under one lock.
 */
#include "ui/preferences.h"

#include <algorithm>

namespace vessmark::ui {

bool is_section_route(std::string_view text) {
  return std::find(DESKTOP_SECTIONS.begin(), DESKTOP_SECTIONS.end(), text) != DESKTOP_SECTIONS.end();
}

Preferences default_preferences() { return Preferences{}; }

Result<Preferences> decode_preferences(const OrderedJson& value) {
  return json::decode<Preferences>(value);
}

bool validate_preferences(const Preferences& p) {
  // Only the locales "es"/"en" and the themes "light"/"dark" are accepted.
  if (p.locale != "es" && p.locale != "en") return false;
  if (p.theme != "light" && p.theme != "dark") return false;
  if (!is_section_route(p.lastSection)) return false;
  // The sections list needs 1 to 12 entries, each a known route and none repeated. The pairwise
  // check is cheap at this size.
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

LoadedPreferences read_ui_state_file(const std::filesystem::path& folder) {
  auto saved = kUiStateFile.read(kUiStateFile.in(folder));
  // An invalid but parsable record is treated like a missing file.
  if (!saved.ok() || !validate_preferences(*saved)) return {};
  return {std::move(saved).value(), true};
}

Result<void> UiState::save(const FolderResolver& folder, const Preferences& preferences) {
  std::lock_guard lock(mutex_);
  auto dir = folder();
  // The folder is resolved again on each save, while the lock is held.
  if (!dir.ok()) return Error(std::string(kUnknownPathText));
  VM_TRY(kUiStateFile.write(kUiStateFile.in(*dir), preferences));
  // Adopted only after a successful write, so a failure leaves the snapshot unchanged.
  loaded_ = {preferences, true};
  return {};
}

OrderedJson snapshot_json(const LoadedPreferences& loaded, std::string_view version) {
  OrderedJson out = OrderedJson::object();
  out["preferences"] = json::encode(loaded.preferences);
  out["initialized"] = loaded.initialized;
  out["version"] = std::string(version);
  return out;
}

Result<url::Url> section_url(const url::Url& site_url, std::string_view section, std::string_view locale) {
  if (!is_section_route(section)) return Error(std::string(kUnsupportedSectionText));
  // For example, "/social" with "en" gives "/en/social" and with "es" gives "/social". Both are
  // absolute paths that replace the site URL's path.
  std::string path = locale == "en" ? "/en" : "";
  path += section;
  return url::parse(path, &site_url);
}

}  // namespace vessmark::ui
