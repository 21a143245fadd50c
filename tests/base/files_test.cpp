#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace vessmark {
namespace {

namespace fs = std::filesystem;

using vessmark::testing::read_text;
using vessmark::testing::write_text;

class FilesTest : public ::testing::Test {
 protected:
  vessmark::testing::TempFolder temp_{"vessmark-files"};
  const fs::path dir_ = temp_.path();
};

TEST_F(FilesTest, CappedReadRefusesLongerFiles) {
  struct Case { std::size_t size; std::size_t cap; bool ok; };
  const Case cases[] = {{0, 4096, true}, {4095, 4096, true}, {4096, 4096, true}, {4097, 4096, false},
                        {100000, 4096, false}, {1, 0, false}, {0, 0, true}};
  for (const auto& c : cases) {
    fs::path p = dir_ / "f.json";
    write_text(p, std::string(c.size, 'x'));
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
  // A sparse file far larger than memory: a reader that tried to read it
  // whole would not return.
  fs::path huge = dir_ / "huge.json";
  write_text(huge, "");
  fs::resize_file(huge, std::uintmax_t{1} << 40);
  auto r = read_file_capped(huge, 2048);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "file is larger than 2048 bytes");
}

// Something other than a regular file in the place of a file is refused at
// once: a blocking open of a FIFO without a writer, or a read of a device,
// would never return.
TEST_F(FilesTest, ReadsRefuseWhatIsNoRegularFile) {
  fs::path fifo = dir_ / "fifo.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path socket_path = dir_ / "socket.json";
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::path link_to_fifo = dir_ / "link.json";
  fs::create_symlink(fifo, link_to_fifo);
  const std::string refused(kNotRegularFileText);
  struct Case { const char* name; fs::path path; std::string error; };
  const Case cases[] = {
      {"fifo", fifo, refused},
      {"symlink to a fifo", link_to_fifo, refused},
      {"endless device", "/dev/zero", refused},
      {"empty device", "/dev/null", refused},
      // The system refuses to open a socket as a file.
      {"socket", socket_path, "No such device or address (os error 6)"},
  };
  for (const auto& c : cases) {
    auto capped = read_file_capped(c.path, 4096);
    ASSERT_FALSE(capped.ok()) << c.name;
    EXPECT_EQ(capped.error().message(), c.error) << c.name;
    auto whole = read_file(c.path);
    ASSERT_FALSE(whole.ok()) << c.name;
    EXPECT_EQ(whole.error().message(), c.error) << c.name;
  }
  ::close(sock);
  // A symlink to a regular file is read through.
  write_text(dir_ / "real.json", "{}");
  fs::create_symlink(dir_ / "real.json", dir_ / "alias.json");
  EXPECT_EQ(read_file_capped(dir_ / "alias.json", 10).value(), "{}");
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
  EXPECT_EQ(read_text(p), "short");
  EXPECT_EQ(read_file(p).value(), "short");
  EXPECT_EQ(write_file(dir_ / "no" / "x", "y").error().message(), "No such file or directory (os error 2)");
}

TEST_F(FilesTest, ReplaceFileGoesThroughTheTemporarySibling) {
  fs::path target = dir_ / "ui-state.json";
  fs::path temp = with_extension(target, "tmp");
  EXPECT_EQ(temp, dir_ / "ui-state.tmp");
  write_text(target, "old");
  ASSERT_TRUE(replace_file(target, "new content", temp).ok());
  EXPECT_EQ(read_text(target), "new content");
  EXPECT_FALSE(fs::exists(temp));
  // A target that does not exist yet is created.
  fs::path fresh = dir_ / "installed.json";
  ASSERT_TRUE(replace_file(fresh, "{}", with_extension(fresh, "tmp")).ok());
  EXPECT_EQ(read_text(fresh), "{}");
}

TEST_F(FilesTest, FailedReplaceLeavesTheTargetIntact) {
  // The temporary file cannot be written: the target keeps its content.
  fs::path target = dir_ / "minecraft.json";
  write_text(target, "previous");
  auto r = replace_file(target, "next", dir_ / "absent" / "minecraft.tmp");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_text(target), "previous");

  // The rename fails (the target is a non-empty folder): the target and its
  // content stay, and the temporary written for it is gone.
  fs::path folder_target = dir_ / "state.json";
  fs::create_directory(folder_target);
  write_text(folder_target / "keep", "kept");
  fs::path temp = with_extension(folder_target, "tmp");
  auto r2 = replace_file(folder_target, "next", temp);
  ASSERT_FALSE(r2.ok());
  EXPECT_NE(r2.error().message().find("(os error "), std::string::npos);
  EXPECT_EQ(read_text(folder_target / "keep"), "kept");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
}

TEST_F(FilesTest, ReplaceReusesALeftoverTemporary) {
  // What a write killed half-way leaves: the next write empties and uses it.
  fs::path target = dir_ / "ui-state.json";
  write_text(target, "old");
  write_text(with_extension(target, "tmp"), std::string(5000, 'x'));
  ASSERT_TRUE(replace_file(target, "new", with_extension(target, "tmp")).ok());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_FALSE(fs::exists(with_extension(target, "tmp")));
}

// A temporary name that is taken by something other than a regular file
// fails the write at once (no wait on a FIFO) and is left alone, wherever a
// symlink there points.
TEST_F(FilesTest, ReplaceRefusesATemporaryThatIsNoRegularFile) {
  fs::path target = dir_ / "installed.json";
  fs::path temp = with_extension(target, "tmp");
  fs::path elsewhere = dir_ / "elsewhere";
  write_text(elsewhere, "untouched");
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::file_type type;
  };
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"folder", [&] { fs::create_directory(temp); }, fs::file_type::directory},
      {"symlink", [&] { fs::create_symlink(elsewhere, temp); }, fs::file_type::symlink},
  };
  for (const auto& c : cases) {
    write_text(target, "old");
    c.make();
    auto r = replace_file(target, "new", temp);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(read_text(target), "old") << c.name;
    EXPECT_EQ(fs::symlink_status(temp).type(), c.type) << c.name;
    EXPECT_EQ(read_text(elsewhere), "untouched") << c.name;
    fs::remove(temp);
  }
}

// Many writers of one file at once, in threads and in processes: every
// rename carries one writer's whole content, none is torn or mixed.
TEST_F(FilesTest, ConcurrentReplacesNeverTear) {
  fs::path target = dir_ / ".window-state.json";
  fs::path temp = with_extension(target, "tmp");
  auto content = [](int writer, int round) {
    // Sizes differ from writer to writer so that a mixed file shows.
    return std::string(100 + writer * 700, static_cast<char>('a' + writer)) + std::to_string(round);
  };
  auto is_whole = [&](const std::string& text) {
    for (int w = 0; w < 8; ++w)
      for (int round = 0; round < 200; ++round)
        if (text == content(w, round)) return true;
    return false;
  };
  std::atomic<bool> failed{false};
  std::atomic<int> torn{0};
  std::vector<pid_t> children;
  for (int w = 4; w < 8; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int round = 0; round < 200; ++round)
        if (!replace_file(target, content(w, round), temp).ok()) ::_exit(1);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&, w] {
      for (int round = 0; round < 200; ++round) {
        if (!replace_file(target, content(w, round), temp).ok()) failed = true;
        auto now = read_file(target);
        if (!now.ok() || !is_whole(*now)) ++torn;
      }
    });
  for (auto& t : threads) t.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_FALSE(failed);
  EXPECT_EQ(torn, 0);
  EXPECT_TRUE(is_whole(read_text(target)));
  EXPECT_FALSE(fs::exists(temp));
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
  write_text(dir_ / "file", "x");
  EXPECT_EQ(create_dir_all(dir_ / "file").error().message(), "File exists (os error 17)");
  EXPECT_EQ(create_dir_all(dir_ / "file" / "sub").error().message(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace vessmark
