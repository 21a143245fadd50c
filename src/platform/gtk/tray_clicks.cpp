/*
 * Turns tray pointer input into framework tray events. `button_event` maps one GDK button event to
 * at most one event. `HostClicks::click` builds a down, an optional double click and an up from
 * one whole click, and keeps only the last single click as state between calls. Both fill each
 * event through `event_of`, which copies the pointer position and icon rectangle unchanged.
 */
#include "platform/gtk/tray_clicks.h"

#include <cstdlib>

namespace vessmark::platform::gtk {
namespace {

namespace fw = framework;

fw::TrayEvent event_of(const std::string& tray_id, fw::TrayEventKind kind, fw::MouseButton button,
                       fw::ButtonState state, const TrayPointer& pointer) {
  fw::TrayEvent event;
  event.tray_id = tray_id;
  event.kind = kind;
  event.button = button;
  event.state = state;
  event.position = pointer.position;
  event.icon_rect = pointer.icon_rect;
  return event;
}

}  // namespace

std::optional<fw::TrayEvent> button_event(const std::string& tray_id, PressKind kind, unsigned button,
                                          const TrayPointer& pointer) {
  fw::MouseButton which;
  switch (button) {
    case 1: which = fw::MouseButton::Left; break;
    case 2: which = fw::MouseButton::Middle; break;
    case 3: which = fw::MouseButton::Right; break;
    default: return std::nullopt;
  }
  switch (kind) {
    case PressKind::Press:
      return event_of(tray_id, fw::TrayEventKind::Click, which, fw::ButtonState::Down, pointer);
    case PressKind::Release:
      return event_of(tray_id, fw::TrayEventKind::Click, which, fw::ButtonState::Up, pointer);
    case PressKind::DoublePress:
      return event_of(tray_id, fw::TrayEventKind::DoubleClick, which, fw::ButtonState::Down, pointer);
    case PressKind::TriplePress:
      return std::nullopt;
  }
  // Reached only for a kind value outside the enumerators.
  return std::nullopt;
}

std::vector<fw::TrayEvent> HostClicks::click(const std::string& tray_id, fw::MouseButton button,
                                             const TrayPointer& pointer, std::uint64_t time_ms) {
  // The `time_ms >= last_->time_ms` test keeps the unsigned subtraction from wrapping if the clock
  // goes back. With 400 ms and distance 5, a left click at 1000 ms and (10,10), then one at 1300
  // ms and (12,10), is a double.
  bool is_double = last_ && last_->button == button && time_ms >= last_->time_ms &&
                   time_ms - last_->time_ms <= double_click_ms_ &&
                   std::abs(pointer.position.x - last_->position.x) <= distance_ &&
                   std::abs(pointer.position.y - last_->position.y) <= distance_;
  std::vector<fw::TrayEvent> events;
  events.push_back(event_of(tray_id, fw::TrayEventKind::Click, button, fw::ButtonState::Down, pointer));
  if (is_double) {
    events.push_back(event_of(tray_id, fw::TrayEventKind::DoubleClick, button, fw::ButtonState::Down, pointer));
    // Clearing makes a third quick click a single click again, like GDK's triple press.
    last_.reset();
  } else {
    last_ = Last{button, pointer.position, time_ms};
  }
  events.push_back(event_of(tray_id, fw::TrayEventKind::Click, button, fw::ButtonState::Up, pointer));
  return events;
}

}  // namespace vessmark::platform::gtk
