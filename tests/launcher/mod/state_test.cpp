/*
 * Tests the launcher state: reading the installed record, turning the recorded version into the
 * component-status reply, the file paths derived from the two base folders, and startup through
 * the LauncherApp fixture. The record tests write one file into a `TempFolder` and compare the
 * optional version read back. The startup tests check that both files are read, that refused
 * settings fall back to the defaults in memory only, and that startup and shutdown create or
 * rewrite nothing.
 */
#include "launcher/mod/state.h"

#include <gtest/gtest.h>

#include "launcher_app.h"

namespace vessmark::launcher {
namespace {

using testing::LauncherApp;
using vessmark::testing::read_text;
using vessmark::testing::TempFolder;
using vessmark::testing::write_text;
namespace fs = std::filesystem;

// Pads the record with spaces to exactly `size` bytes. `size` must be at least the record's own
// length.
std::string padded_installed(std::size_t size) {
  std::string text = R"({"vessmark-client": "0.1.0"})";
  return text + std::string(size - text.size(), ' ');
}

struct InstalledCase {
  const char* name;
  std::string text;
  // The version expected from the record, or nullopt when the record must count as absent.
  std::optional<std::string> version;
};

class InstalledRecordReading : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledRecordReading, TakesTheTextUnderTheComponentId) {
  TempFolder dir;
  write_text(dir / "installed.json", GetParam().text);
  EXPECT_EQ(read_installed_version(dir / "installed.json"), GetParam().version);
}

// The record is read only when it is shorter than 4096 bytes, and only from a JSON object whose
// exact lowercase key holds a string. An empty string still counts as installed. Other keys are
// ignored, and a byte order mark makes the record unreadable.
INSTANTIATE_TEST_SUITE_P(
    State, InstalledRecordReading,
    ::testing::Values(InstalledCase{"installed", R"({"vessmark-client": "0.1.0"})", "0.1.0"},
                    InstalledCase{"padded_4095", padded_installed(4095), "0.1.0"},
                    InstalledCase{"padded_4096", padded_installed(4096), std::nullopt},
                    InstalledCase{"null", R"({"vessmark-client": null})", std::nullopt},
                    InstalledCase{"number", R"({"vessmark-client": 1})", std::nullopt},
                    InstalledCase{"array", R"({"vessmark-client": ["0.1.0"]})", std::nullopt},
                    InstalledCase{"empty_text", R"({"vessmark-client": ""})", ""},
                    InstalledCase{"other_keys_ignored", R"({"a": {"b": 1}, "vessmark-client": "0.0.9"})", "0.0.9"},
                    InstalledCase{"other_case_key", R"({"Vessmark-Client": "0.1.0"})", std::nullopt},
                    InstalledCase{"bom", "\xEF\xBB\xBF" R"({"vessmark-client": "0.1.0"})", std::nullopt},
                    InstalledCase{"not_an_object", R"(["vessmark-client"])", std::nullopt},
                    InstalledCase{"not_json", "{", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(InstalledRecordReading, MissingFileRecordsNothing) {
  TempFolder dir;
  // A missing record file reads as not installed, with no error.
  EXPECT_EQ(read_installed_version(dir / "installed.json"), std::nullopt);
}

struct StatusCase {
  const char* name;
  std::optional<std::string> version;
  const char* status;
};

class ComponentStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ComponentStatus, UpdateAvailableForAnyOtherText) {
  // Compares the compact reply, which lists its keys in ascending order.
  EXPECT_EQ(json::to_compact(client_component_status_of(GetParam().version)).value(), GetParam().status);
}

// updateAvailable is true whenever installed text differs from the current version, whether that
// text is older, newer or empty. installed is false only when there is no record.
INSTANTIATE_TEST_SUITE_P(
    State, ComponentStatus,
    ::testing::Values(
        StatusCase{"none", std::nullopt,
                   R"({"id":"vessmark-client","installed":false,"installedVersion":null,"supported":true,"updateAvailable":false,"version":"0.1.0"})"},
        StatusCase{"current", "0.1.0",
                   R"({"id":"vessmark-client","installed":true,"installedVersion":"0.1.0","supported":true,"updateAvailable":false,"version":"0.1.0"})"},
        StatusCase{"older", "0.0.9",
                   R"({"id":"vessmark-client","installed":true,"installedVersion":"0.0.9","supported":true,"updateAvailable":true,"version":"0.1.0"})"},
        StatusCase{"newer", "0.2.0",
                   R"({"id":"vessmark-client","installed":true,"installedVersion":"0.2.0","supported":true,"updateAvailable":true,"version":"0.1.0"})"},
        StatusCase{"empty", "",
                   R"({"id":"vessmark-client","installed":true,"installedVersion":"","supported":true,"updateAvailable":true,"version":"0.1.0"})"}),
    [](const auto& info) { return info.param.name; });

TEST(LauncherPaths, FoldersBelowTheTwoBaseFolders) {
  // The first base holds the settings and the installed record; the second holds the default game
  // folder.
  auto paths = launcher_paths("/c/app", "/l/app");
  EXPECT_EQ(paths.settings_path, fs::path("/c/app/launchers/minecraft.json"));
  EXPECT_EQ(paths.installed_path, fs::path("/c/app/launchers/installed.json"));
  EXPECT_EQ(paths.default_game_dir, fs::path("/l/app/launchers/vessmark-client/vessmark-minecraft"));
}

class LauncherStateStart : public LauncherApp {};

TEST_F(LauncherStateStart, FirstStartUsesDefaultsAndWritesNothing) {
  start();
  EXPECT_EQ(state().installed_version(), std::nullopt);
  Settings settings = state().settings();
  // With no files present, the settings are the defaults for the fixture's default game folder.
  EXPECT_EQ(settings, default_settings(default_game_dir().string()));
  EXPECT_EQ(settings.clientId, DEFAULT_CLIENT_ID);
  EXPECT_FALSE(state().session().has_value());
  // No operation holds the gate at startup.
  EXPECT_FALSE(state().operation_gate().held());
  stop();
  // Stopping writes nothing either: neither the config nor the data folder under the fixture's
  // home exists afterwards.
  EXPECT_FALSE(fs::exists(home_.path() / "config"));
  EXPECT_FALSE(fs::exists(home_.path() / "data"));
}

TEST_F(LauncherStateStart, ReadsBothFilesAndLeavesThemAsTheyWere) {
  put_installed(R"({"vessmark-client": "0.0.1"})");
  // Leaves out javaPath, which is allowed, but puts maxMemoryMb above the 65536 limit.
  const std::string settings_text = "{\"gameDir\": \"" + default_game_dir().string() +
                                    "\", \"selectedVersion\": \"1.20.1\", \"minMemoryMb\": 2048, \"maxMemoryMb\": 100000,"
                                    " \"width\": 1280, \"height\": 720, \"fullscreen\": false, \"clientId\": \"\"}";
  write_text(launcher_dir() / "minecraft.json", settings_text);
  start();
  EXPECT_EQ(state().installed_version(), "0.0.1");
  // Refused by validation (memory above 65536): the defaults, in memory only.
  EXPECT_EQ(state().settings(), default_settings(default_game_dir().string()));
  // The refused file is left exactly as written.
  EXPECT_EQ(read_text(launcher_dir() / "minecraft.json"), settings_text);
  // The status is taken from the live state; 0.0.1 differs from the current version, so an update
  // is offered.
  EXPECT_EQ(json::to_compact(client_component_status(state())).value(),
            R"({"id":"vessmark-client","installed":true,"installedVersion":"0.0.1","supported":true,"updateAvailable":true,"version":"0.1.0"})");
}

}  // namespace
}  // namespace vessmark::launcher
