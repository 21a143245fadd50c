// The tests' temporary folders: one level below TMPDIR, each of its own, and
// gone with all they hold when the test lets go of them, folders the test
// made unreadable included.
#include "support/temp_folder.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace vessmark::testing {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, StandsOneLevelBelowTheTemporaryFolderAndGoesWithAllItHolds) {
  fs::path where;
  {
    TempFolder folder("vessmark-support");
    where = folder.path();
    ASSERT_TRUE(fs::is_directory(where));
    EXPECT_EQ(where.parent_path(), fs::temp_directory_path());
    write_text(folder / "a/b/c.txt", "text");
    EXPECT_EQ(read_text(folder / "a/b/c.txt"), "text");
    // A folder without any permission, and one inside it.
    fs::create_directories(folder / "locked/inner");
    write_text(folder / "locked/inner/file", "x");
    fs::permissions(folder / "locked/inner", fs::perms::none);
    fs::permissions(folder / "locked", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(TempFolder, TwoFoldersOfOneTestAreTwo) {
  TempFolder first("vessmark-support");
  TempFolder second("vessmark-support");
  EXPECT_NE(first.path(), second.path());
  write_text(first / "f", "1");
  EXPECT_EQ(read_text(second / "f"), "");
}

}  // namespace
}  // namespace vessmark::testing
