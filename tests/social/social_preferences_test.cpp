// The social preferences: their JSON forms, strict decoding, and the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/files.h"
#include "social/preferences.h"
#include "support/temp_folder.h"

namespace vessmark::social {
namespace {


// The exact text the writer gives for the default record: keys in field order, no spaces and no
// trailing newline. The file test compares saved content to it byte for byte.
constexpr const char* kDefaultsText =
    "{\"closeToTray\":false,\"muted\":false,\"messages\":true,\"mentions\":true,\"groups\":true,\"events\":true}";

// The arguments go in the field order of SocialPreferences, because the brace initializer is
// positional. The default record is with(false, false, true, true, true, true).
SocialPreferences with(bool close_to_tray, bool muted, bool messages, bool mentions, bool groups,
                       bool events) {
  return SocialPreferences{close_to_tray, muted, messages, mentions, groups, events};
}

TEST(SocialPreferencesJson, DefaultsWriteTheCompactNinetyFiveByteText) {
  // The buffer starts non-empty, so the check shows that the writer appends after the "x" and does
  // not clear what was there.
  std::string buffer = "x";
  ASSERT_TRUE(write_social_preferences_json(SocialPreferences{}, buffer).ok());
  EXPECT_EQ(buffer, std::string("x") + kDefaultsText);
  EXPECT_EQ(social_preferences_json(SocialPreferences{}).size(), 95u);
  EXPECT_EQ(social_preferences_json(with(true, true, false, false, false, false)),
            "{\"closeToTray\":true,\"muted\":true,\"messages\":false,\"mentions\":false,"
            "\"groups\":false,\"events\":false}");
}

// Each field is written as "true" (4 bytes) or "false" (5 bytes). The defaults have two false and
// four true for 95 bytes, so all true gives 93 and all false gives 99. Every one of the 64 records
// must fall in that range and read back equal.
TEST(SocialPreferencesJson, EveryRecordRoundTripsWithinTheFileSizes) {
  for (int bits = 0; bits < 64; ++bits) {
    // Each bit chooses one field; a nonzero mask result converts to true. For example, bits 5 is
    // binary 000101 and gives closeToTray true, messages true, and the other four false.
    SocialPreferences p = with(bits & 1, bits & 2, bits & 4, bits & 8, bits & 16, bits & 32);
    std::string text = social_preferences_json(p);
    EXPECT_GE(text.size(), 93u);
    EXPECT_LE(text.size(), 99u);
    auto back = read_social_preferences_json(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, p);
  }
}

// The expected field is compared only when ok is true; refused cases leave it as the default
// record.
struct TextCase {
  const char* name;
  std::string text;
  bool ok;
  SocialPreferences expected;
};

class SocialPreferencesText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SocialPreferencesText, DecodesOrRefuses) {
  const auto& c = GetParam();
  auto decoded = read_social_preferences_json(c.text);
  ASSERT_EQ(decoded.ok(), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(*decoded, c.expected);
  }
}

// Object keys are optional, may come in any order, and a missing key keeps its default. An array
// fills fields by position in field order, and up to six elements are taken. Keys are
// case-sensitive and may not repeat. Values must be booleans. The text must hold exactly one
// object or array, with only white space around it; a byte order mark or trailing text is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocialPreferencesText,
    ::testing::Values(
        TextCase{"empty_object", "{}", true, {}},
        TextCase{"empty_array", "[]", true, {}},
        TextCase{"only_muted", "{\"muted\":true}", true, with(false, true, true, true, true, true)},
        TextCase{"keys_in_any_order", "{\"events\":false,\"closeToTray\":true}", true,
                 with(true, false, true, true, true, false)},
        TextCase{"array_of_one", "[true]", true, with(true, false, true, true, true, true)},
        TextCase{"array_of_six", "[true,true,false,false,false,false]", true,
                 with(true, true, false, false, false, false)},
        TextCase{"white_space_around", " \t\r\n{\"groups\":false}\n ", true,
                 with(false, false, true, true, false, true)},
        TextCase{"array_of_seven", "[false,false,true,true,true,true,true]", false, {}},
        TextCase{"repeated_key", "{\"muted\":true,\"muted\":false}", false, {}},
        TextCase{"key_in_other_case", "{\"Muted\":true}", false, {}},
        TextCase{"unknown_key", "{\"sound\":true}", false, {}},
        TextCase{"null_value", "{\"muted\":null}", false, {}},
        TextCase{"number_value", "{\"muted\":1}", false, {}},
        TextCase{"string_value", "{\"muted\":\"true\"}", false, {}},
        TextCase{"null_in_array", "[null]", false, {}},
        TextCase{"byte_order_mark", "\xEF\xBB\xBF{}", false, {}},
        TextCase{"trailing_text", "{} x", false, {}},
        TextCase{"two_values", "{}{}", false, {}},
        TextCase{"not_a_record", "true", false, {}},
        TextCase{"null_text", "null", false, {}},
        TextCase{"empty_text", "", false, {}},
        TextCase{"truncated", "{\"closeToTray\":false,\"mu", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The value is already parsed, so these cases reach only the record checks and never the text
// parser.
struct ValueCase {
  const char* name;
  OrderedJson value;
  std::string error;  // empty: accepted
};

class SocialPreferencesValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SocialPreferencesValue, RefusesWithTheDecoderText) {
  const auto& c = GetParam();
  // The error message is compared whole, so any change to its wording, quoting or key list breaks
  // these cases.
  auto decoded = decode_social_preferences(c.value);
  if (c.error.empty()) {
    EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  } else {
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

// Numbers are quoted in backticks and strings in double quotes. The unknown-field message lists
// all six keys in field order.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocialPreferencesValue,
    ::testing::Values(
        ValueCase{"unknown_key", OrderedJson{{"Muted", true}},
                  "unknown field `Muted`, expected one of `closeToTray`, `muted`, `messages`, "
                  "`mentions`, `groups`, `events`"},
        ValueCase{"number", OrderedJson{{"muted", 1}}, "invalid type: integer `1`, expected a boolean"},
        ValueCase{"string", OrderedJson{{"muted", "true"}}, "invalid type: string \"true\", expected a boolean"},
        ValueCase{"null_member", OrderedJson{{"events", nullptr}}, "invalid type: null, expected a boolean"},
        ValueCase{"seven_elements", OrderedJson::array({true, true, true, true, true, true, true}),
                  "invalid length 7, expected fewer elements in array"},
        ValueCase{"string_record", OrderedJson("muted"),
                  "invalid type: string \"muted\", expected struct SocialPreferences"},
        ValueCase{"number_record", OrderedJson(3), "invalid type: integer `3`, expected struct SocialPreferences"},
        ValueCase{"six_elements", OrderedJson::array({false, false, true, true, true, true}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the four lowercase names map to a category. Any other spelling, including a change of case,
// gives an error that lists the accepted names.
TEST(SocialCategory, NamesMatchExactly) {
  EXPECT_EQ(category_variant("messages").value(), Category::messages);
  EXPECT_EQ(category_variant("mentions").value(), Category::mentions);
  EXPECT_EQ(category_variant("groups").value(), Category::groups);
  EXPECT_EQ(category_variant("events").value(), Category::events);
  auto refused = category_variant("Events");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "unknown variant `Events`, expected one of `messages`, `mentions`, `groups`, `events`");
}

// Each round turns off one switch and checks that only its own category reads as disabled.
// closeToTray and muted have no category and stay at their defaults.
TEST(SocialCategory, EachSelectsItsOwnSwitch) {
  const Category all[] = {Category::messages, Category::mentions, Category::groups, Category::events};
  for (int off = 0; off < 4; ++off) {
    SocialPreferences p;
    // These pointers are in the same order as all[], so index off disables the category all[off].
    bool* switches[] = {&p.messages, &p.mentions, &p.groups, &p.events};
    *switches[off] = false;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(category_enabled(p, all[i]), i != off) << off << " " << i;
  }
}

// A folder of its own for each test.
class SocialSettingsFile : public ::testing::Test {
 protected:
  // Creates the folder first, because the fixture path does not exist until something makes it.
  // Binary mode writes the text byte for byte.
  void write(const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream(kSocialSettingsFile.in(folder), std::ios::binary) << text;
  }
  // Calls value() on the read result, so a test fails here if the file cannot be read.
  std::string content() { return read_file(kSocialSettingsFile.in(folder)).value(); }

  vessmark::testing::TempFolder root{"vessmark-social-prefs"};
  // This folder lies two levels below the temporary root, so a test can check whether a read left
  // it uncreated.
  std::filesystem::path folder = root / "config" / "com.example.test";
};

// A read of a missing file must not create the folder. An unresolvable path, passed as an error
// Result, also gives the defaults.
TEST_F(SocialSettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(read_social_preferences_file(folder), SocialPreferences{});
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(read_social_preferences_file(Result<std::filesystem::path>(Error("unknown path"))),
            SocialPreferences{});
}

// The padding is white space, which decoding accepts, so at 2048 bytes the record still decodes.
// One more byte makes the read give the defaults.
TEST_F(SocialSettingsFile, SizeCapIsTwoThousandFortyEightBytes) {
  std::string text = "{\"muted\":true}";
  text.resize(2048, ' ');
  write(text);
  EXPECT_TRUE(read_social_preferences_file(folder).muted);
  write(text + " ");
  EXPECT_EQ(read_social_preferences_file(folder), SocialPreferences{});
}

// Refused content must not be replaced by the defaults on disk; content() must still return the
// exact bytes written.
TEST_F(SocialSettingsFile, UndecodableContentGivesDefaultsAndIsLeftAlone) {
  const std::string bad[] = {"[false,true,true,true,true,true,true]", "{\"muted\":true,\"muted\":true}",
                             "{\"Muted\":true}", "{\"muted\":null}", "{\"muted\":0}",
                             "{\"muted\":\"true\"}", "\xEF\xBB\xBF{\"muted\":true}"};
  for (const auto& text : bad) {
    write(text);
    EXPECT_EQ(read_social_preferences_file(folder), SocialPreferences{}) << text;
    EXPECT_EQ(content(), text);
  }
}

TEST_F(SocialSettingsFile, AFolderInPlaceOfTheFileGivesDefaults) {
  std::filesystem::create_directories(kSocialSettingsFile.in(folder));
  EXPECT_EQ(read_social_preferences_file(folder), SocialPreferences{});
}

// Saving makes any missing folders. The saved text equals kDefaultsText exactly, with nothing
// added after it.
TEST_F(SocialSettingsFile, SaveCreatesTheFolderAndRewritesTheWholeFile) {
  ASSERT_TRUE(write_social_preferences_file(folder, SocialPreferences{}).ok());
  EXPECT_EQ(content(), kDefaultsText);
  // A longer content before is replaced, not merged.
  write(std::string(500, ' ') + "{}");
  // The 502-byte content written before is longer than any record, so a save that left the old
  // tail in place would make the comparison fail.
  SocialPreferences changed = with(true, false, true, false, true, false);
  ASSERT_TRUE(write_social_preferences_file(folder, changed).ok());
  EXPECT_EQ(content(), social_preferences_json(changed));
  EXPECT_EQ(read_social_preferences_file(folder), changed);
}

TEST_F(SocialSettingsFile, SaveReplacesTheFileInsteadOfRewritingIt) {
  // A second name for the old file shows how it was written: a rewrite in
  // place would change it too (and a kill half-way would leave it empty).
  SocialPreferences before = with(false, true, true, true, true, true);
  ASSERT_TRUE(write_social_preferences_file(folder, before).ok());
  // The hard link keeps the old file's data under a second name. If a save replaces the file, the
  // link still holds the old record.
  std::filesystem::create_hard_link(kSocialSettingsFile.in(folder), root / "old-copy.json");
  SocialPreferences after = with(true, false, false, true, true, true);
  ASSERT_TRUE(write_social_preferences_file(folder, after).ok());
  EXPECT_EQ(content(), social_preferences_json(after));
  EXPECT_EQ(read_file(root / "old-copy.json").value(), social_preferences_json(before));
  // Any temporary file used during the save must be gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(folder / "social-settings.tmp"));
}

TEST_F(SocialSettingsFile, AFifoInPlaceOfTheFileGivesDefaultsAtOnce) {
  std::filesystem::create_directories(folder);
  // A read that opened and waited on this FIFO would block with no writer. The test passes only if
  // the read gives the defaults without blocking.
  ASSERT_EQ(::mkfifo(kSocialSettingsFile.in(folder).c_str(), 0600), 0);
  EXPECT_EQ(read_social_preferences_file(folder), SocialPreferences{});
}

TEST_F(SocialSettingsFile, SaveFailsWithTheSystemText) {
  // The folder's parent is a file: the folder cannot be created.
  std::ofstream(root / "config") << "not a folder";
  auto saved = write_social_preferences_file(folder, SocialPreferences{});
  ASSERT_FALSE(saved.ok());
  // Only the "(os error " marker is checked, so the test holds whatever the system's own message
  // text is.
  EXPECT_NE(saved.error().message().find("(os error "), std::string::npos) << saved.error().message();

  // An error in the path Result comes back from the save with its message unchanged.
  auto unknown = write_social_preferences_file(Result<std::filesystem::path>(Error("unknown path")),
                                               SocialPreferences{});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown path");
}

}  // namespace
}  // namespace vessmark::social
