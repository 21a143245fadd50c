#pragma once
// How the tray's pointer input becomes the framework's tray events. Two
// sources: an XEmbed status icon reports every press and release as GDK
// button events; a StatusNotifierItem host reports whole clicks (Activate,
// SecondaryActivate, ContextMenu), so press, release and double click are
// made up from them with the desktop's double-click time and distance.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/types.h"

namespace vessmark::platform::gtk {

// Where the pointer was and where the icon lies, in physical pixels.
struct TrayPointer {
  framework::PhysicalPosition position;
  framework::PhysicalRect icon_rect;
};

enum class PressKind { Press, DoublePress, TriplePress, Release };

// The event of one GDK button event (button 1, 2, 3 = left, middle, right):
// a press is a click with the button down, a release a click with it up, a
// double press a double click. Triple presses and other buttons give none.
std::optional<framework::TrayEvent> button_event(const std::string& tray_id, PressKind kind, unsigned button,
                                                 const TrayPointer& pointer);

// Whole clicks of a host, turned into the events an XEmbed icon would give:
// press and release, with a double click between them when the click follows
// a single click of the same button within the double-click time and
// distance (a third quick click starts anew, as GDK's triple press does).
class HostClicks {
 public:
  HostClicks(std::uint32_t double_click_ms, int double_click_distance)
      : double_click_ms_(double_click_ms), distance_(double_click_distance) {}

  std::vector<framework::TrayEvent> click(const std::string& tray_id, framework::MouseButton button,
                                          const TrayPointer& pointer, std::uint64_t time_ms);

 private:
  struct Last {
    framework::MouseButton button;
    framework::PhysicalPosition position;
    std::uint64_t time_ms;
  };
  std::uint32_t double_click_ms_;
  int distance_;
  std::optional<Last> last_;  // the last single click, while it may start a double
};

}  // namespace vessmark::platform::gtk
