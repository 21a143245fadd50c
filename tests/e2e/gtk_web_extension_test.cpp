// Where the backend looks for its web-process extension: code is loaded only
// from beside the running program and from the installation, never from a
// folder of the machine that built the program (outside development builds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"

namespace vessmark::platform::gtk {
namespace {

bool inside(const std::filesystem::path& path, const std::string& folder) {
  return path.string().rfind(folder, 0) == 0;
}

TEST(WebExtensionFolders, BesideTheProgramThenTheInstallation) {
  auto folders = web_extension_folders(std::filesystem::path("/opt/vessmark/bin/vessmark"));
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(folders[0], std::filesystem::path("/opt/vessmark/bin/webkit-extensions"));
  EXPECT_TRUE(inside(folders[1], VESSMARK_TEST_INSTALL_PREFIX)) << folders[1];
  EXPECT_EQ(folders[1].filename(), "webkit-extensions");
  EXPECT_EQ(folders[1].parent_path().filename(), "vessmark");
#ifdef VESSMARK_DEVELOPMENT_BUILD
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_TRUE(inside(folders[2], VESSMARK_TEST_BUILD_DIR)) << folders[2];
#else
  EXPECT_EQ(folders.size(), 2u);
  for (const auto& folder : folders) {
    EXPECT_FALSE(inside(folder, VESSMARK_TEST_SOURCE_DIR)) << folder;
    EXPECT_FALSE(inside(folder, VESSMARK_TEST_BUILD_DIR)) << folder;
  }
#endif
}

TEST(WebExtensionFolders, AnUnknownProgramHasNoFolderBesideIt) {
  auto known = web_extension_folders(std::filesystem::path("/opt/vessmark/bin/vessmark"));
  const std::vector<std::filesystem::path> rest(known.begin() + 1, known.end());
  EXPECT_EQ(web_extension_folders(std::nullopt), rest);
  EXPECT_EQ(web_extension_folders(std::filesystem::path("vessmark")), rest);
}

}  // namespace
}  // namespace vessmark::platform::gtk
