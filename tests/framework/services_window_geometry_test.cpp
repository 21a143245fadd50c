/*
 * Checks a service that records the inner size, outer position and maximized flag of the windows
 * its filter accepts in a JSON file, and applies them again when the application next starts. Each
 * test starts one or more runs through AppRun on the headless backend and sends resize and move
 * events with place. It then reads the file through the fixture's saved helper, or looks at the
 * backend's window model and its log of operations. A run in an inner scope has ended before the
 * test reads the file, so the file seen is the one that run left behind. The cases cover maximize,
 * fullscreen and minimize keeping the normal rectangle, the label filter, checks against the
 * monitors, and unusable files that fall back to the builder's defaults.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.h"
#include "framework/services/window_geometry.h"
#include "platform/headless/headless_backend.h"
#include "support/temp_folder.h"

namespace vessmark::framework::services {
namespace {

namespace fs = std::filesystem;
using platform::headless::HeadlessBackend;

// Builds a monitor with the physical rectangle (x, y, w, h); the second field is fixed at 1.0 for
// every monitor in these tests.
MonitorInfo monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return MonitorInfo{PhysicalRect{{x, y}, {w, h}}, 1.0};
}

// Default monitor layout for AppRun: one 1920 x 1080 screen whose top-left corner is at the
// origin.
const std::vector<MonitorInfo> kOneScreen = {monitor(0, 0, 1920, 1080)};

// One run of an application whose set-up builds the hidden window "main"
// (800 x 600 at 0,0) and, when asked, a second window "popup-1".
class AppRun {
 public:
  // Passing std::nullopt for monitors makes the backend report no monitor list. The constructor
  // returns only after the backend is running and synced, so tests can inspect the window model
  // straight away.
  AppRun(const fs::path& file, std::optional<std::vector<MonitorInfo>> monitors = kOneScreen,
      bool popup = false, bool keep_open = false) {
    WindowGeometryOptions options;
    options.file = file;
    // Only "main" passes the filter; "popup-1" exists so that the test of the filter can show it
    // is left out.
    options.filter = [](const std::string& label) { return label == "main"; };
    Builder builder;
    builder.service(std::make_unique<WindowGeometry>(std::move(options)));
    builder.setup([popup, keep_open](App& app) -> Result<void> {
      WebviewWindowBuilder main(app, "main", WebviewUrl::app("index.html"));
      // These 800 x 600 hidden defaults are what the tests expect whenever no usable saved state
      // exists; keeping the window hidden lets the first test check that restoring never shows it.
      main.inner_size(800, 600).visible(false);
      VM_TRY_ASSIGN(Window window, main.build());
      if (keep_open)
        VM_TRY(window.on_window_event([](Window, const WindowEvent& event) {
          if (auto* close = std::get_if<WindowCloseRequested>(&event))
            close->request->prevent_close();
        }));
      if (popup) {
        WebviewWindowBuilder other(app, "popup-1", WebviewUrl::app("index.html"));
        other.visible(false);
        VM_TRY(other.build());
      }
      return {};
    });
    Context context;
    context.identifier = "org.example.geometry";
    auto be = std::make_unique<HeadlessBackend>();
    be->set_monitors(std::move(monitors));  // none: the list is not available
    // The raw pointer is taken before be is moved into build, because be is empty after the move.
    backend = be.get();
    auto built = builder.build(std::move(context), std::move(be));
    EXPECT_TRUE(built.ok()) << built.error().message();
    app.emplace(std::move(built).value());
    // The event loop runs on its own thread while the test thread drives the backend; run's result
    // is not used.
    loop_ = std::thread([this] { (void)app->run(); });
    EXPECT_TRUE(backend->wait_until_running());
    EXPECT_TRUE(backend->sync());
  }
  // Stopping in the destructor means a run in an inner scope has ended before the next line reads
  // the file or starts another run on it.
  ~AppRun() { stop(); }

  // The joinable check makes a second stop a no-op; exit(0) asks the loop to end and join waits
  // for run to return.
  void stop() {
    if (!loop_.joinable()) return;
    app->exit(0);
    loop_.join();
  }

  Window window(const std::string& label = "main") { return *app->get_window(label); }
  // Resizes and moves as the user would, with the events that follow.
  void place(const std::string& label, std::uint32_t w, std::uint32_t h, std::int32_t x,
             std::int32_t y) {
    (void)window(label).set_inner_size({w, h});
    (void)window(label).set_outer_position({x, y});
    // The events are sent explicitly, so the service receives the same resize and move
    // notifications that a user drag would produce.
    backend->send_window_event(label, WindowResized{{w, h}});
    backend->send_window_event(label, WindowMoved{{x, y}});
  }
  // Matches a recorded backend operation that starts with the prefix; rfind with position 0 is a
  // starts-with test.
  bool did(const std::string& operation_prefix) const {
    for (const auto& op : backend->operations())
      if (op.rfind(operation_prefix, 0) == 0) return true;
    return false;
  }

  HeadlessBackend* backend = nullptr;
  std::optional<App> app;

 private:
  std::thread loop_;
};

class WindowGeometryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name must match the identifier that AppRun puts in the Context, so the file path
    // follows the application identifier.
    file_ = dir_ / "org.example.geometry" / std::string(kWindowStateFileName);
  }

  void write(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // Returns std::nullopt when the file is missing, fails to parse or has no entry for the label,
  // so a test cannot tell these cases apart.
  std::optional<SavedWindowState> saved(const std::string& label = "main") {
    auto text = read_file(file_);
    if (!text.ok()) return std::nullopt;
    auto states = parse_window_state(text.value());
    if (!states.ok()) return std::nullopt;
    auto it = states.value().find(label);
    if (it == states.value().end()) return std::nullopt;
    return it->second;
  }

  vessmark::testing::TempFolder dir_{"vm-geometry"};
  fs::path file_;
};

// First run: the window is moved to 1000 x 700 at (30, 40). The second run applies that rectangle
// but never shows the window.
TEST_F(WindowGeometryFile, SizeAndPositionComeBackAtTheNextStartWhileHidden) {
  {
    AppRun first(file_);
    first.place("main", 1000, 700, 30, 40);
  }
  EXPECT_EQ(saved(), (SavedWindowState{1000, 700, 30, 40, false}));

  AppRun second(file_);
  auto model = second.backend->window("main");
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->inner_size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(model->position, (PhysicalPosition{30, 40}));
  EXPECT_FALSE(model->maximized);
  EXPECT_FALSE(model->visible);
  EXPECT_FALSE(second.did("show_window"));
}

// The second place call stands for the maximized frame the platform reports. The file keeps the
// earlier 1000 x 700 at (30, 40) and only sets the flag to true, and the next run gets back both
// the rectangle and the maximized state.
TEST_F(WindowGeometryFile, MaximizedWindowKeepsItsNormalRectangle) {
  {
    AppRun first(file_);
    first.place("main", 1000, 700, 30, 40);
    (void)first.window().maximize();
    first.place("main", 1920, 1080, 0, 0);
  }
  EXPECT_EQ(saved(), (SavedWindowState{1000, 700, 30, 40, true}));

  AppRun second(file_);
  auto model = second.backend->window("main");
  EXPECT_TRUE(model->maximized);
  EXPECT_EQ(model->inner_size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(model->position, (PhysicalPosition{30, 40}));
}

TEST_F(WindowGeometryFile, FullscreenIsNeitherSavedNorRestored) {
  struct Case {
    const char* name;
    bool maximized_before;
  };
  for (const Case c : {Case{"from a normal window", false}, Case{"from a maximized one", true}}) {
    // Removing the file makes each case start fresh, with no state left from the previous
    // iteration.
    fs::remove(file_);
    {
      AppRun first(file_);
      first.place("main", 1000, 700, 30, 40);
      if (c.maximized_before) {
        (void)first.window().maximize();
        // The maximized frame here is 1920 x 1040 at (0, 40); like the fullscreen frame that
        // follows, it must not replace the saved 1000 x 700.
        first.place("main", 1920, 1040, 0, 40);
      }
      (void)first.window().set_fullscreen(true);
      first.place("main", 1920, 1080, 0, 0);
      // The application ends while the window is fullscreen.
    }
    // The maximized flag records the state before fullscreen, and fullscreen itself is not stored.
    EXPECT_EQ(saved(), (SavedWindowState{1000, 700, 30, 40, c.maximized_before})) << c.name;
    AppRun second(file_);
    auto model = second.backend->window("main");
    EXPECT_FALSE(model->fullscreen) << c.name;
    EXPECT_FALSE(second.did("set_window_fullscreen")) << c.name;
    EXPECT_EQ(model->inner_size, (PhysicalSize{1000, 700})) << c.name;
  }
}

TEST_F(WindowGeometryFile, MinimizedWindowKeepsItsLastRectangle) {
  {
    AppRun first(file_);
    first.place("main", 1000, 700, 30, 40);
    (void)first.window().minimize();
    // The size and position reported while minimized are ignored, so the normal 1000 x 700 at (30,
    // 40) stays in the file.
    first.place("main", 160, 28, -32000, -32000);
  }
  EXPECT_EQ(saved(), (SavedWindowState{1000, 700, 30, 40, false}));
}

TEST_F(WindowGeometryFile, SavedWhenTheWindowIsAskedToClose) {
  AppRun run(file_, kOneScreen, false, /*keep_open=*/true);
  run.place("main", 1111, 777, 12, 34);
  // Resizing alone writes nothing. The file appears only after the close request and sync, while
  // the prevented close keeps the app running.
  EXPECT_FALSE(fs::exists(file_));
  run.backend->user_close("main");
  ASSERT_TRUE(run.backend->sync());
  EXPECT_EQ(saved(), (SavedWindowState{1111, 777, 12, 34, false}));
}

TEST_F(WindowGeometryFile, OnlyWindowsThatPassTheFilterAreKept) {
  {
    AppRun first(file_, kOneScreen, /*popup=*/true);
    // Only the popup is moved. Even so, "main" gets an entry (with its defaults) and "popup-1"
    // gets none.
    first.place("popup-1", 500, 400, 70, 80);
  }
  EXPECT_TRUE(saved("main").has_value());
  EXPECT_FALSE(saved("popup-1").has_value());
}

TEST_F(WindowGeometryFile, PositionIsRestoredOnlyWhereAMonitorShowsIt) {
  struct Case {
    const char* name;
    std::optional<std::vector<MonitorInfo>> monitors;
    std::int32_t x, y;
    bool restored;
  };
  // The second monitor covers x from -1280 to -1, so a window at x = -1200 lands on it. With
  // kOneScreen alone the same spot is off every monitor.
  const std::vector<MonitorInfo> two = {monitor(0, 0, 1920, 1080), monitor(-1280, 0, 1280, 1024)};
  const Case cases[] = {
      {"on the screen", kOneScreen, 30, 40, true},
      {"on a monitor left of the primary", two, -1200, 100, true},
      {"on a monitor that is gone", kOneScreen, -1200, 100, false},
      {"far outside", kOneScreen, 5000, 5000, false},
      {"a sliver left on screen", kOneScreen, 1900, 100, false},
      {"no monitor list", std::nullopt, 30, 40, false},
  };
  for (const auto& c : cases) {
    write("{\"main\":{\"width\":1000,\"height\":700,\"x\":" + std::to_string(c.x) +
          ",\"y\":" + std::to_string(c.y) + ",\"maximized\":false}}");
    AppRun run(file_, c.monitors);
    auto model = run.backend->window("main");
    // The size is restored in every case; only the position depends on the monitors.
    EXPECT_EQ(model->inner_size, (PhysicalSize{1000, 700})) << c.name;
    EXPECT_EQ(run.did("set_window_outer_position"), c.restored) << c.name;
    if (c.restored) {
      EXPECT_EQ(model->position, (PhysicalPosition{c.x, c.y})) << c.name;
    }
  }
}

// Each unusable file leads to the 800 x 600 defaults with no resize call. The run then writes the
// defaults back over the bad file.
TEST_F(WindowGeometryFile, UnusableFileGivesTheDefaultsAndIsRewritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  const std::string valid = R"({"main":{"width":1000,"height":700,"x":30,"y":40,"maximized":false}})";
  const Case cases[] = {
      {"not JSON", "{\"main\": {\"width\": 10"},
      {"empty", ""},
      {"a list", "[1,2]"},
      {"oversized", valid + std::string(kMaxWindowStateBytes, ' ')},
      {"zero width", R"({"main":{"width":0,"height":700,"x":30,"y":40,"maximized":false}})"},
      {"negative height", R"({"main":{"width":10,"height":-7,"x":30,"y":40,"maximized":false}})"},
      {"fractional size", R"({"main":{"width":10.5,"height":7,"x":30,"y":40,"maximized":false}})"},
      {"position beyond 32 bits",
       R"({"main":{"width":10,"height":7,"x":3000000000,"y":40,"maximized":false}})"},
      {"text flag", R"({"main":{"width":10,"height":7,"x":30,"y":40,"maximized":"yes"}})"},
      {"missing key", R"({"main":{"width":10,"height":7,"x":30,"maximized":false}})"},
      {"unknown key",
       R"({"main":{"width":10,"height":7,"x":30,"y":40,"maximized":false,"fullscreen":true}})"},
      {"duplicate key",
       R"({"main":{"width":10,"width":20,"height":7,"x":30,"y":40,"maximized":false}})"},
  };
  for (const auto& c : cases) {
    write(c.text);
    {
      AppRun run(file_);
      auto model = run.backend->window("main");
      EXPECT_EQ(model->inner_size, (PhysicalSize{800, 600})) << c.name;
      EXPECT_FALSE(run.did("set_window_inner_size")) << c.name;
      EXPECT_FALSE(model->maximized) << c.name;
    }
    EXPECT_EQ(saved(), (SavedWindowState{800, 600, 0, 0, false})) << c.name;
  }
}

// A round trip through write and parse keeps both labels and the negative x without change.
TEST(WindowStateText, WrittenFileReadsBackTheSame) {
  WindowStateMap states = {{"main", {1280, 850, -20, 15, true}}, {"other", {1, 1, 0, 0, false}}};
  auto text = write_window_state(states);
  ASSERT_TRUE(text.ok());
  auto back = parse_window_state(text.value());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back.value(), states);
}

// The cases show that at least 50 pixels in each direction, or the whole window if it is smaller,
// must fall on one monitor. At x = 1870, 1920 - 1870 leaves 50 columns, so the window counts as
// visible; at x = 1871 only 49 remain. At y = -580 a 600-pixel-high window shows only 20 rows. A
// 20 x 20 window fits wholly on the screen. In the far-away case, x plus the width goes past the
// int32 maximum, and the case expects false.
TEST(WindowStateText, VisibilityNeedsEnoughOfTheWindowOnOneMonitor) {
  struct Case {
    const char* name;
    SavedWindowState state;
    bool visible;
  };
  const Case cases[] = {
      {"inside", {800, 600, 100, 100, false}, true},
      {"50 pixels each way on screen", {800, 600, 1870, 1030, false}, true},
      {"49 pixels wide on screen", {800, 600, 1871, 100, false}, false},
      {"above the screen", {800, 600, 100, -580, false}, false},
      {"small window wholly on screen", {20, 20, 1900, 1060, false}, true},
      {"far away", {800, 600, 2147483000, 2147483000, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(position_visible(c.state, kOneScreen), c.visible) << c.name;
  // With an empty monitor list, no position counts as visible.
  EXPECT_FALSE(position_visible({800, 600, 100, 100, false}, {}));
}

}  // namespace
}  // namespace vessmark::framework::services
