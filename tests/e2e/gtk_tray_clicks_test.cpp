// The tray's pointer input as the framework's tray events, and the icon's
// pixels as a StatusNotifierItem carries them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gtk/status_notifier.h"
#include "platform/gtk/tray_clicks.h"

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;
using Kind = fw::TrayEventKind;
using Button = fw::MouseButton;
using State = fw::ButtonState;

// One event, written short: "click left down", "double left".
std::string describe(const fw::TrayEvent& e) {
  // Kinds other than Click and DoubleClick print as "other", and buttons other than Left and Right
  // print as "middle". Only a Click gets " down" or " up", so a double click reads "double left".
  std::string kind = e.kind == Kind::Click ? "click" : e.kind == Kind::DoubleClick ? "double" : "other";
  std::string button = e.button == Button::Left ? "left" : e.button == Button::Right ? "right" : "middle";
  std::string out = kind + " " + button;
  if (e.kind == Kind::Click) out += e.state == State::Down ? " down" : " up";
  return out;
}

// The whole sequence becomes strings, so a step's events compare in order with one EXPECT_EQ.
std::vector<std::string> describe(const std::vector<fw::TrayEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(describe(e));
  return out;
}

// A GDK press kind and button number, with the description the resulting event must have.
struct ButtonCase {
  const char* name;
  PressKind kind;
  unsigned button;
  const char* event;  // nullptr: none
};

// gtest prints a parameter through PrintTo, so failures show the case name instead of raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class TrayButtonEvent : public ::testing::TestWithParam<ButtonCase> {};

// The pointer (1510,12) lies inside the icon rectangle (x 1500 to 1524, y 2 to 26). The event must
// carry the tray id, position and rectangle unchanged.
TEST_P(TrayButtonEvent, MapsTheGdkEvent) {
  const auto& c = GetParam();
  TrayPointer pointer;
  pointer.position = {1510, 12};
  pointer.icon_rect = {{1500, 2}, {24, 24}};
  auto event = button_event("social-tray", c.kind, c.button, pointer);
  if (c.event == nullptr) {
    EXPECT_FALSE(event.has_value());
    return;
  }
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(describe(*event), c.event);
  EXPECT_EQ(event->tray_id, "social-tray");
  EXPECT_EQ(event->position, pointer.position);
  EXPECT_EQ(event->icon_rect, pointer.icon_rect);
}

// Buttons 1, 2 and 3 give left, middle and right. A triple press and button 8 give no event at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayButtonEvent,
    ::testing::Values(ButtonCase{"left_press", PressKind::Press, 1, "click left down"},
                      ButtonCase{"left_release", PressKind::Release, 1, "click left up"},
                      ButtonCase{"middle_release", PressKind::Release, 2, "click middle up"},
                      ButtonCase{"right_press", PressKind::Press, 3, "click right down"},
                      ButtonCase{"left_double", PressKind::DoublePress, 1, "double left"},
                      ButtonCase{"right_double", PressKind::DoublePress, 3, "double right"},
                      ButtonCase{"triple_gives_none", PressKind::TriplePress, 1, nullptr},
                      ButtonCase{"back_button_gives_none", PressKind::Press, 8, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A host's whole clicks, one after another: the button, where, when (ms),
// and the events each gives.
struct HostStep {
  // Only x changes between clicks, and at_ms is the click's time, so each case tests distance and
  // time apart.
  Button button;
  int x;
  std::uint64_t at_ms;
  std::vector<std::string> events;
};
struct HostCase {
  const char* name;
  std::vector<HostStep> steps;
};

// In a double, the double-click event comes between the second click's down and up.
const std::vector<std::string> kLeftClick = {"click left down", "click left up"};
const std::vector<std::string> kLeftDouble = {"click left down", "double left", "click left up"};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

class TrayHostClicks : public ::testing::TestWithParam<HostCase> {};

// Each call to click is a whole press and release, and each event it returns carries that click's
// own pointer position.
TEST_P(TrayHostClicks, MakeUpPressReleaseAndDoubleClick) {
  // The cases bear out what the numbers mean. A second click 400 ms later (1000 to 1400) doubles,
  // but 401 ms does not; 3 pixels apart (100 to 103) doubles, but 6 does not.
  HostClicks clicks(400, 5);
  int n = 0;
  for (const auto& step : GetParam().steps) {
    TrayPointer pointer;
    pointer.position = {step.x, 10};
    auto events = clicks.click("social-tray", step.button, pointer, step.at_ms);
    EXPECT_EQ(describe(events), step.events) << "click " << n;
    for (const auto& e : events) EXPECT_EQ(e.position, pointer.position);
    ++n;
  }
}

// After a double, the next quick click starts a new pair. A click with another button in between
// breaks the left pair, and the middle button doubles like the left one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayHostClicks,
    ::testing::Values(
        HostCase{"single", {{Button::Left, 100, 1000, kLeftClick}}},
        HostCase{"double_within_time", {{Button::Left, 100, 1000, kLeftClick}, {Button::Left, 103, 1400, kLeftDouble}}},
        HostCase{"too_late_for_a_double",
                 {{Button::Left, 100, 1000, kLeftClick}, {Button::Left, 100, 1401, kLeftClick}}},
        HostCase{"too_far_for_a_double",
                 {{Button::Left, 100, 1000, kLeftClick}, {Button::Left, 106, 1100, kLeftClick}}},
        // A third quick click starts a new click, the fourth makes a double.
        HostCase{"third_and_fourth",
                 {{Button::Left, 100, 1000, kLeftClick},
                  {Button::Left, 100, 1100, kLeftDouble},
                  {Button::Left, 100, 1200, kLeftClick},
                  {Button::Left, 100, 1300, kLeftDouble}}},
        HostCase{"other_button_between",
                 {{Button::Left, 100, 1000, kLeftClick},
                  {Button::Right, 100, 1100, {"click right down", "click right up"}},
                  {Button::Left, 100, 1200, kLeftClick}}},
        HostCase{"middle_double",
                 {{Button::Middle, 100, 1000, {"click middle down", "click middle up"}},
                  {Button::Middle, 100, 1100, {"click middle down", "double middle", "click middle up"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each RGBA pixel is reordered to A,R,G,B, so 1,2,3,4 becomes 4,1,2,3. The stride of 12 skips the
// four 0xEE padding bytes after the first row's 8 bytes.
TEST(ItemPixels, RgbaRowsBecomeArgbInNetworkOrder) {
  // Two pixels a row, rows padded to 12 bytes.
  const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE,
                                          9, 10, 11, 12, 13, 14, 15, 16};
  // The last row needs only width × 4 = 8 bytes, not a whole stride. The 20 bytes here are enough,
  // but 19 are not.
  EXPECT_EQ(argb_from_rgba(rgba.data(), rgba.size(), 2, 2, 12),
            (std::vector<std::uint8_t>{4, 1, 2, 3, 8, 5, 6, 7, 12, 9, 10, 11, 16, 13, 14, 15}));
  // Too few bytes for the last row, a stride shorter than a row, no pixels.
  EXPECT_TRUE(argb_from_rgba(rgba.data(), rgba.size() - 1, 2, 2, 12).empty());
  // A stride of 7 is shorter than the 8 bytes a two-pixel row needs, so the result is empty.
  EXPECT_TRUE(argb_from_rgba(rgba.data(), rgba.size(), 2, 2, 7).empty());
  // Zero width gives an empty result even with enough bytes.
  EXPECT_TRUE(argb_from_rgba(rgba.data(), rgba.size(), 0, 2, 12).empty());
}

}  // namespace
}  // namespace vessmark::platform::gtk
