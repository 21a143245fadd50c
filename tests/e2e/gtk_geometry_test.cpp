// Window geometry on a real display: the GTK backend's monitor list is the
// display's screen in physical pixels, and the framework's geometry service
// puts a window back at its saved position only where that screen shows it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend_host.h"
#include "framework/app.h"
#include "framework/services/window_geometry.h"
#include "platform/gtk/gtk_backend.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;
namespace fs = std::filesystem;
using e2e::RecordingHost;
using e2e::run_until;

// The one screen that the test runner gives its Xvfb display.
const std::vector<fw::MonitorInfo> kRunnerScreen = {
    fw::MonitorInfo{fw::PhysicalRect{{0, 0}, {1600, 1000}}, 1.0}};

// Asks for the monitor list before the loop, on the loop, from a second thread started on the
// loop, and after the loop ends. Only the two calls made while the loop runs may succeed. Both
// must give the single 1600×1000 screen at scale 1.0.
TEST(Monitors, AreTheDisplaysScreenInPhysicalPixelsFromAnyThread) {
  GtkBackend backend;
  RecordingHost host;
  EXPECT_FALSE(backend.monitors().ok());  // no display before the loop runs
  std::optional<Result<std::vector<fw::MonitorInfo>>> on_loop;
  std::optional<Result<std::vector<fw::MonitorInfo>>> from_thread;
  std::atomic<bool> answered{false};
  std::thread other;
  // answered is the stop condition passed to run_until. The thread sets it only after its
  // monitors() call has returned, so that call is made before the loop stops.
  int code = run_until(
      backend, host,
      [&] {
        on_loop.emplace(backend.monitors());
        other = std::thread([&] {
          from_thread.emplace(backend.monitors());
          answered = true;
        });
      },
      [&] { return answered.load(); });
  // The thread captures locals by reference, and destroying a joinable std::thread calls
  // std::terminate, so it is joined before any check.
  if (other.joinable()) other.join();
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(on_loop && on_loop->ok()) << (on_loop ? on_loop->error().message() : "not asked");
  EXPECT_EQ(on_loop->value(), kRunnerScreen);
  ASSERT_TRUE(from_thread && from_thread->ok());
  EXPECT_EQ(from_thread->value(), kRunnerScreen);
  EXPECT_FALSE(backend.monitors().ok());  // the loop has ended
}

// One saved position and whether the service should apply it.
struct SavedCase {
  const char* name;
  std::int32_t x, y;
  bool restored;  // else the window stays where its definition puts it
};

class SavedPosition : public ::testing::TestWithParam<SavedCase> {};

// The saved file holds 640×480 at (x, y), while the definition says 800×600 at logical (30, 40).
// The saved size always wins. The saved position is applied only where a window there would show
// on the 1600×1000 screen. Otherwise the definition's position stays, which at scale 1.0 is
// physical (30, 40).
TEST_P(SavedPosition, IsRestoredOnlyWhereTheScreenShowsTheWindow) {
  const auto& c = GetParam();
  // The process id and case name keep concurrent runs and the four cases from sharing one file.
  fs::path file = fs::temp_directory_path() /
                  ("vessmark-geometry-" + std::to_string(::getpid()) + "-" + c.name + ".json");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the service reads the file.
  std::ofstream(file) << R"({"main":{"width":640,"height":480,"x":)" << c.x << R"(,"y":)" << c.y
                      << R"(,"maximized":false}})";

  fw::services::WindowGeometryOptions options;
  options.file = file;
  // Only the window labelled main has its geometry handled by the service.
  options.filter = [](const std::string& label) { return label == "main"; };
  std::optional<Result<fw::PhysicalPosition>> position;
  std::optional<Result<fw::PhysicalSize>> size;
  fw::Builder builder;
  builder.service(std::make_unique<fw::services::WindowGeometry>(std::move(options)));
  builder.setup([&](fw::App& app) -> Result<void> {
    fw::WindowDefinition def;
    def.label = "main";
    def.url = fw::WebviewUrl::external("about:blank");
    def.inner_size = {800, 600};
    def.position = fw::LogicalPosition{30, 40};
    // Created hidden and then shown, so the service's geometry is in place when it first appears.
    def.visible = false;
    VM_TRY_ASSIGN(fw::Window window, fw::WebviewWindowBuilder(app, def).build());
    VM_TRY(window.show());
    fw::App handle = app;
    (void)app.loop().post_delayed(std::chrono::milliseconds(700), [&, window, handle] {
      position.emplace(window.outer_position());
      size.emplace(window.inner_size());
      handle.exit(0);
    });
    (void)app.loop().post_delayed(std::chrono::seconds(60), [handle] { handle.exit(3); });
    return {};
  });
  fw::Context context;
  context.identifier = "app.vessmark.e2e";
  auto built = builder.build(std::move(context), std::make_unique<GtkBackend>());
  ASSERT_TRUE(built.ok()) << built.error().message();
  fw::App app = built.value();
  auto code = app.run();
  // Removed before the assertions, since a failing ASSERT returns from the test and would leave
  // the file behind.
  fs::remove(file);
  ASSERT_TRUE(code.ok()) << code.error().message();
  ASSERT_EQ(code.value(), 0);
  ASSERT_TRUE(position && position->ok());
  ASSERT_TRUE(size && size->ok());
  EXPECT_EQ(size->value(), (fw::PhysicalSize{640, 480}));  // the size is restored either way
  fw::PhysicalPosition expected = c.restored ? fw::PhysicalPosition{c.x, c.y} : fw::PhysicalPosition{30, 40};
  EXPECT_EQ(position->value(), expected);
}

// Worked bounds for the 640-wide window. At x 1500 it spans 1500 to 2140 and still overlaps the
// screen's 0 to 1600. At x -900 it spans -900 to -260, wholly left of 0. At (5000, 4000) it lies
// past both edges. Test names are the cases' name fields.
INSTANTIATE_TEST_SUITE_P(
    Positions, SavedPosition,
    ::testing::Values(SavedCase{"on_the_screen", 200, 150, true},
                      SavedCase{"over_the_right_edge_but_shown", 1500, 100, true},
                      SavedCase{"beyond_the_screen", 5000, 4000, false},
                      SavedCase{"left_of_the_screen", -900, 100, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessmark::platform::gtk
