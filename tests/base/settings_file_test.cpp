/*
 * Tests SettingsFile, which writes a record as JSON to a path built by in() and reads it back, all
 * inside a temporary folder. Sample lists its fields through json_fields, which the JSON layer
 * uses for keys and error texts. The read test checks the byte cap, strict parsing and the error
 * messages. The write tests check each layout's exact text, and that a failed write names its step
 * and leaves the old file and no temporary behind.
 */
#include "base/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace vessmark {
namespace {

namespace fs = std::filesystem;

using vessmark::testing::read_text;
using vessmark::testing::write_text;

struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::uint32_t count = 1;

  bool operator==(const Sample&) const = default;

  // Its text appears in the read error "expected struct Sample" when the JSON is not a record.
  static constexpr std::string_view json_expecting = "struct Sample";
  // or_default lets a stored record leave out count, as the array form case does.
  static constexpr auto json_fields() {
    return std::tuple{json::field("name", &Sample::name), json::field("note", &Sample::note),
                      json::field("count", &Sample::count).or_default()};
  }
};

// Both name the same file and a 64-byte cap; they differ only in layout.
constexpr SettingsFile<Sample> kCompact{"sample.json", 64, JsonLayout::compact};
constexpr SettingsFile<Sample> kIndented{"sample.json", 64, JsonLayout::indented};

class SettingsFileTest : public ::testing::Test {
 protected:
  vessmark::testing::TempFolder temp_{"vessmark-settings-file"};
  // Two levels below the temporary folder, so a write has to create folders.
  const fs::path folder_ = temp_ / "config" / "app";
};

TEST_F(SettingsFileTest, WritesTheRecordInItsLayoutAndReadsItBack) {
  struct Case {
    const char* name;
    SettingsFile<Sample> file;
    const char* text;
  };
  const Case cases[] = {
      {"compact", kCompact, R"({"name":"a","note":null,"count":2})"},
      {"indented", kIndented, "{\n  \"name\": \"a\",\n  \"note\": null,\n  \"count\": 2\n}"},
  };
  const Sample record{"a", std::nullopt, 2};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no config folder, so its write must create it again.
    fs::remove_all(temp_ / "config");
    const fs::path file = c.file.in(folder_);
    ASSERT_TRUE(c.file.write(file, record).ok()) << "the folder is made on the way";
    EXPECT_EQ(read_text(file), c.text);
    // A successful write leaves no sample.tmp beside the file.
    EXPECT_FALSE(fs::exists(folder_ / "sample.tmp"));
    auto back = c.file.read(file);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, record);
  }
}

TEST_F(SettingsFileTest, ReadsOnlyAWholeRecordWithinTheCap) {
  const std::string record = R"({"name":"a","note":"b"})";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // part of the failure; nullptr: read
  };
  // The record is 23 bytes: 41 spaces pad it to 64, exactly the cap, and 42 to 65, one over.
  // Trailing spaces pass, but a byte-order mark or other text around the record fails.
  const Case cases[] = {
      {"exactly the cap", record + std::string(64 - record.size(), ' '), nullptr},
      {"one byte over the cap", record + std::string(65 - record.size(), ' '), "file is larger than 64 bytes"},
      {"array form", R"(["a",null])", nullptr},
      {"byte-order mark", "\xEF\xBB\xBF" + record, "at line 1"},
      {"text after the record", record + " x", "at line 1"},
      {"key twice", R"({"name":"a","name":"b","note":null})", "duplicate field `name`"},
      {"unknown key", R"({"name":"a","note":null,"colour":1})", "unknown field `colour`"},
      {"missing key", R"({"note":null})", "missing field `name`"},
      {"not a record", "true", "expected struct Sample"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the file at the compact file's location.
    write_text(kCompact.in(folder_), c.text);
    auto read = kCompact.read(kCompact.in(folder_));
    if (c.error == nullptr) {
      ASSERT_TRUE(read.ok()) << read.error().message();
      EXPECT_EQ(read->name, "a");
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_NE(read.error().message().find(c.error), std::string::npos) << read.error().message();
    }
  }
  // A missing file's error carries the OS number 2, not found.
  auto missing = kCompact.read(temp_ / "none" / "sample.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("(os error 2)"), std::string::npos) << missing.error().message();
}

// The step a failed write names, which the launcher's error codes follow;
// each leaves the previous file as it was and no temporary behind.
TEST_F(SettingsFileTest, AFailedWriteNamesItsStepAndLeavesTheOldFile) {
  using Step = JsonWriteError::Step;
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> arrange;
    Sample record;
    Step step;
  };
  // In the first case, the path's parent's parent is the config folder, made a file so the app
  // folder cannot be created.
  const Case cases[] = {
      {"the folder's parent is a file",
       [](const fs::path& file) { write_text(file.parent_path().parent_path(), "a file"); }, Sample{"a"},
       Step::folder},
      {"a text that is not UTF-8", [](const fs::path& file) { write_text(file, "old"); }, Sample{"\xff"},
       Step::text},
      {"a folder where the temporary goes",
       [](const fs::path& file) {
         write_text(file, "old");
         // A folder named sample.tmp stands where the temporary goes, so the write fails at the
         // file step.
         fs::create_directories(file.parent_path() / "sample.tmp");
       },
       Sample{"a"}, Step::file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_ / "config");
    const fs::path file = kCompact.in(folder_);
    c.arrange(file);
    // The contents before the write, to compare once it has failed.
    const std::string before = read_text(file);
    auto written = kCompact.write(file, c.record);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().step, c.step);
    EXPECT_FALSE(written.error().message().empty());
    EXPECT_EQ(read_text(file), before);
    // is_regular_file, not exists, since the third case's own sample.tmp folder stays.
    EXPECT_FALSE(fs::is_regular_file(folder_ / "sample.tmp"));
  }
}

}  // namespace
}  // namespace vessmark
