/*
 * Tests the settings rules: `validate_settings` and `validate_version_id` against tables of
 * accepted and refused values, `decode_settings` on object and array JSON, and the save and load
 * round trip through the settings file and `write_json_atomic`. The validation tests start from
 * default settings built for the rules under test, so only the field a case changes can fail. The
 * file tests run in a `TempFolder`. They check both what `load_settings` returns and that the file
 * on disk is left alone or written as expected, including the temporary sibling that saving passes
 * through.
 */
#include "launcher/mod/settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "launcher/mod/json_files.h"
#include "support/temp_folder.h"

namespace vessmark::launcher {
namespace {

using vessmark::testing::read_text;
using vessmark::testing::TempFolder;
using vessmark::testing::write_text;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Defaults whose game folder is absolute under the Windows rules, and below it the POSIX one. Both
// pass every rule (see SettingsDefaults), so a case can change one field and know that field alone
// decides.
Settings windows_settings() { return default_settings("C:\\Users\\ana\\AppData\\Local\\app\\vessmark-minecraft"); }
Settings posix_settings() { return default_settings("/home/ana/.local/share/app/launchers/vessmark-client/vessmark-minecraft"); }

// One game-folder case: `name` becomes the test suffix, `dir` goes into `gameDir`, and `ok` says
// whether `validate_settings` must accept it under `rules`.
struct GameDirCase {
  const char* name;
  PathRules rules;
  std::string dir;
  bool ok;
};

class GameDirRule : public ::testing::TestWithParam<GameDirCase> {};

TEST_P(GameDirRule, AcceptsOnlyAbsoluteFoldersNamedVessmarkMinecraft) {
  const auto& c = GetParam();
  // Taking the defaults of the same rules keeps the other paths valid, so only `gameDir` can
  // decide the outcome.
  Settings s = c.rules == PathRules::windows ? windows_settings() : posix_settings();
  s.gameDir = c.dir;
  auto r = validate_settings(s, c.rules);
  EXPECT_EQ(r.ok(), c.ok);
  // A refused folder must give exactly the settings-invalid error, code and message, and not the
  // error of a later rule.
  if (!r.ok()) { EXPECT_EQ(r.error(), launcher_error_new(kSettingsInvalidCode, kSettingsInvalidMessage)); }
}

// The table pins the rule. Accepted: an absolute path whose last component is exactly the
// lowercase folder name, with a trailing separator or a final "." ignored, and with forward
// slashes allowed under Windows. Refused: relative, drive-relative, network, device, root-only and
// empty paths, any "..", even inside a name, and an embedded NUL. Under POSIX a backslash is an
// ordinary character, so the last component there is the whole backslashed text.
INSTANTIATE_TEST_SUITE_P(
    Settings, GameDirRule,
    ::testing::Values(
        GameDirCase{"win_plain", PathRules::windows, "C:\\Games\\vessmark-minecraft", true},
        GameDirCase{"win_trailing_backslash", PathRules::windows, "C:\\Games\\vessmark-minecraft\\", true},
        GameDirCase{"win_trailing_dot", PathRules::windows, "C:\\Games\\vessmark-minecraft\\.", true},
        GameDirCase{"win_forward_slashes", PathRules::windows, "D:/x/vessmark-minecraft", true},
        GameDirCase{"win_other_case", PathRules::windows, "C:\\Games\\Vessmark-Minecraft", false},
        GameDirCase{"win_other_name", PathRules::windows, "C:\\Games\\minecraft", false},
        GameDirCase{"win_relative", PathRules::windows, "Games\\vessmark-minecraft", false},
        GameDirCase{"win_drive_relative", PathRules::windows, "C:vessmark-minecraft", false},
        GameDirCase{"win_network", PathRules::windows, "\\\\server\\share\\vessmark-minecraft", false},
        GameDirCase{"win_network_forward", PathRules::windows, "//server/share/vessmark-minecraft", false},
        GameDirCase{"win_device", PathRules::windows, "\\\\?\\C:\\vessmark-minecraft", false},
        GameDirCase{"win_dotdot_in_name", PathRules::windows, "C:\\a..b\\vessmark-minecraft", false},
        GameDirCase{"win_dotdot_component", PathRules::windows, "C:\\a\\..\\vessmark-minecraft", false},
        GameDirCase{"win_drive_only", PathRules::windows, "C:\\", false},
        GameDirCase{"win_empty", PathRules::windows, "", false},
        GameDirCase{"posix_plain", PathRules::posix, "/data/vessmark-minecraft", true},
        GameDirCase{"posix_trailing_slash", PathRules::posix, "/data/vessmark-minecraft/", true},
        GameDirCase{"posix_relative", PathRules::posix, "data/vessmark-minecraft", false},
        GameDirCase{"posix_other_case", PathRules::posix, "/data/VESSMARK-MINECRAFT", false},
        GameDirCase{"posix_dotdot", PathRules::posix, "/data/x..y/vessmark-minecraft", false},
        GameDirCase{"posix_backslash_is_a_name", PathRules::posix, "/data\\vessmark-minecraft", false},
        GameDirCase{"posix_root", PathRules::posix, "/", false},
        // The system would take the folder only up to the NUL.
        GameDirCase{"posix_nul", PathRules::posix, "/g/x\0/vessmark-minecraft"s, false},
        GameDirCase{"win_nul", PathRules::windows, "C:\\g\\x\0\\vessmark-minecraft"s, false}),
    [](const auto& info) { return info.param.name; });

// One case of the memory and resolution bounds, written into a copy of the POSIX defaults.
struct NumberCase {
  const char* name;
  std::uint32_t min, max, width, height;
  bool ok;
};

class NumberRules : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberRules, MemoryAndResolutionBoundsIncluded) {
  const auto& c = GetParam();
  Settings s = posix_settings();
  // All four numbers are set on every case, so the defaults case checks that the default values
  // pass as well.
  s.minMemoryMb = c.min;
  s.maxMemoryMb = c.max;
  s.width = c.width;
  s.height = c.height;
  auto r = validate_settings(s, PathRules::posix);
  EXPECT_EQ(r.ok(), c.ok);
  // Only the code is compared here. The exact message is checked in GameDirRule.
  if (!r.ok()) { EXPECT_EQ(r.error().code, "SETTINGS_INVALID"); }
}

// Every bound is inclusive. The minimum memory starts at 512 (511 is refused). The maximum may
// equal the minimum but not fall below it, and tops out at 65536. Width runs from 640 to 7680 and
// height from 480 to 4320, each refused one past either end.
INSTANTIATE_TEST_SUITE_P(Settings, NumberRules,
                         ::testing::Values(NumberCase{"defaults", 1024, 4096, 1280, 720, true},
                                         NumberCase{"min_511", 511, 4096, 1280, 720, false},
                                         NumberCase{"min_512", 512, 4096, 1280, 720, true},
                                         NumberCase{"max_equals_min", 2048, 2048, 1280, 720, true},
                                         NumberCase{"max_below_min", 2048, 2047, 1280, 720, false},
                                         NumberCase{"max_65536", 1024, 65536, 1280, 720, true},
                                         NumberCase{"max_65537", 1024, 65537, 1280, 720, false},
                                         NumberCase{"width_639", 1024, 4096, 639, 720, false},
                                         NumberCase{"width_640", 1024, 4096, 640, 720, true},
                                         NumberCase{"width_7680", 1024, 4096, 7680, 720, true},
                                         NumberCase{"width_7681", 1024, 4096, 7681, 720, false},
                                         NumberCase{"height_479", 1024, 4096, 1280, 479, false},
                                         NumberCase{"height_480", 1024, 4096, 1280, 480, true},
                                         NumberCase{"height_4320", 1024, 4096, 1280, 4320, true},
                                         NumberCase{"height_4321", 1024, 4096, 1280, 4321, false}),
                         [](const auto& info) { return info.param.name; });

// The table that the settings page's form takes its limits from is the one
// that the desktop checks: each bound is accepted and the number past it is not.
TEST(SettingsLimits, EachBoundOfTheSharedTableIsTheOneChecked) {
  // Reads the bounds from the shared table rather than repeating them, so a change to the table is
  // tested where it is checked.
  const SettingsLimits& limit = kSettingsLimits;
  // `field` points at the Settings member under test. `past` is the step, -1 below a lower bound
  // or +1 above an upper one, that must take the value out of range.
  struct Case { const char* name; std::uint32_t Settings::*field; std::uint32_t bound; int past; };
  const Case cases[] = {
      {"minMemoryMb min", &Settings::minMemoryMb, limit.min_memory_mb_min, -1},
      {"maxMemoryMb max", &Settings::maxMemoryMb, limit.max_memory_mb_max, +1},
      {"width min", &Settings::width, limit.width_min, -1},
      {"width max", &Settings::width, limit.width_max, +1},
      {"height min", &Settings::height, limit.height_min, -1},
      {"height max", &Settings::height, limit.height_max, +1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = posix_settings();
    // Memory first gets its widest legal pair. Moving either memory bound then never also breaks
    // the rule that the minimum is not above the maximum, so only the bound itself is tested.
    s.minMemoryMb = limit.min_memory_mb_min;
    s.maxMemoryMb = limit.max_memory_mb_max;
    // Assigns through the member pointer. For example, width = width_min must pass and width_min -
    // 1 must fail.
    s.*c.field = c.bound;
    EXPECT_TRUE(validate_settings(s, PathRules::posix).ok());
    s.*c.field = c.bound + c.past;
    EXPECT_FALSE(validate_settings(s, PathRules::posix).ok());
  }
}

// One client-id case: the text placed in `clientId` and whether the POSIX defaults with it still
// validate.
struct ClientIdCase {
  const char* name;
  std::string id;
  bool ok;
};

class ClientIdRule : public ::testing::TestWithParam<ClientIdCase> {};

TEST_P(ClientIdRule, HexDigitsAndHyphensUpTo64Bytes) {
  Settings s = posix_settings();
  s.clientId = GetParam().id;
  EXPECT_EQ(validate_settings(s, PathRules::posix).ok(), GetParam().ok);
}

// Up to 64 characters pass and 65 are refused. Empty passes, as does the default id with its
// hyphens. A blank or a letter outside the hex range, such as g, is refused.
INSTANTIATE_TEST_SUITE_P(Settings, ClientIdRule,
                         ::testing::Values(ClientIdCase{"hex_64", std::string(64, 'a'), true},
                                         ClientIdCase{"hex_65", std::string(65, 'F'), false},
                                         ClientIdCase{"empty", "", true},
                                         ClientIdCase{"guid", std::string(DEFAULT_CLIENT_ID), true},
                                         ClientIdCase{"with_blank", "abc def", false},
                                         ClientIdCase{"letter_g", "abcg", false}),
                         [](const auto& info) { return info.param.name; });

class JavaPathRule : public ::testing::Test {
 protected:
  // A fresh temporary folder for each test, holding the files that the Java existence check looks
  // at.
  TempFolder dir_;
};

TEST_F(JavaPathRule, NamesAnExistingFileCalledJava) {
  // Sets up the existence check: lowercase and uppercase `java` files, a Windows-style executable,
  // a file with another name, and two folders whose names look like Java but are not files.
  write_text(dir_ / "bin/JAVA", "");
  write_text(dir_ / "bin/java", "");
  write_text(dir_ / "win/JAVA.EXE", "");
  write_text(dir_ / "plain/javaw", "");
  fs::create_directories(dir_ / "folder/java");
  fs::create_directories(dir_ / "folder/java.exe");
  struct Case {
    PathRules rules;
    fs::path path;
    bool ok;
  } cases[] = {
      {PathRules::posix, dir_ / "bin/java", true},
      {PathRules::posix, dir_ / "bin/JAVA", true},
      {PathRules::posix, dir_ / "missing/java", false},
      {PathRules::posix, dir_ / "folder/java", false},
      {PathRules::posix, dir_ / "plain/javaw", false},
      {PathRules::posix, "bin/java", false},
      // Two separators at the start name a network or device path, even where
      // the system reads them as one.
      {PathRules::posix, "/" + (dir_ / "bin/java").string(), false},
      // Checked as the existing bin/java, used as the whole text.
      {PathRules::posix, (dir_ / "bin/java").string() + "\0/x/java"s, false},
      // The Windows rules on this machine: absolute POSIX text is not absolute there.
      {PathRules::windows, dir_ / "win/JAVA.EXE", false},
  };
  for (const auto& c : cases) {
    Settings s = c.rules == PathRules::windows ? windows_settings() : posix_settings();
    // The path goes in as text, so the embedded NUL case keeps its full length.
    s.javaPath = c.path.string();
    auto r = validate_settings(s, c.rules);
    EXPECT_EQ(r.ok(), c.ok) << c.path;
    // Every refusal must be the Java-specific error, so a Java problem is never reported as a
    // settings problem.
    if (!r.ok()) { EXPECT_EQ(r.error(), launcher_error_new(kJavaInvalidCode, kJavaInvalidMessage)) << c.path; }
  }
}

// A network or device path under the Windows rules, whatever its separators,
// is refused even where a file of that name exists (here: a file of the
// working folder whose name holds the backslashes).
TEST_F(JavaPathRule, NetworkAndDevicePathsAreRefusedUnderTheWindowsRules) {
  // Two backslashes, a device prefix, and a mixed backslash and slash each open a network or
  // device path under the Windows rules.
  const char* paths[] = {"\\\\server\\share\\java.exe", "\\\\?\\C:\\jdk\\java.exe", "\\/server\\share\\java.exe"};
  const fs::path before = fs::current_path();
  // The working folder moves to the temporary folder. On POSIX these backslashed texts are plain
  // relative file names, so the files written below are what a lookup of the same text finds.
  fs::current_path(dir_.path());
  // The file that the local path at the end names when it is read relative to the working folder.
  write_text(dir_ / "C:\\jdk\\java.exe", "");
  for (const char* path : paths) {
    // A file of exactly this name exists, so only the network or device form can cause the
    // refusal.
    write_text(dir_ / path, "");
    Settings s = windows_settings();
    s.javaPath = path;
    EXPECT_EQ(validate_settings(s, PathRules::windows).error(), launcher_error_new(kJavaInvalidCode, kJavaInvalidMessage))
        << path;
  }
  // The same file named by a local absolute path is taken.
  Settings local = windows_settings();
  local.javaPath = "C:\\jdk\\java.exe";
  // The same existing file reached through a drive-letter path is accepted, which shows the
  // refusals came from the path form.
  EXPECT_TRUE(validate_settings(local, PathRules::windows).ok());
  // Restores the working folder for the tests that follow. The checks above do not abort, so this
  // line always runs.
  fs::current_path(before);
}

TEST_F(JavaPathRule, GameFolderRuleComesFirst) {
  // Breaks three rules at once and repairs them one at a time. This shows the order in which
  // `validate_settings` reports them: game folder, then Java path, then the selected version id.
  Settings s = posix_settings();
  s.gameDir = "relative/vessmark-minecraft";
  s.javaPath = "/nowhere/java";
  s.selectedVersion = "..";
  EXPECT_EQ(validate_settings(s, PathRules::posix).error().code, "SETTINGS_INVALID");
  s.gameDir = posix_settings().gameDir;
  EXPECT_EQ(validate_settings(s, PathRules::posix).error().code, "JAVA_INVALID");
  // An unset Java path is allowed, so clearing it leaves the version ".." as the only fault.
  s.javaPath.reset();
  EXPECT_EQ(validate_settings(s, PathRules::posix).error().code, "INVALID_ID");
}

struct VersionCase {
  const char* name;
  std::string id;
  bool ok;
};

class VersionIdRule : public ::testing::TestWithParam<VersionCase> {};

// Calls the version-id check on its own, not through the settings.
TEST_P(VersionIdRule, AsciiNamesWithoutDotDot) {
  auto r = validate_version_id(GetParam().id);
  EXPECT_EQ(r.ok(), GetParam().ok);
  // Every refusal is the same INVALID_ID error with its fixed message.
  if (!r.ok()) { EXPECT_EQ(r.error(), launcher_error_new("INVALID_ID", "Identificador no válido.")); }
}

// Ids run from 1 to 100 bytes. A final dot, any "..", blanks, slashes and non-ASCII bytes are
// refused. A leading dot, and names made only of hyphens or underscores, pass.
INSTANTIATE_TEST_SUITE_P(Settings, VersionIdRule,
                         ::testing::Values(VersionCase{"release", "1.20.1", true},
                                         VersionCase{"bytes_100", std::string(100, 'a'), true},
                                         VersionCase{"bytes_101", std::string(101, 'a'), false},
                                         VersionCase{"empty", "", false},
                                         VersionCase{"final_dot", "1.20.", false},
                                         VersionCase{"dotdot", "1..2", false},
                                         VersionCase{"only_dotdot", "..", false},
                                         VersionCase{"leading_dot", ".hidden", true},
                                         VersionCase{"only_hyphens", "---", true},
                                         VersionCase{"only_underscores", "__", true},
                                         VersionCase{"blank", "1 20", false},
                                         VersionCase{"slash", "a/b", false},
                                         VersionCase{"non_ascii", "versión", false}),
                         [](const auto& info) { return info.param.name; });

// ---- decoding

struct DecodeCase {
  const char* name;
  const char* text;
  // Exact error message expected from `decode_settings`, or nullptr when the text must decode.
  const char* error;  // nullptr: decodes
};

class SettingsDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecoding, IsStrict) {
  const auto& c = GetParam();
  // Every text here is well-formed JSON. Only `decode_settings` is under test, so a parse failure
  // stops the case instead of counting as a decoding error.
  auto value = json::parse<OrderedJson>(c.text);
  ASSERT_TRUE(value.ok()) << value.error().message();
  auto r = decode_settings(*value);
  if (c.error == nullptr) {
    EXPECT_TRUE(r.ok()) << r.error().message();
  } else {
    ASSERT_FALSE(r.ok());
    // The message must match character for character, so any change to the decoder's wording
    // breaks these cases.
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// Builds a complete object of all nine fields by literal concatenation. `extra` is pasted before
// the closing brace, so it must be empty or a string literal that begins with a comma.
#define FULL_OBJECT(extra)                                                                        \
  "{\"gameDir\":\"/g/vessmark-minecraft\",\"javaPath\":null,\"selectedVersion\":\"\","            \
  "\"minMemoryMb\":1024,\"maxMemoryMb\":4096,\"width\":1280,\"height\":720,\"fullscreen\":false," \
  "\"clientId\":\"\"" extra "}"

// Decoding is strict. Unknown keys, a missing width, any number with a fraction or a decimal point
// (even 1280.0) and negative numbers are refused; only javaPath may be left out. The array form
// takes the nine fields in declared order. With eight elements, 1024 lands in the selectedVersion
// slot and is refused as not a string. Other lengths are refused by count.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsDecoding,
    ::testing::Values(
        DecodeCase{"object", FULL_OBJECT(""), nullptr},
        DecodeCase{"unknown_key", FULL_OBJECT(",\"theme\":1"),
                   "unknown field `theme`, expected one of `gameDir`, `javaPath`, `selectedVersion`, "
                   "`minMemoryMb`, `maxMemoryMb`, `width`, `height`, `fullscreen`, `clientId`"},
        DecodeCase{"without_java_path",
                   R"({"gameDir":"/g/vessmark-minecraft","selectedVersion":"","minMemoryMb":1024,"maxMemoryMb":4096,"width":1280,"height":720,"fullscreen":false,"clientId":""})",
                   nullptr},
        DecodeCase{"without_width",
                   R"({"gameDir":"/g/vessmark-minecraft","javaPath":null,"selectedVersion":"","minMemoryMb":1024,"maxMemoryMb":4096,"height":720,"fullscreen":false,"clientId":""})",
                   "missing field `width`"},
        DecodeCase{"fraction_width",
                   R"({"gameDir":"/g/vessmark-minecraft","javaPath":null,"selectedVersion":"","minMemoryMb":1024,"maxMemoryMb":4096,"width":1280.5,"height":720,"fullscreen":false,"clientId":""})",
                   "invalid type: floating point `1280.5`, expected u32"},
        DecodeCase{"decimal_point_width",
                   R"({"gameDir":"/g/vessmark-minecraft","javaPath":null,"selectedVersion":"","minMemoryMb":1024,"maxMemoryMb":4096,"width":1280.0,"height":720,"fullscreen":false,"clientId":""})",
                   "invalid type: floating point `1280.0`, expected u32"},
        DecodeCase{"negative_memory",
                   R"({"gameDir":"/g/vessmark-minecraft","javaPath":null,"selectedVersion":"","minMemoryMb":-1,"maxMemoryMb":4096,"width":1280,"height":720,"fullscreen":false,"clientId":""})",
                   "invalid value: integer `-1`, expected u32"},
        DecodeCase{"array", R"(["/g/vessmark-minecraft",null,"",1024,4096,1280,720,false,""])", nullptr},
        DecodeCase{"array_eight", R"(["/g/vessmark-minecraft","",1024,4096,1280,720,false,""])",
                   "invalid type: integer `1024`, expected a string"},
        DecodeCase{"array_short", R"(["/g/vessmark-minecraft"])",
                   "invalid length 1, expected struct Settings with 9 elements"},
        DecodeCase{"array_ten", R"(["/g/vessmark-minecraft",null,"",1024,4096,1280,720,false,"",1])",
                   "invalid length 10, expected fewer elements in array"},
        DecodeCase{"string", R"("settings")", "invalid type: string \"settings\", expected struct Settings"}),
    [](const auto& info) { return info.param.name; });

// The reply form lists keys in ascending order and writes an unset javaPath as null, unlike the
// file form, which keeps the declared field order.
TEST(SettingsReplyForm, KeysInAscendingOrderJavaPathNull) {
  Settings s = default_settings("/g/vessmark-minecraft");
  EXPECT_EQ(json::to_compact(settings_to_json(s)).value(),
            R"({"clientId":"5f8c2e1a-3b7d-4c9e-a6f0-1d2b3c4e5f60","fullscreen":false,"gameDir":"/g/vessmark-minecraft",)"
            R"("height":720,"javaPath":null,"maxMemoryMb":4096,"minMemoryMb":1024,"selectedVersion":"","width":1280})");
}

TEST(SettingsDefaults, PassEveryRule) {
  EXPECT_TRUE(validate_settings(posix_settings(), PathRules::posix).ok());
  EXPECT_TRUE(validate_settings(windows_settings(), PathRules::windows).ok());
  // The default client id is 36 characters long.
  EXPECT_EQ(DEFAULT_CLIENT_ID.size(), 36u);
}

// ---- the file

class SettingsFile : public ::testing::Test {
 protected:
  // The settings file lives in a launchers subfolder that does not exist until something is saved.
  fs::path file() const { return dir_ / "launchers/minecraft.json"; }
  // The fallback settings, with a game folder inside the temporary folder, so the folder rule can
  // pass.
  Settings defaults() const { return default_settings((dir_ / "data/vessmark-minecraft").string()); }
  // Loads under the POSIX rules. Any refused file must give back exactly `defaults()`.
  Settings load() const { return load_settings(file(), defaults(), PathRules::posix); }
  // Pretty file text of the defaults with `maxMemoryMb` 8192. That value differs from the default,
  // so a loaded file can be told apart from the fallback.
  std::string valid_text(const std::string& client_id = "abc") const {
    Settings s = defaults();
    s.maxMemoryMb = 8192;
    s.clientId = client_id;
    return json::to_pretty(settings_file_json(s)).value();
  }
  TempFolder dir_;
};

TEST_F(SettingsFile, SavedFileHasFieldOrderTwoSpacesAndNoFinalLineBreak) {
  Settings s = defaults();
  s.javaPath.reset();
  s.selectedVersion = "1.20.1";
  // The expected text below fixes the file format: declared field order, two-space indentation,
  // and no line break after the closing brace.
  ASSERT_TRUE(save_settings(file(), s).ok());
  std::string expected = "{\n  \"gameDir\": \"" + s.gameDir +
                         "\",\n  \"javaPath\": null,\n  \"selectedVersion\": \"1.20.1\",\n"
                         "  \"minMemoryMb\": 1024,\n  \"maxMemoryMb\": 4096,\n  \"width\": 1280,\n"
                         "  \"height\": 720,\n  \"fullscreen\": false,\n  \"clientId\": \"" +
                         std::string(DEFAULT_CLIENT_ID) + "\"\n}";
  EXPECT_EQ(read_text(file()), expected);
  // Saving goes through a sibling `minecraft.tmp`, which must be gone once the save succeeds.
  EXPECT_FALSE(fs::exists(dir_ / "launchers/minecraft.tmp"));
  // Loading what was saved gives back equal settings, so the file form round-trips.
  EXPECT_EQ(load(), s);
}

TEST_F(SettingsFile, ProblemsGiveTheDefaultsAndLeaveTheFile) {
  const std::string valid = valid_text();
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"invalid_max_memory", std::string(valid).replace(valid.find("8192"), 4, "100000")},
      {"bom", "\xEF\xBB\xBF" + valid},
      {"trailing_text", valid + " x"},
      {"repeated_key", "{\"width\": 1280," + valid.substr(1)},
      {"not_json", "{"},
      {"padded_to_16384", valid + std::string(16384 - valid.size(), ' ')},
  };
  for (const auto& c : cases) {
    write_text(file(), c.text);
    // Each problem gives the defaults, and the file is left byte for byte as written.
    EXPECT_EQ(load(), defaults()) << c.name;
    EXPECT_EQ(read_text(file()), c.text) << c.name;
  }
}

TEST_F(SettingsFile, UsedWhenShorterThanTheLimitWithWhiteSpaceAround) {
  const std::string valid = valid_text();
  // 4 bytes of leading white space, plus the text, plus 16383 - size - 4 newlines, come to exactly
  // 16383 bytes, one under the 16384 refused above. White space on both sides is accepted.
  write_text(file(), " \t\r\n" + valid + std::string(16383 - valid.size() - 4, '\n'));
  EXPECT_EQ(load().maxMemoryMb, 8192u);
}

// A missing file gives the defaults and creates nothing, not even the launchers folder.
TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load(), defaults());
  EXPECT_FALSE(fs::exists(dir_ / "launchers"));
}

TEST_F(SettingsFile, ArrayFormIsUsed) {
  // Nine elements in declared order: game folder, null Java path, version, minimum and maximum
  // memory, width, height, fullscreen and client id. Every value is within the rules.
  write_text(file(), "[\"" + defaults().gameDir + "\", null, \"1.20\", 600, 700, 800, 600, true, \"ab\"]");
  Settings s = load();
  EXPECT_EQ(s.selectedVersion, "1.20");
  EXPECT_EQ(s.minMemoryMb, 600u);
  EXPECT_TRUE(s.fullscreen);
  EXPECT_EQ(s.clientId, "ab");
}

TEST_F(SettingsFile, EmptyClientIdBecomesTheDefaultInMemoryOnly) {
  // An empty client id is taken from the file and replaced by the default only in the loaded
  // settings. The file keeps its empty value.
  const std::string text = valid_text("");
  write_text(file(), text);
  Settings s = load();
  EXPECT_EQ(s.clientId, DEFAULT_CLIENT_ID);
  EXPECT_EQ(s.maxMemoryMb, 8192u);
  EXPECT_EQ(read_text(file()), text);
}

TEST_F(SettingsFile, JavaThatIsNoLongerTakenDropsOnlyTheJavaPath) {
  write_text(dir_ / "jdk/bin/java", "");
  Settings s = defaults();
  s.javaPath = (dir_ / "jdk/bin/java").string();
  s.clientId = "beef";
  s.width = 1920;
  s.maxMemoryMb = 8192;
  // A Java file that exists and non-default values elsewhere, so a full load can be told apart
  // from a fallback.
  ASSERT_TRUE(save_settings(file(), s).ok());
  EXPECT_EQ(load(), s);
  Settings without_java = s;
  without_java.javaPath.reset();

  // Once the Java file is gone, only javaPath is dropped and every other field still loads. The
  // file on disk keeps naming the removed path.
  fs::remove(dir_ / "jdk/bin/java");
  EXPECT_EQ(load(), without_java);
  EXPECT_NE(read_text(file()).find("jdk/bin/java"), std::string::npos) << "the file is rewritten";

  // A path the rules no longer take goes the same way.
  write_text(dir_ / "jdk/bin/java", "");
  // Prefixing a separator gives a path that starts with two separators, which the rules refuse
  // even though the file exists again.
  s.javaPath = "/" + *s.javaPath;
  // Written with `write_json_atomic` in file form directly, so the refused path reaches the file
  // as it is.
  ASSERT_TRUE(write_json_atomic(file(), settings_file_json(s)).ok());
  EXPECT_EQ(load(), without_java);

  // Another broken rule still gives the defaults.
  s.javaPath = (dir_ / "gone/java").string();
  s.selectedVersion = "..";
  ASSERT_TRUE(write_json_atomic(file(), settings_file_json(s)).ok());
  EXPECT_EQ(load(), defaults());
}

// A hand-edited file with a NUL (written as \u0000) in a path: the game folder
// gives the defaults, the Java path is dropped like one that went away.
TEST_F(SettingsFile, PathsHoldingANulAreNotTaken) {
  write_text(dir_ / "jdk/bin/java", "");
  Settings s = defaults();
  s.javaPath = (dir_ / "jdk/bin/java").string();
  s.width = 1920;
  const std::string valid = json::to_pretty(settings_file_json(s)).value();
  // Returns the valid text with the first occurrence of `from` replaced.
  auto with_text = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    return text.replace(text.find(from), from.size(), to);
  };
  write_text(file(), with_text("/data/vessmark-minecraft", "/data/x\\u0000/vessmark-minecraft"));
  EXPECT_EQ(load(), defaults());

  // The Java path still begins with the existing file's path, yet holds a NUL, so only that path
  // is dropped.
  write_text(file(), with_text("jdk/bin/java", "jdk/bin/java\\u0000/x/java"));
  Settings without_java = s;
  without_java.javaPath.reset();
  EXPECT_EQ(load(), without_java);
}

TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
  Settings s = defaults();
  ASSERT_TRUE(save_settings(file(), s).ok());
  const std::string before = read_text(file());
  // A folder where the temporary sibling would go makes the write fail.
  fs::create_directories(dir_ / "launchers/minecraft.tmp");
  // A changed field, so a save that got through would be visible in the file.
  s.width = 1920;
  auto r = save_settings(file(), s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO");
  // `rfind` with position 0 tests that the message begins with the input/output prefix.
  EXPECT_EQ(r.error().message.rfind("Error de entrada/salida: ", 0), 0u) << r.error().message;
  // The earlier file survives the failed save unchanged.
  EXPECT_EQ(read_text(file()), before);
}

TEST_F(SettingsFile, ParentThatIsAFileIsAnIoError) {
  // A regular file sits where the parent folder of the settings file would have to be created.
  write_text(dir_ / "blocker", "x");
  auto r = save_settings(dir_ / "blocker/minecraft.json", defaults());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO");
}

// ---- write_json_atomic

class JsonFileWrite : public ::testing::Test {
 protected:
  TempFolder dir_;
};

TEST_F(JsonFileWrite, CreatesTheFolderReplacesWholeAndLeavesNoTemporary) {
  fs::path target = dir_ / "launchers/installed.json";
  // The first write creates the launchers folder. Its content has a second key, so a partial
  // replace would leave that key behind.
  ASSERT_TRUE(write_json_atomic(target, Json{{"vessmark-client", "0.1.0"}, {"zz", Json::array({1, 2})}}).ok());
  ASSERT_TRUE(write_json_atomic(target, Json{{"vessmark-client", nullptr}}).ok());
  // The second write replaced the whole file: only its one key remains, with two-space indentation
  // and no final line break.
  EXPECT_EQ(read_text(target), "{\n  \"vessmark-client\": null\n}");
  // No temporary sibling is left behind after a successful write.
  EXPECT_FALSE(fs::exists(dir_ / "launchers/installed.tmp"));
}

// Runs `body` with the working folder at `dir`, then goes back.
void in_folder(const fs::path& dir, const std::function<void()>& body) {
  // The previous folder is read before the change, so the function can restore it once `body`
  // returns.
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(before);
}

TEST_F(JsonFileWrite, PathWithoutAParentFolderIsInternalAndWritesNothing) {
  const LauncherError invalid = launcher_error_new("INTERNAL", "Ruta inválida");
  in_folder(dir_.path(), [&] {
    // A root, an empty path and a bare file name give no parent folder to write into, so each is
    // refused as INTERNAL.
    for (const char* path : {"/", "", "installed.json"}) {
      EXPECT_EQ(write_json_atomic(fs::path(path), Json::object()).error(), invalid) << path;
    }
    // `save_settings` passes on the same error for a bare file name.
    EXPECT_EQ(save_settings("minecraft.json", default_settings("/g/vessmark-minecraft")).error(), invalid);
  });
  // Nothing at all was written into the working folder.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(JsonFileWrite, FailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  fs::path target = dir_ / "installed.json";
  fs::create_directories(target / "inner");  // a non-empty folder cannot be replaced by a file
  auto r = write_json_atomic(target, Json::object());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "IO");
  // The temporary file written before the failed rename is removed.
  EXPECT_FALSE(fs::exists(dir_ / "installed.tmp"));
  // The folder that blocked the rename is left with its content.
  EXPECT_TRUE(fs::is_directory(target / "inner"));
}

TEST_F(JsonFileWrite, TextThatIsNotUtf8IsAJsonError) {
  // The string holds a byte that is not valid UTF-8, so serializing fails.
  auto r = write_json_atomic(dir_ / "x.json", Json{{"k", std::string("\xff")}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "JSON");
  // The error carries the JSON code and begins with its fixed message prefix.
  EXPECT_EQ(r.error().message.rfind("Respuesta ilegible del motor: ", 0), 0u);
}

}  // namespace
}  // namespace vessmark::launcher
