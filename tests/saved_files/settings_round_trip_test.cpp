// Every field of each settings record comes back from its file: a record that
// differs from the fallback in that one field is saved and loaded again by
// the component's own code. A field the record decodes but its file does not
// keep would come back as its fallback here.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/mod/settings.h"
#include "social/preferences.h"
#include "support/temp_folder.h"
#include "ui/preferences.h"

namespace vessmark::saved_files {
namespace {

namespace fs = std::filesystem;

// One field of a record, and a value of it other than the fallback's that the
// loader takes.
template <class Record>
struct FieldChange {
  std::string_view field;
  std::function<void(Record&)> change;
};

// The keys of the record's JSON form.
template <class Record>
std::vector<std::string_view> record_keys() {
  auto names = json::detail::field_names(Record::json_fields());
  return {names.begin(), names.end()};
}

template <class Record>
std::vector<std::string_view> changed_keys(const std::vector<FieldChange<Record>>& rows) {
  std::vector<std::string_view> keys;
  for (const auto& row : rows) keys.push_back(row.field);
  return keys;
}

// How one component keeps its record in a configuration folder: the file,
// the fallback, and the component's own saving and loading.
template <class Record>
struct KeptRecord {
  fs::path file;  // inside the folder
  std::function<Record(const fs::path& folder)> fallback;
  std::function<bool(const fs::path& folder, const Record&)> save;
  std::function<Record(const fs::path& folder)> load;
};

// Saves the fallback changed in each row's field into a fresh folder and
// loads it back; the table must name every field of the record once.
template <class Record>
void expect_each_field_round_trips(const KeptRecord<Record>& kept, const std::vector<FieldChange<Record>>& rows) {
  EXPECT_EQ(changed_keys(rows), record_keys<Record>()) << "each field of the record has one row, in field order";
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.field));
    vessmark::testing::TempFolder root{"vm-round-trip"};
    const fs::path folder = root / "config" / "com.example.round-trip";
    Record record = kept.fallback(folder);
    row.change(record);
    ASSERT_NE(record, kept.fallback(folder)) << "the row changes its field";
    ASSERT_TRUE(kept.save(folder, record));
    EXPECT_TRUE(kept.load(folder) == record)
        << "the file held: " << vessmark::testing::read_text(folder / kept.file);
  }
}

TEST(SettingsRoundTrip, UiStateKeepsEveryField) {
  using ui::Preferences;
  const KeptRecord<Preferences> kept{
      std::string(ui::kUiStateFile.name),
      [](const fs::path&) { return ui::default_preferences(); },
      [](const fs::path& folder, const Preferences& p) {
        ui::UiState state({});
        return state.save([folder]() -> Result<fs::path> { return folder; }, p).ok();
      },
      [](const fs::path& folder) {
        ui::LoadedPreferences loaded = ui::read_ui_state_file(folder);
        EXPECT_TRUE(loaded.initialized) << "the saved file was refused";
        return loaded.preferences;
      }};
  expect_each_field_round_trips(kept, {
      {"locale", [](Preferences& p) { p.locale = "en"; }},
      {"theme", [](Preferences& p) { p.theme = "light"; }},
      {"sidebarExpanded", [](Preferences& p) { p.sidebarExpanded = true; }},
      {"restoreLastRoute", [](Preferences& p) { p.restoreLastRoute = false; }},
      {"lastSection", [](Preferences& p) { p.lastSection = "/tienda"; }},
      {"sections", [](Preferences& p) { p.sections = {"/social", "/"}; }},
  });
}

TEST(SettingsRoundTrip, SocialSettingsKeepEveryField) {
  using social::SocialPreferences;
  const KeptRecord<SocialPreferences> kept{
      std::string(social::kSocialSettingsFile.name),
      [](const fs::path&) { return SocialPreferences{}; },
      [](const fs::path& folder, const SocialPreferences& p) {
        return social::write_social_preferences_file(folder, p).ok();
      },
      [](const fs::path& folder) { return social::read_social_preferences_file(folder); }};
  expect_each_field_round_trips(kept, {
      {"closeToTray", [](SocialPreferences& p) { p.closeToTray = true; }},
      {"muted", [](SocialPreferences& p) { p.muted = true; }},
      {"messages", [](SocialPreferences& p) { p.messages = false; }},
      {"mentions", [](SocialPreferences& p) { p.mentions = false; }},
      {"groups", [](SocialPreferences& p) { p.groups = false; }},
      {"events", [](SocialPreferences& p) { p.events = false; }},
  });
}

TEST(SettingsRoundTrip, LauncherSettingsKeepEveryField) {
  using launcher::Settings;
  // The game folder and a Java executable lie in the configuration folder's
  // parent, which each row's folder has of its own.
  const fs::path file = fs::path("launchers") / launcher::kSettingsFile.name;
  const KeptRecord<Settings> kept{
      file,
      [](const fs::path& folder) {
        return launcher::default_settings((folder.parent_path() / std::string(launcher::kGameDirName)).string());
      },
      [file](const fs::path& folder, const Settings& s) { return launcher::save_settings(folder / file, s).ok(); },
      [file](const fs::path& folder) {
        return launcher::load_settings(folder / file, Settings{}, launcher::PathRules::posix);
      }};
  expect_each_field_round_trips(kept, {
      {"gameDir",
       [](Settings& s) {
         s.gameDir = (fs::path(s.gameDir).parent_path() / "other" / std::string(launcher::kGameDirName)).string();
       }},
      {"javaPath",
       [](Settings& s) {
         fs::path java = fs::path(s.gameDir).parent_path() / "jdk" / "bin" / "java";
         vessmark::testing::write_text(java, "");
         s.javaPath = java.string();
       }},
      {"selectedVersion", [](Settings& s) { s.selectedVersion = "1.20.1"; }},
      {"minMemoryMb", [](Settings& s) { s.minMemoryMb = 2048; }},
      {"maxMemoryMb", [](Settings& s) { s.maxMemoryMb = 8192; }},
      {"width", [](Settings& s) { s.width = 1920; }},
      {"height", [](Settings& s) { s.height = 1080; }},
      {"fullscreen", [](Settings& s) { s.fullscreen = true; }},
      {"clientId", [](Settings& s) { s.clientId = "0123abcd"; }},
  });
}

}  // namespace
}  // namespace vessmark::saved_files
