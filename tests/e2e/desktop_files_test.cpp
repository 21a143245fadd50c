// The application itself under Xvfb against the stand-in site, with its
// files and its instance folder as a hostile or unlucky machine leaves them:
// FIFOs in place of its files, and its /tmp folder name taken by someone
// else when there is no runtime folder; its instance socket crowded by slow
// and silent clients.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"ui-state.json", "social-settings.json", ".window-state.json",
                                  "launchers/minecraft.json", "launchers/installed.json"};

fs::file_type type_of(const fs::path& path) { return fs::symlink_status(path).type(); }

TEST(DesktopFiles, StartsPastFifosInPlaceOfItsFilesAndSavesOverThem) {
  for (const char* name : kFiles) {
    fs::path path = app_config_file(name);
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
  }
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();
  // Every file counted as unreadable: the defaults, so the home section.
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout))
      << "the start did not reach the site\n" << site.describe() << app.output();
  ASSERT_TRUE(wait_for_window(app.pid(), kShortTimeout)) << app.output();
  auto ui = site.invoke("desktop_ui_state", Json::object());
  ASSERT_TRUE(ui) << site.describe();
  EXPECT_NE((*ui).value("text", "").find("\"initialized\":false"), std::string::npos) << ui->dump();
  // A save puts a regular file in the FIFO's place.
  auto saved = site.invoke("desktop_ui_state", {{"preferences", {{"theme", "light"}}}});
  ASSERT_TRUE(saved) << site.describe();
  EXPECT_EQ((*saved)["ok"], true) << saved->dump();

  int close = site.post("desktop_control", {{"action", "close"}});
  ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
  EXPECT_EQ(app.wait_exit(kShortTimeout), 0) << app.output();
  // The window's geometry, saved at the end, replaced its FIFO with a file
  // too; the files nothing wrote are as they were.
  EXPECT_EQ(type_of(app_config_file(".window-state.json")), fs::file_type::regular);
  EXPECT_NE(read_text_file(app_config_file(".window-state.json")).find("\"main\""), std::string::npos);
  EXPECT_EQ(type_of(app_config_file("ui-state.json")), fs::file_type::regular);
  EXPECT_NE(read_text_file(app_config_file("ui-state.json")).find("\"theme\":\"light\""), std::string::npos);
  for (const char* name : {"social-settings.json", "launchers/minecraft.json", "launchers/installed.json"})
    EXPECT_EQ(type_of(app_config_file(name)), fs::file_type::fifo) << name;
}

// Restores an environment variable at the end of a test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_) ::setenv(name_, value_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// Both starts run as a user id of their own (a user namespace that maps it to
// ours), whose /tmp folder name this test takes first: whatever earlier
// starts of ours left in /tmp, the name is taken the same way every time.
TEST(DesktopFiles, StartsAndHandsOverWhenItsTmpFolderNameIsTaken) {
  SavedVariable runtime("XDG_RUNTIME_DIR");
  ::unsetenv("XDG_RUNTIME_DIR");
  OwnUser user;
  const fs::path shared = user.tmp_folder();
  // What anyone can leave there: a symlink to a folder that is not ours.
  ASSERT_EQ(::symlink("/nonexistent-folder-of-another-user", shared.c_str()), 0);
  const std::vector<std::string>& as_that_user = user.launcher();

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({}, as_that_user);
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  const char* cache = std::getenv("XDG_CACHE_HOME");
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(type_of(fs::path(cache) / "com.thevessmark.desktop" / "instance.sock"), fs::file_type::socket);
  EXPECT_EQ(type_of(shared), fs::file_type::symlink);

  std::size_t from = site.mark();
  RunningApp second({"thevessmark://user/alice"}, as_that_user);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_exit(kShortTimeout), 0) << second.output();
  auto taken = site.wait_for(
      [](const Json& r) { return is_pending_report(site_url("/"))(r) && r.value("reason", "") == "event"; },
      kShortTimeout, from);
  ASSERT_TRUE(taken) << site.describe() << app.output();
  EXPECT_EQ((*taken)["target"], site_url("/u/alice"));
}

// A connection to the running instance's socket; -1 when none was made
// within half a second.
int connect_to(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  timeval limit{0, 500000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client that sends a hand-over one byte a second, and a thousand that
// connect and say nothing: a later start's link still reaches the running
// application, and that start ends at once.
TEST(DesktopFiles, SecondStartIsHandedOverPastSlowAndSilentConnections) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 2048) {
    if (files.rlim_max < 2048) GTEST_SKIP() << "at most " << files.rlim_max << " descriptors";
    files.rlim_cur = 2048;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  const fs::path socket_path = fs::path(runtime) / "com.thevessmark.desktop" / "instance.sock";

  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  RunningApp app({});
  ASSERT_TRUE(app.started()) << app.output();
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  ASSERT_EQ(type_of(socket_path), fs::file_type::socket);

  std::vector<int> held;
  struct Closer {
    std::vector<int>& fds;
    ~Closer() {
      for (int fd : fds) ::close(fd);
    }
  } closer{held};
  std::atomic<bool> stop{false};
  int slow = connect_to(socket_path);
  ASSERT_GE(slow, 0);
  held.push_back(slow);
  // A length of 200 bytes, then the body a byte a second.
  const char prefix[4] = {0, 0, 0, static_cast<char>(200)};
  std::thread trickle([&] {
    for (int i = 0; !stop && i < 60; ++i) {
      (void)!::send(slow, &prefix[std::min(i, 3)], 1, MSG_NOSIGNAL);
      for (int t = 0; !stop && t < 10; ++t) std::this_thread::sleep_for(Millis{100});
    }
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      thread.join();
    }
  } joiner{stop, trickle};
  for (int i = 0; i < 1000; ++i)
    if (int fd = connect_to(socket_path); fd >= 0) held.push_back(fd);
  ASSERT_GT(held.size(), 900u) << "the crowd could not connect";

  std::size_t from = site.mark();
  auto begin = std::chrono::steady_clock::now();
  RunningApp second({"thevessmark://user/alice"});
  ASSERT_TRUE(second.started());
  // Within its hand-over's ten seconds: the running instance took it.
  EXPECT_EQ(second.wait_exit(Millis{10000}), 0) << second.output();
  auto taken = site.wait_for(
      [](const Json& r) { return is_pending_report(site_url("/"))(r) && r.value("reason", "") == "event"; },
      kShortTimeout, from);
  ASSERT_TRUE(taken) << "the link never arrived\n" << site.describe() << app.output();
  EXPECT_EQ((*taken)["target"], site_url("/u/alice"));
  RecordProperty("hand_over_ms", static_cast<int>(std::chrono::duration_cast<Millis>(
                                                      std::chrono::steady_clock::now() - begin)
                                                      .count()));
}

}  // namespace
}  // namespace vessmark::e2e
