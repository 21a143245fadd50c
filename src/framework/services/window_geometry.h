#pragma once
// Remembers the geometry of windows across runs in one JSON file:
//
//   {
//     "main": { "width": 1280, "height": 850, "x": 40, "y": 30, "maximized": false }
//   }
//
// Sizes are the physical inner size, positions the physical outer position.
// A window that passes the filter gets its saved geometry when it is built
// (build it hidden so it is in place before it is first shown); the geometry
// is saved when the window is asked to close, when it is gone and at exit.
// Only the rectangle of a normal window is remembered: while a window is
// fullscreen, minimized or maximized the last normal rectangle is kept, with
// the maximized flag beside it. A saved position is used only where a monitor
// still shows the window. A missing, unreadable, oversized or malformed file
// gives no saved geometry.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/backend.h"
#include "framework/service.h"

namespace vessmark::framework::services {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";
inline constexpr std::size_t kMaxWindowStateBytes = 64 * 1024;

// What is saved and restored.
enum StateFlag : unsigned {
  kStateSize = 1,
  kStatePosition = 2,
  kStateMaximized = 4,
};
inline constexpr unsigned kDefaultStateFlags = kStateSize | kStatePosition | kStateMaximized;

// How much of a window (each way, in physical pixels, or all of a smaller
// window) a monitor must show for a saved position to be used.
inline constexpr std::uint32_t kMinVisiblePixels = 50;

struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool maximized = false;
  bool operator==(const SavedWindowState&) const = default;
};
using WindowStateMap = std::map<std::string, SavedWindowState>;

Result<WindowStateMap> parse_window_state(std::string_view text);
Result<std::string> write_window_state(const WindowStateMap& states);
// Never fails: any problem with the file gives an empty map.
WindowStateMap load_window_state(const std::filesystem::path& file);
// Replaces the file (creating its folder) through its ".tmp" sibling.
Result<void> save_window_state(const std::filesystem::path& file, const WindowStateMap& states);
// Whether some monitor shows enough of the saved rectangle.
bool position_visible(const SavedWindowState& state, const std::vector<MonitorInfo>& monitors);

using WindowLabelFilter = std::function<bool(const std::string& label)>;

struct WindowGeometryOptions {
  unsigned flags = kDefaultStateFlags;
  WindowLabelFilter filter;                   // none: every window
  std::optional<std::filesystem::path> file;  // none: <config home>/<identifier>/.window-state.json
};

class WindowGeometry : public Service {
 public:
  explicit WindowGeometry(WindowGeometryOptions options = {});

  std::string_view name() const override { return "window-state"; }
  Result<void> on_build(App& app) override;
  void on_window_created(App& app, const Window& window) override;
  void on_window_event(App& app, const Window& window, const WindowEvent& event) override;
  void on_exit(App& app, int code) override;

  // Writes the file now (loop thread).
  Result<void> save();
  std::optional<SavedWindowState> state_of(const std::string& label) const;
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  bool tracked(const std::string& label) const;
  void restore(App& app, const Window& window);
  void observe(const Window& window);

  WindowGeometryOptions options_;
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  WindowStateMap states_;
  std::vector<std::string> live_;  // tracked windows built in this run
};

}  // namespace vessmark::framework::services
