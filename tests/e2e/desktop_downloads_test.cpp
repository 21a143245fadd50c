// Downloads that a site page starts without any gesture of the user (a link
// with a `download` name, clicked by script), in the real window: the file
// they are named after stays as it was, whatever the download folder is like.
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path home() { return fs::path(std::getenv("HOME")); }

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Every file under `folder` with its text; hidden names too.
std::map<std::string, std::string> contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), folder).string();
    if (rel.rfind(".config", 0) == 0 || rel.rfind(".cache", 0) == 0 || rel.rfind(".local", 0) == 0 ||
        rel.rfind(".dbus", 0) == 0 || rel.rfind(".pki", 0) == 0)
      continue;  // the application's and the session's own
    out[rel] = read_text_file(e.path().string());
  }
  return out;
}

// Has the site's page download its own page "/f" under `name`, as a hostile
// page may: no user gesture.
std::string download_script(const std::string& name) {
  return "(() => { const a = document.createElement('a'); a.href = '/f'; a.download = '" + name +
         "'; document.body.appendChild(a); a.click(); return true; })()";
}

class DesktopDownloads : public ::testing::Test {
 protected:
  // The application on the site's home page.
  void start() {
    ASSERT_TRUE(site_.start()) << site_.describe();
    app_ = std::make_unique<RunningApp>(std::vector<std::string>{});
    ASSERT_TRUE(app_->started()) << app_->output();
    ASSERT_TRUE(site_.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site_.describe() << app_->output();
  }
  void download(const std::string& name) {
    auto ran = site_.run_script(download_script(name));
    ASSERT_TRUE(ran) << site_.describe();
    ASSERT_EQ((*ran)["ok"], true) << ran->dump();
    // The page itself is fetched by the download.
    ASSERT_TRUE(site_.wait_for(is_request_for("/f"), kShortTimeout)) << site_.describe();
  }
  // Waits until `path` holds the site's page.
  bool wait_for_download(const fs::path& path) {
    auto deadline = Clock::now() + kShortTimeout;
    while (Clock::now() < deadline) {
      if (read_text_file(path.string()).find("Stand-in site") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  StandInSite site_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(DesktopDownloads, FileOfTheSameNameIsKeptAndTheDownloadTakesAFreeName) {
  fs::create_directories(home() / "Downloads");
  write(home() / "Downloads" / "report.pdf", "mine");
  write(home() / "Downloads" / "report (1).pdf", "mine too");
  start();
  if (HasFatalFailure()) return;
  download("report.pdf");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_download(home() / "Downloads" / "report (2).pdf")) << app_->output();
  auto files = contents(home() / "Downloads");
  EXPECT_EQ(files.size(), 3u) << "nothing else is left behind";
  EXPECT_EQ(files["report.pdf"], "mine");
  EXPECT_EQ(files["report (1).pdf"], "mine too");
}

TEST_F(DesktopDownloads, WithoutADownloadFolderOneIsMadeAndHomeIsLeftAlone) {
  write(home() / "victim.txt", "mine");
  auto before = contents(home());
  start();
  if (HasFatalFailure()) return;
  download("victim.txt");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_download(home() / "Downloads" / "victim.txt")) << app_->output();
  auto after = contents(home());
  after.erase("Downloads/victim.txt");
  EXPECT_EQ(after, before);
}

TEST_F(DesktopDownloads, ConfiguredDownloadFolderIsUsed) {
  fs::create_directories(home() / ".config");
  write(home() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n");
  fs::create_directories(home() / "Saved files");
  write(home() / "Saved files" / "notes.txt", "mine");
  start();
  if (HasFatalFailure()) return;
  download("notes.txt");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_for_download(home() / "Saved files" / "notes (1).txt")) << app_->output();
  EXPECT_EQ(read_text_file((home() / "Saved files" / "notes.txt").string()), "mine");
  EXPECT_FALSE(fs::exists(home() / "Downloads"));
}

// A folder nobody can write into, also as root (immutable); false when this
// machine cannot make one.
bool make_unwritable(const fs::path& folder) {
  if (::chmod(folder.c_str(), 0555) != 0) return false;
  if (::geteuid() != 0) return true;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  ::close(fd);
  return done;
}

void make_writable(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  (void)::chmod(folder.c_str(), 0755);
}

TEST_F(DesktopDownloads, ReadOnlyFolderGetsNothingAndNothingElseIsWritten) {
  fs::path downloads = home() / "Downloads";
  fs::create_directories(downloads);
  write(downloads / "notes.txt", "mine");
  if (!make_unwritable(downloads)) GTEST_SKIP() << "no folder here can be made unwritable";
  auto before = contents(home());
  start();
  if (!HasFatalFailure()) download("notes.txt");
  bool refused = !HasFatalFailure() && wait_for_output(*app_, "Could not save the download notes.txt", kShortTimeout);
  make_writable(downloads);
  ASSERT_TRUE(refused) << app_->output();
  EXPECT_EQ(contents(home()), before);
}

}  // namespace
}  // namespace vessmark::e2e
