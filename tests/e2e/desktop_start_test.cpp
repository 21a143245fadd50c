// The application itself under Xvfb: starts in the environments a desktop
// gives it, fails a start it cannot make with the start-failure text, and
// ends on the system's request as on the user's own quit.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCouldNotStart = "Could not start The Vessmark desktop app: ";

// Sets an environment variable (none: unsets it) for as long as it lives;
// programs started meanwhile inherit it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A program run to its end: its exit code and what it wrote.
struct Ended {
  std::optional<int> code;
  std::string output;
};

Ended run_to_end(const fs::path& program) {
  auto child = ChildProcess::spawn(program, {});
  if (!child.ok()) return {std::nullopt, child.error().message()};
  child.value().take_stdin().close();
  auto out = std::make_shared<OutputLog>();
  collect_lines(child.value().take_stdout(), out);
  collect_lines(child.value().take_stderr(), out);
  auto status = child.value().wait_for(kShortTimeout);
  Ended ended;
  if (status.ok() && status.value()) ended.code = status.value()->code.value_or(-1);
  else (void)child.value().terminate(0);
  std::this_thread::sleep_for(Millis{200});  // the last lines
  for (const auto& line : out->lines()) ended.output += line + "\n";
  return ended;
}

TEST(DesktopStart, UnusableRuntimeFolderStartsAsWithoutOne) {
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  // Missing, and no program of the session can make it.
  ScopedEnv runtime("XDG_RUNTIME_DIR", "/dev/null/runtime");
  // The starts meet in /tmp then: as a user id of the test's own, whose
  // folder there goes again at the end.
  OwnUser user;
  RunningApp app({}, user.launcher());
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  EXPECT_EQ(fs::symlink_status(user.tmp_folder()).type(), fs::file_type::directory);
  // A second start meets the first one there and hands over.
  RunningApp second({}, user.launcher());
  EXPECT_EQ(second.wait_exit(kShortTimeout), 0) << second.output();
  EXPECT_EQ(app.output().find("Could not start"), std::string::npos) << app.output();
}

TEST(DesktopStart, NoDisplayFailsTheStartWithItsReason) {
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  Ended ended = run_to_end(VESSMARK_E2E_APP);
  EXPECT_EQ(ended.code, 101) << ended.output;
  EXPECT_NE(ended.output.find(std::string(kCouldNotStart) + "Could not open a display"), std::string::npos)
      << ended.output;
}

TEST(DesktopStart, ProgramWithoutItsExtensionFolderFailsTheStart) {
  char tmpl[] = "/tmp/vessmark-copy-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path folder = tmpl;
  fs::path copy = folder / "vessmark";
  fs::copy_file(VESSMARK_E2E_APP, copy);
  fs::permissions(copy, fs::perms::owner_all);
  Ended ended = run_to_end(copy);
  fs::remove_all(folder);
  EXPECT_EQ(ended.code, 101) << ended.output;
  // One line, naming the folder beside the program among those looked in.
  auto at = ended.output.find(kCouldNotStart);
  ASSERT_NE(at, std::string::npos) << ended.output;
  std::string line = ended.output.substr(at, ended.output.find('\n', at) - at);
  EXPECT_NE(line.find((folder / "webkit-extensions").string()), std::string::npos) << line;
}

// A logout's SIGTERM and a terminal's Ctrl+C end the program as its own quit
// does: exit code 0, the window's geometry saved.
class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, EndsAsTheUsersOwnQuit) {
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  fs::path saved = app_config_file(".window-state.json");
  fs::remove(saved);
  RunningApp app({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << app.output();
  auto window = wait_for_window(app.pid(), kShortTimeout);
  ASSERT_TRUE(window);
  ASSERT_TRUE(resize_window(*window, 900, 640));
  ASSERT_TRUE(wait_for_rect(*window, WindowRect{window_rect(*window)->x, window_rect(*window)->y, 900, 640},
                            kShortTimeout));
  std::this_thread::sleep_for(Millis{500});
  ASSERT_EQ(::kill(app.pid(), GetParam()), 0);
  EXPECT_EQ(app.wait_exit(kShortTimeout), 0) << app.output();
  std::string state = read_text_file(saved);
  auto record = Json::parse(state, nullptr, false);
  ASSERT_TRUE(record.is_object()) << state;
  EXPECT_EQ(record["main"]["width"], 900) << state;
  EXPECT_EQ(record["main"]["height"], 640) << state;
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Interrupt"; });

}  // namespace
}  // namespace vessmark::e2e
