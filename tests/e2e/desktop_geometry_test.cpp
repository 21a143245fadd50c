// The application itself under Xvfb against the stand-in site: the main
// window's size and position outlive a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "desktop_harness.h"

namespace vessmark::e2e {
namespace {

// The file the application keeps the main window's geometry in; with XDG_CONFIG_HOME unset the
// path becomes relative to the working folder.
std::filesystem::path geometry_file() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  return std::filesystem::path(config ? config : "") / "com.thevessmark.desktop" / ".window-state.json";
}

// A missing file reads as an empty string; used only to show what was saved when the restored
// geometry is wrong.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first run moves and resizes the window, then the site closes it; the second run must come up
// with that same geometry.
TEST(DesktopShell, WindowGeometrySurvivesARestart) {
  const WindowRect moved{150, 120, 1024, 700};
  StandInSite site;
  ASSERT_TRUE(site.start()) << site.describe();
  {
    RunningApp first({});
    ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout)) << site.describe() << first.output();
    auto window = wait_for_window(first.pid(), kShortTimeout);
    ASSERT_TRUE(window);
    auto before = window_rect(*window);
    ASSERT_TRUE(before);
    // Without this check, a window that already had this geometry would pass the test even if
    // nothing were saved.
    ASSERT_NE(*before, moved) << "the window already has the geometry this test gives it";
    ASSERT_TRUE(resize_window(*window, moved.width, moved.height));
    ASSERT_TRUE(move_window(*window, moved.x, moved.y));
    ASSERT_TRUE(wait_for_rect(*window, moved, kShortTimeout)) << describe(window_rect(*window).value_or(WindowRect{}));
    std::this_thread::sleep_for(Millis{1000});
    // The site page closes the window (its page goes with it, so the reply
    // may never arrive); the application then ends.
    int close = site.post("desktop_control", {{"action", "close"}});
    ASSERT_TRUE(site.wait_command(close, "received")) << site.describe();
    EXPECT_EQ(first.wait_exit(kShortTimeout), 0) << first.output();
  }
  // The first instance has fully ended here, so the file must be there before the second start can
  // read it.
  ASSERT_TRUE(std::filesystem::exists(geometry_file())) << geometry_file();

  // Only reports after this mark count, so the first run's page load cannot satisfy the wait
  // below.
  std::size_t from = site.mark();
  RunningApp second({});
  ASSERT_TRUE(site.wait_for(is_page_at(site_url("/")), kLoadTimeout, from)) << site.describe() << second.output();
  auto window = wait_for_window(second.pid(), kShortTimeout);
  ASSERT_TRUE(window);
  EXPECT_TRUE(wait_for_rect(*window, moved, Millis{5000}))
      << "after the restart: " << describe(window_rect(*window).value_or(WindowRect{})) << ", saved "
      << read_text(geometry_file());
  Image shot = screenshot("desktop_restored.png");
  EXPECT_TRUE(shot.ok());
}

}  // namespace
}  // namespace vessmark::e2e
