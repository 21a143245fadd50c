#include "base/executable_path.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vessmark {
namespace {

TEST(ExecutablePath, IsThisTestProgram) {
  auto path = current_executable_path();
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "base_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
  // A folder to look beside: the parent exists and holds the program.
  EXPECT_TRUE(std::filesystem::exists(path->parent_path() / "base_tests"));
}

}  // namespace
}  // namespace vessmark
