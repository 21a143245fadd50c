/*
 * Tests the interface preferences record end to end: read_ui_state_file turning a file's bytes
 * into preferences or the defaults, UiState saving through a folder resolver with a temporary file
 * and a rename, decode_preferences and validate_preferences as two separate steps, and section_url
 * building locale-prefixed page addresses. Each UiStateFolder test gets its own temporary root,
 * and its config/app folder exists only once write or a save makes it, so the missing-folder and
 * missing-file cases come for free. The tables trace each row with SCOPED_TRACE, so a failure
 * names the row that broke.
 */
#include "ui/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/files.h"
#include "support/temp_folder.h"

namespace vessmark::ui {
namespace {

namespace fs = std::filesystem;

// The defaults in compact form, fields in declaration order and all twelve sections listed; a
// default save is expected to write exactly these bytes, so a change to field order or to the
// section list breaks SaveWritesCompactRecordAndCreatesFolder.
constexpr std::string_view kDefaultText =
    R"({"locale":"es","theme":"dark","sidebarExpanded":false,"restoreLastRoute":true,"lastSection":"/",)"
    R"("sections":["/","/recursos","/servidores","/social","/social/foros","/social/grupos",)"
    R"("/social/mensajes","/hosting","/freelance","/tienda","/launchers","/launchers/vessmark-client"]})";

url::Url site() { return url::parse("https://thevessmark.com/").value(); }

// A fresh configuration folder per test.
class UiStateFolder : public ::testing::Test {
 protected:
  // Makes the folder first, because the fixture's folder does not exist when a test starts.
  void write(std::string_view bytes) {
    fs::create_directories(folder);
    ASSERT_TRUE(write_file(folder / "ui-state.json", bytes).ok());
  }
  std::string file_text(std::string_view name) {
    auto text = read_file(folder / name);
    return text.ok() ? *text : std::string("<none>");
  }
  // Resolves to the fixture's folder on every call; the test of a failing resolver passes its own
  // lambda.
  FolderResolver resolver() {
    return [this]() -> Result<fs::path> { return folder; };
  }

  // The root goes with all it holds at the end of the test; folder sits two levels below it, so
  // the first save must create both levels.
  vessmark::testing::TempFolder root{"vessmark-ui"};
  fs::path folder = root / "config" / "app";
};

// A valid record that differs from the defaults in locale, theme, both flags and sections, so a
// save or reload of it is easy to tell apart from the defaults.
Preferences english_light() {
  Preferences p;
  p.locale = "en";
  p.theme = "light";
  p.sidebarExpanded = true;
  p.restoreLastRoute = false;
  p.sections = {"/"};
  return p;
}

// When initialized is false the loader fell back, and the loop then expects the whole record to
// equal the defaults, not just the locale.
struct LoadCase {
  const char* name;
  std::string content;
  bool initialized;  // false: the defaults
  const char* locale;
};

// Pads with spaces, which JSON allows after the value, so only the size decides the row:
// "{"locale":"en"}" padded to 4096 bytes loads and padded to 4097 is refused.
std::string padded_to(std::string text, std::size_t size) {
  text.resize(size, ' ');
  return text;
}

// An array decodes by position (one element sets the locale; seven is one too many), and "{}"
// loads as initialized with the default values; any unknown or repeated key, bad section list,
// byte-order mark, trailing text or empty file throws away the whole file rather than keeping its
// good fields.
TEST_F(UiStateFolder, LoadTable) {
  const std::string english = R"({"locale":"en"})";
  const LoadCase cases[] = {
      {"default text", std::string(kDefaultText), true, "es"},
      {"english only", english, true, "en"},
      {"empty object", "{}", true, "es"},
      {"keys in any order with blanks", " {\"theme\" : \"light\",\n\t\"locale\":\"en\"}\r\n", true, "en"},
      {"exactly 4096 bytes", padded_to(english, 4096), true, "en"},
      {"4097 bytes", padded_to(english, 4097), false, "es"},
      {"array with one element", R"(["en"])", true, "en"},
      {"empty array", "[]", true, "es"},
      {"array of seven", R"(["en","light",true,true,"/",["/"],1])", false, "es"},
      {"unknown key", R"({"locale":"en","colour":"red"})", false, "es"},
      {"key twice", R"({"locale":"en","locale":"en"})", false, "es"},
      {"empty sections", R"({"locale":"en","sections":[]})", false, "es"},
      {"section twice", R"({"locale":"en","sections":["/social","/social"]})", false, "es"},
      {"thirteen sections", R"({"locale":"en","sections":["/","/recursos","/servidores","/social","/social/foros","/social/grupos","/social/mensajes","/hosting","/freelance","/tienda","/launchers","/launchers/vessmark-client","/"]})", false, "es"},
      {"unknown locale", R"({"locale":"fr"})", false, "es"},
      {"locale in capitals", R"({"locale":"EN"})", false, "es"},
      {"section with trailing slash", R"({"locale":"en","lastSection":"/social/"})", false, "es"},
      {"null locale", R"({"locale":null})", false, "es"},
      {"boolean as text", R"({"locale":"en","sidebarExpanded":"true"})", false, "es"},
      {"null document", "null", false, "es"},
      {"string document", R"("en")", false, "es"},
      {"byte-order mark", "\xEF\xBB\xBF" + english, false, "es"},
      {"trailing garbage", english + " x", false, "es"},
      {"not JSON", "locale=en", false, "es"},
      {"empty file", "", false, "es"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.content);
    LoadedPreferences loaded = read_ui_state_file(folder);
    EXPECT_EQ(loaded.initialized, c.initialized);
    EXPECT_EQ(loaded.preferences.locale, c.locale);
    if (!c.initialized) {
      EXPECT_EQ(loaded.preferences, default_preferences());
    }
  }
}

// No file at all counts as not initialized, with the defaults.
TEST_F(UiStateFolder, MissingFileGivesDefaults) {
  LoadedPreferences loaded = read_ui_state_file(folder);
  EXPECT_FALSE(loaded.initialized);
  EXPECT_EQ(loaded.preferences, default_preferences());
}

// The first save has to create the missing folder and leave no ui-state.tmp behind. The second
// save is read back through snapshot_json, which puts initialized and the version passed in after
// the preferences.
TEST_F(UiStateFolder, SaveWritesCompactRecordAndCreatesFolder) {
  UiState state(read_ui_state_file(folder));
  ASSERT_FALSE(fs::exists(folder));
  ASSERT_TRUE(state.save(resolver(), default_preferences()).ok());
  EXPECT_EQ(file_text("ui-state.json"), kDefaultText);
  EXPECT_FALSE(fs::exists(folder / "ui-state.tmp"));
  EXPECT_TRUE(state.snapshot().initialized);

  ASSERT_TRUE(state.save(resolver(), english_light()).ok());
  auto text = json::to_compact(snapshot_json(state.snapshot(), "0.4.4"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            R"({"preferences":{"locale":"en","theme":"light","sidebarExpanded":true,"restoreLastRoute":false,)"
            R"("lastSection":"/","sections":["/"]},"initialized":true,"version":"0.4.4"})");
  EXPECT_EQ(read_ui_state_file(folder).preferences, english_light());
}

// The reversed list is still valid, and it comes back in the same order on reload, so neither save
// nor load sorts sections.
TEST_F(UiStateFolder, SavedOrderIsKept) {
  Preferences reversed;
  reversed.sections.assign(DESKTOP_SECTIONS.rbegin(), DESKTOP_SECTIONS.rend());
  reversed.lastSection = "/tienda";
  ASSERT_TRUE(validate_preferences(reversed));
  UiState state({});
  ASSERT_TRUE(state.save(resolver(), reversed).ok());
  EXPECT_EQ(read_ui_state_file(folder).preferences.sections, reversed.sections);
}

// Putting a non-empty folder where the file was makes the final rename fail after the temporary is
// written. The error carries the operating system's code, the temporary is removed, and the state
// still holds what was loaded: locale "en" from the file and the default theme.
TEST_F(UiStateFolder, FailedRenameKeepsPreviousFileAndState) {
  write(R"({"locale":"en"})");
  UiState state(read_ui_state_file(folder));
  // A folder in the place of the file makes the rename fail.
  fs::remove(folder / "ui-state.json");
  fs::create_directories(folder / "ui-state.json" / "inside");
  auto saved = state.save(resolver(), english_light());
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos) << saved.error().message();
  EXPECT_FALSE(fs::exists(folder / "ui-state.tmp")) << "a failed save leaves no temporary";
  EXPECT_EQ(state.snapshot().preferences.theme, "dark");
  EXPECT_EQ(state.locale(), "en");
}

// The resolver's own message is replaced by "unknown path", and the state stays uninitialized.
TEST_F(UiStateFolder, UnresolvableFolderIsUnknownPath) {
  UiState state({});
  auto saved = state.save([]() -> Result<fs::path> { return Error("no home"); }, default_preferences());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(), "unknown path");
  EXPECT_FALSE(state.snapshot().initialized);
}

// Decoding checks shape, types, array length and field names, and its error lists the expected
// fields; validation then checks the values. So {"locale":"fr"} and {"sections":[]} decode but are
// invalid. Errors are matched as substrings.
TEST(Preferences, DecodingAndValidationTable) {
  struct Case {
    const char* json;
    bool decodes;
    bool valid;
    const char* error;  // part of the decoding error, when it fails
  };
  const Case cases[] = {
      {R"({})", true, true, ""},
      {R"(["en","light"])", true, true, ""},
      {R"({"lastSection":"/tienda","sections":["/"]})", true, true, ""},
      {R"({"sections":["/launchers/vessmark-client"]})", true, true, ""},
      {R"({"locale":"fr"})", true, false, ""},
      {R"({"theme":"Dark"})", true, false, ""},
      {R"({"lastSection":"/en/social"})", true, false, ""},
      {R"({"sections":["/social?x=1"]})", true, false, ""},
      {R"({"sections":[]})", true, false, ""},
      {R"({"colour":"red"})", false, false,
       "unknown field `colour`, expected one of `locale`, `theme`, `sidebarExpanded`, `restoreLastRoute`, "
       "`lastSection`, `sections`"},
      {R"({"sections":"/"})", false, false, "invalid type"},
      {R"({"sections":[1]})", false, false, "invalid type"},
      {R"({"restoreLastRoute":1})", false, false, "invalid type"},
      {R"(["en","light",false,true,"/",["/"],"x"])", false, false, "invalid length 7"},
      {R"(true)", false, false, "invalid type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto value = json::parse<OrderedJson>(c.json);
    ASSERT_TRUE(value.ok());
    auto decoded = decode_preferences(*value);
    ASSERT_EQ(decoded.ok(), c.decodes) << (decoded.ok() ? "" : decoded.error().message());
    if (!c.decodes) {
      EXPECT_NE(decoded.error().message().find(c.error), std::string::npos) << decoded.error().message();
      continue;
    }
    EXPECT_EQ(validate_preferences(*decoded), c.valid);
  }
}

// Each row is resolved against the plain site and against a base with a query and fragment, with
// the same expected address, so section_url drops both. "es" adds no prefix and "en" adds /en. A
// trailing slash, a path that already has a locale, an empty section and a "//" path are all
// refused with one message.
TEST(Preferences, SectionUrlTable) {
  struct Case {
    const char* section;
    const char* locale;
    const char* url;  // empty: refused
  };
  const Case cases[] = {
      {"/", "es", "https://thevessmark.com/"},
      {"/", "en", "https://thevessmark.com/en/"},
      {"/social/foros", "es", "https://thevessmark.com/social/foros"},
      {"/social/foros", "en", "https://thevessmark.com/en/social/foros"},
      {"/launchers/vessmark-client", "en", "https://thevessmark.com/en/launchers/vessmark-client"},
      {"/social/", "es", ""},
      {"/en/social", "en", ""},
      {"", "es", ""},
      {"//evil.example", "es", ""},
  };
  const url::Url with_query = url::parse("https://thevessmark.com/x?y=1#z").value();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " " + c.locale);
    for (const url::Url& base : {site(), with_query}) {
      auto result = section_url(base, c.section, c.locale);
      // An empty expected address marks a row that must be refused.
      if (*c.url == '\0') {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message(), "Unsupported desktop section");
      } else {
        ASSERT_TRUE(result.ok()) << result.error().message();
        EXPECT_EQ(result->href(), c.url);
      }
    }
  }
}

}  // namespace
}  // namespace vessmark::ui
