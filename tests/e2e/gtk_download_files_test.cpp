/*
 * Tests the helpers that turn a page's download into a file in the user's folder.
 * `safe_download_name` reduces a suggested name to one plain file name. `numbered_name` inserts "
 * (n)" before the extension. `download_folder` picks the target folder. A download is written into
 * a folder made by `make_staging_folder` inside the downloads folder, moved by `publish_download`
 * to the first free name, and then `discard_staging` removes what is left. The fixture gives each
 * test a fresh temporary root and removes it afterwards.
 */
#include "platform/gtk/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace vessmark::platform::gtk {
namespace {

namespace fs = std::filesystem;

// A count `n` of 0 leaves the name unchanged.
struct NameCase {
  const char* name;
  const char* given;
  unsigned n;
  const char* expected;
};

class DownloadNumberedName : public ::testing::TestWithParam<NameCase> {};

// Per the cases, the extension starts at the last dot. The exceptions are ".tar.gz", which stays
// whole, and a leading dot, which does not count as an extension.
TEST_P(DownloadNumberedName, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(numbered_name(GetParam().given, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadNumberedName,
    ::testing::Values(NameCase{"FirstIsTheNameItself", "report.pdf", 0, "report.pdf"},
                      NameCase{"Extension", "report.pdf", 1, "report (1).pdf"},
                      NameCase{"TwoDigits", "report.pdf", 12, "report (12).pdf"},
                      NameCase{"NoExtension", "notes", 2, "notes (2)"},
                      NameCase{"HiddenName", ".bashrc", 1, ".bashrc (1)"},
                      NameCase{"LastDotOnly", "my.report.pdf", 1, "my.report (1).pdf"},
                      NameCase{"TarArchive", "archive.tar.gz", 1, "archive (1).tar.gz"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SafeCase {
  const char* name;
  std::string suggested;
  std::string expected;
};

class DownloadSafeName : public ::testing::TestWithParam<SafeCase> {};

// Per the cases: the part after the last "/" or "\" is kept, control bytes are dropped, and outer
// spaces and trailing dots are trimmed. An empty result or ".." becomes "download". A long name is
// cut to 200 bytes with its extension kept, so 300 a's plus ".pdf" become 196 a's plus ".pdf".
TEST_P(DownloadSafeName, IsOnePlainFileName) { EXPECT_EQ(safe_download_name(GetParam().suggested), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadSafeName,
    ::testing::Values(SafeCase{"Plain", "report.pdf", "report.pdf"},
                      SafeCase{"PathTakesItsLastPart", "../../.bashrc", ".bashrc"},
                      SafeCase{"BackslashPath", "..\\evil.txt", "evil.txt"},
                      SafeCase{"ControlCharacters", "a\nb\x01.txt", "ab.txt"},
                      SafeCase{"Empty", "", "download"},
                      SafeCase{"DotDot", "..", "download"},
                      SafeCase{"TrailingDotsAndSpaces", " name. . ", "name"},
                      SafeCase{"LongNameKeepsItsExtension", std::string(300, 'a') + ".pdf",
                               std::string(196, 'a') + ".pdf"},
                      // 150 two-byte characters: cut at a character boundary.
                      SafeCase{"LongNameCutBetweenCharacters", [] {
                                 // 150 two-byte characters make 300 bytes. The expected result is
                                 // 100 such characters, exactly 200 bytes, so no character is
                                 // split.
                                 std::string s;
                                 for (int i = 0; i < 150; ++i) s += "\xc3\xa9";
                                 return s;
                               }(),
                               [] {
                                 std::string s;
                                 for (int i = 0; i < 100; ++i) s += "\xc3\xa9";
                                 return s;
                               }()}),
    [](const auto& info) { return std::string(info.param.name); });

// An absolute configured folder is used as given, while a null or relative one falls back to
// "Downloads" under the home folder.
TEST(DownloadFolder, IsTheConfiguredOneElseDownloadsInHome) {
  EXPECT_EQ(download_folder("/home/u/Téléchargements", "/home/u"), fs::path("/home/u/Téléchargements"));
  EXPECT_EQ(download_folder(nullptr, "/home/u"), fs::path("/home/u/Downloads"));
  EXPECT_EQ(download_folder("relative", "/home/u"), fs::path("/home/u/Downloads"));
}

class DownloadFiles : public ::testing::Test {
 protected:
  // `mkdtemp` replaces the trailing XXXXXX in place, so it needs the writable buffer of `pattern`.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vm-downloads-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lists a single level of `folder`, which lets a test see whether the staging folder was left
  // behind.
  std::set<std::string> names(const fs::path& folder) const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  fs::path root_;
};

// Two files already hold the first two names, so the download lands at "report (2).pdf". The exact
// name set afterwards shows the old files untouched and the staging folder removed.
TEST_F(DownloadFiles, FinishedDownloadTakesTheFirstFreeNameAndLeavesTheOthersAlone) {
  fs::path downloads = root_ / "Downloads";
  auto staging = make_staging_folder(downloads);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  write(downloads / "report.pdf", "mine");
  write(downloads / "report (1).pdf", "mine too");
  write(staging.value() / "report.pdf", "downloaded");

  auto saved = publish_download(staging.value() / "report.pdf", downloads, "report.pdf");
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  discard_staging(staging.value());

  EXPECT_EQ(saved.value(), downloads / "report (2).pdf");
  EXPECT_EQ(read(downloads / "report.pdf"), "mine");
  EXPECT_EQ(read(downloads / "report (1).pdf"), "mine too");
  EXPECT_EQ(read(downloads / "report (2).pdf"), "downloaded");
  EXPECT_EQ(names(downloads), (std::set<std::string>{"report.pdf", "report (1).pdf", "report (2).pdf"}));
}

// The downloads folder does not exist yet, so `make_staging_folder` creates it. Discarding the
// staging folder with a partial file inside leaves the downloads folder empty.
TEST_F(DownloadFiles, MissingFolderIsCreatedAndADiscardedDownloadLeavesNothing) {
  fs::path downloads = root_ / "home" / "Downloads";
  auto staging = make_staging_folder(downloads);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  EXPECT_EQ(staging.value().parent_path(), downloads);
  write(staging.value() / "notes.txt.wkdownload", "half");
  discard_staging(staging.value());
  EXPECT_TRUE(names(downloads).empty());
}

// A folder holding the name counts as taken, so the file goes to "notes (1).txt" and the folder
// stays.
TEST_F(DownloadFiles, AFolderInThePlaceOfTheNameIsNotReplaced) {
  fs::path downloads = root_ / "Downloads";
  auto staging = make_staging_folder(downloads);
  ASSERT_TRUE(staging.ok());
  fs::create_directory(downloads / "notes.txt");
  write(staging.value() / "notes.txt", "downloaded");
  auto saved = publish_download(staging.value() / "notes.txt", downloads, "notes.txt");
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  EXPECT_EQ(saved.value(), downloads / "notes (1).txt");
  EXPECT_TRUE(fs::is_directory(downloads / "notes.txt"));
}

}  // namespace
}  // namespace vessmark::platform::gtk
