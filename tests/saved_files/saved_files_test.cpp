// The application's own files in its configuration folder, each saved and
// loaded by the component that owns it: nothing in the place of a file makes
// a start wait, and a save killed at any moment leaves the old or the new
// content, which the next start takes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "saved_records.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vessmark::saved_files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// A configuration folder in a temporary folder of the test's own.
struct ConfigFolder {
  vessmark::testing::TempFolder root{"vm-saved"};
  fs::path folder() const { return root / "config" / "com.example.saved"; }
};

}  // namespace

void PrintTo(const SavedFile& file, std::ostream* out) { *out << file.kind; }

namespace {

std::string kind_name(const ::testing::TestParamInfo<SavedFile>& info) {
  std::string name;
  for (char c : info.param.kind) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class EachSavedFile : public ::testing::TestWithParam<SavedFile> {
 protected:
  fs::path file() const { return config_.folder() / GetParam().file; }
  fs::path temp() const { return with_extension(file(), "tmp"); }
  void make_fifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }
  // The loader's answer, or a failure if it waits on a FIFO at `fifo`.
  std::optional<int> load_within(const fs::path& fifo, bool& waited) {
    fs::path folder = config_.folder();
    auto loader = GetParam().loaded;
    auto pending = std::async(std::launch::async, [loader, folder] { return loader(folder); });
    waited = pending.wait_for(5s) != std::future_status::ready;
    if (waited) {
      // Let the blocked reader go: a writer that closes at once gives it an
      // empty file.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return pending.get();
  }
  ConfigFolder config_;
};

TEST_P(EachSavedFile, AFifoInPlaceOfTheFileGivesTheFallbackAtOnce) {
  make_fifo(file());
  bool waited = false;
  EXPECT_EQ(load_within(file(), waited), std::nullopt);
  EXPECT_FALSE(waited) << "the loader waited on the FIFO";
  // The next save puts a regular file in its place.
  ASSERT_TRUE(GetParam().save(config_.folder(), 1).ok());
  EXPECT_EQ(GetParam().loaded(config_.folder()), 1);
}

TEST_P(EachSavedFile, AFifoInPlaceOfTheTemporaryFailsTheSaveAtOnce) {
  ASSERT_TRUE(GetParam().save(config_.folder(), 0).ok());
  const std::string before = text_of(file());
  make_fifo(temp());
  auto pending = std::async(std::launch::async,
                            [save = GetParam().save, folder = config_.folder()] { return save(folder, 1); });
  if (pending.wait_for(5s) != std::future_status::ready) {
    int fd = ::open(temp().c_str(), O_RDONLY | O_NONBLOCK);
    ADD_FAILURE() << "the save waited on the FIFO";
    (void)pending.get();
    if (fd >= 0) ::close(fd);
    return;
  }
  EXPECT_FALSE(pending.get().ok());
  EXPECT_EQ(text_of(file()), before);
  EXPECT_EQ(GetParam().loaded(config_.folder()), 0);
}

TEST_P(EachSavedFile, ALeftoverTemporaryChangesNothingAndIsReused) {
  ASSERT_TRUE(GetParam().save(config_.folder(), 0).ok());
  // What a save killed half-way through writing leaves beside the file.
  { std::ofstream(temp(), std::ios::binary) << "{\"half"; }
  EXPECT_EQ(GetParam().loaded(config_.folder()), 0);
  ASSERT_TRUE(GetParam().save(config_.folder(), 1).ok());
  EXPECT_EQ(GetParam().loaded(config_.folder()), 1);
  EXPECT_FALSE(fs::exists(temp()));
}

// A save process killed at a random moment, 200 times: the file always holds
// one of the two records whole, and the loader takes it.
TEST_P(EachSavedFile, SavesKilledAtRandomMomentsLeaveTheOldOrTheNewContent) {
  const SavedFile& saved = GetParam();
  fs::path folder = config_.folder();
  ASSERT_TRUE(saved.save(folder, 1).ok());
  const std::string one = text_of(file());
  ASSERT_TRUE(saved.save(folder, 0).ok());
  const std::string zero = text_of(file());
  ASSERT_NE(zero, one);

  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Once the loop has saved for the first time, it is killed within the
  // next few saves, at any point of one.
  std::uniform_int_distribution<int> delay_us(0, 4000);

  const std::string program = SAVE_LOOP;
  const std::string kind = saved.kind;
  const std::string where = folder.string();
  int changed = 0, mid_write = 0;
  std::string last = zero;
  for (int round = 0; round < 200; ++round) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kind.c_str()),
                    const_cast<char*>(where.c_str()), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0);
    // "saving": the first save is done. A loop that fails ends instead.
    pollfd ready{out[0], POLLIN, 0};
    bool saving = ::poll(&ready, 1, 60000) == 1;
    ::close(out[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(saving) << "the save loop did not start in round " << round;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself in round " << round;

    const std::string now = text_of(file());
    ASSERT_TRUE(now == zero || now == one) << "round " << round << ": the file holds \"" << now << "\"";
    ASSERT_NE(saved.loaded(folder), std::nullopt) << "round " << round << ": the loader fell back";
    changed += now != last;
    mid_write += fs::exists(temp());
    last = now;
  }
  // The kills did land among the saves.
  EXPECT_GT(changed, 20);
  RecordProperty("rounds_changed", changed);
  RecordProperty("rounds_with_a_leftover_temporary", mid_write);
  ASSERT_TRUE(saved.save(folder, 1).ok());
  EXPECT_EQ(saved.loaded(folder), 1);
}

INSTANTIATE_TEST_SUITE_P(SavedFiles, EachSavedFile, ::testing::ValuesIn(saved_files()), kind_name);

TEST(SavedFiles, EveryFileTheApplicationWritesIsCovered) {
  std::vector<std::string> files;
  for (const auto& f : saved_files()) files.push_back(f.file.string());
  EXPECT_EQ(files, (std::vector<std::string>{"ui-state.json", "social-settings.json", ".window-state.json",
                                             "launchers/minecraft.json", "launchers/installed.json"}));
}

}  // namespace
}  // namespace vessmark::saved_files
