#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace vessmark {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vessmark-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  void put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(FilesTest, CappedReadRefusesLongerFiles) {
  struct Case { std::size_t size; std::size_t cap; bool ok; };
  const Case cases[] = {{0, 4096, true}, {4095, 4096, true}, {4096, 4096, true}, {4097, 4096, false},
                        {100000, 4096, false}, {1, 0, false}, {0, 0, true}};
  for (const auto& c : cases) {
    fs::path p = dir_ / "f.json";
    put(p, std::string(c.size, 'x'));
    auto r = read_file_capped(p, c.cap);
    ASSERT_EQ(r.ok(), c.ok) << c.size << "/" << c.cap;
    if (c.ok) {
      EXPECT_EQ(r->size(), c.size);
    } else {
      EXPECT_EQ(r.error().message(), file_too_large_text(c.cap));
    }
  }
}

TEST_F(FilesTest, CappedReadStopsAfterCapPlusOneBytes) {
  // An endless file: a reader that tried to read it whole would never return.
  auto r = read_file_capped("/dev/zero", 2048);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "file is larger than 2048 bytes");
}

TEST_F(FilesTest, ReadErrorsCarryTheSystemText) {
  struct Case { fs::path path; std::string error; };
  const Case cases[] = {
      {dir_ / "missing.json", "No such file or directory (os error 2)"},
      {dir_, "Is a directory (os error 21)"},
      {dir_ / "missing" / "x.json", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = read_file_capped(c.path, 10);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error().message(), c.error) << c.path;
    EXPECT_EQ(read_file(c.path).error().message(), c.error) << c.path;
  }
}

TEST_F(FilesTest, WriteFileCreatesAndTruncates) {
  fs::path p = dir_ / "social-settings.json";
  ASSERT_TRUE(write_file(p, "a long first content").ok());
  ASSERT_TRUE(write_file(p, "short").ok());
  EXPECT_EQ(get(p), "short");
  EXPECT_EQ(read_file(p).value(), "short");
  EXPECT_EQ(write_file(dir_ / "no" / "x", "y").error().message(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReplaceFileGoesThroughTheTemporarySibling) {
  fs::path target = dir_ / "ui-state.json";
  fs::path temp = with_extension(target, "tmp");
  EXPECT_EQ(temp, dir_ / "ui-state.tmp");
  put(target, "old");
  ASSERT_TRUE(replace_file(target, "new content", temp).ok());
  EXPECT_EQ(get(target), "new content");
  EXPECT_FALSE(fs::exists(temp));
  // A target that does not exist yet is created.
  fs::path fresh = dir_ / "installed.json";
  ASSERT_TRUE(replace_file(fresh, "{}", with_extension(fresh, "tmp")).ok());
  EXPECT_EQ(get(fresh), "{}");
}

TEST_F(FilesTest, FailedReplaceLeavesTheTargetIntact) {
  // The temporary file cannot be written: the target keeps its content.
  fs::path target = dir_ / "minecraft.json";
  put(target, "previous");
  auto r = replace_file(target, "next", dir_ / "absent" / "minecraft.tmp");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(get(target), "previous");

  // The rename fails (the target is a non-empty folder): the target and its
  // content stay, the temporary file written before is left beside it.
  fs::path folder_target = dir_ / "state.json";
  fs::create_directory(folder_target);
  put(folder_target / "keep", "kept");
  fs::path temp = with_extension(folder_target, "tmp");
  auto r2 = replace_file(folder_target, "next", temp);
  ASSERT_FALSE(r2.ok());
  EXPECT_NE(r2.error().message().find("(os error "), std::string::npos);
  EXPECT_EQ(get(folder_target / "keep"), "kept");
  EXPECT_EQ(get(temp), "next");
}

TEST(FilesPaths, WithExtension) {
  struct Case { std::string path; std::string ext; std::string out; };
  const Case cases[] = {
      {"/c/ui-state.json", "tmp", "/c/ui-state.tmp"},
      {"/c/launchers/installed.json", "tmp", "/c/launchers/installed.tmp"},
      {"/c/name", "tmp", "/c/name.tmp"},
      {"/c/a.b.json", "tmp", "/c/a.b.tmp"},
      {"/c/.window-state.json", "tmp", "/c/.window-state.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_extension(c.path, c.ext).string(), c.out);
}

TEST_F(FilesTest, CreateDirAllMakesParents) {
  fs::path deep = dir_ / "a" / "b" / "c";
  ASSERT_TRUE(create_dir_all(deep).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(create_dir_all(deep).ok());         // existing: fine
  EXPECT_TRUE(create_dir_all(dir_ / "a/").ok());  // trailing separator
  put(dir_ / "file", "x");
  EXPECT_EQ(create_dir_all(dir_ / "file").error().message(), "File exists (os error 17)");
  EXPECT_EQ(create_dir_all(dir_ / "file" / "sub").error().message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace vessmark
