// The headless backend's windows: a model of each native window, its flags,
// title and geometry.
#include <cmath>

#include "platform/headless/headless_backend.h"

namespace vessmark::platform::headless {
namespace {

// Each side is rounded to the nearest pixel, halves away from zero: 333 at scale 1.5 gives 499.5,
// which becomes 500.
fw::PhysicalSize to_physical(fw::LogicalSize s, double scale) {
  return {static_cast<std::uint32_t>(std::lround(s.width * scale)),
          static_cast<std::uint32_t>(std::lround(s.height * scale))};
}

}  // namespace

Result<void> HeadlessBackend::create_window(const fw::NativeWindowConfig& config) {
  VM_TRY(check("create_window", config.label));
  std::lock_guard lock(mutex_);
  // Labels are unique; an existing window is never replaced.
  if (windows_.count(config.label)) return Error("native window exists: " + config.label);
  WindowModel m;
  m.config = config;
  m.visible = config.visible;
  // A window starts focused only if it is both visible and asks for focus, so a hidden window
  // never starts focused.
  m.focused = config.visible && config.focus;
  m.decorations = config.decorations;
  m.title = config.title;
  // config does not set scale_factor, so the model's own value converts the logical size into
  // physical pixels.
  m.inner_size = to_physical(config.inner_size, m.scale_factor);
  // Without a position, the model's default stays. A given position is cast directly, not scaled
  // or rounded as the inner size is.
  if (config.position)
    m.position = {static_cast<std::int32_t>(config.position->x),
                  static_cast<std::int32_t>(config.position->y)};
  windows_.emplace(config.label, std::move(m));
  return {};
}

Result<void> HeadlessBackend::destroy_window(const std::string& window) {
  VM_TRY(check("destroy_window", window));
  {
    std::lock_guard lock(mutex_);
    // An unknown label fails here, before any webview is touched or anything is posted.
    if (!windows_.erase(window)) return Error("no native window `" + window + "`");
    // Every webview whose config names this window goes with it; erase returns the next iterator,
    // which keeps the loop valid.
    for (auto it = webviews_.begin(); it != webviews_.end();)
      it = it->second.config.window_label == window ? webviews_.erase(it) : std::next(it);
  }
  // The host is told later, on the loop, after the lock scope has ended.
  post([this, window] { host_->on_window_destroyed(window); });
  return {};
}

namespace {

// The operation a change is recorded under, and what follows the label.
struct ChangeRecord {
  // The operation name the change is recorded under.
  std::string_view operation;
  // The text appended directly to the window label, leading space included, or empty.
  std::string_view detail;
};

// EnterFullscreen is recorded as set_window_fullscreen with detail " true", and the plain changes
// carry an empty detail.
ChangeRecord change_record(fw::WindowChange change) {
  using C = fw::WindowChange;
  switch (change) {
    case C::Show: return {"show_window", ""};
    case C::Hide: return {"hide_window", ""};
    case C::Focus: return {"focus_window", ""};
    case C::Minimize: return {"minimize_window", ""};
    case C::Unminimize: return {"unminimize_window", ""};
    case C::Maximize: return {"maximize_window", ""};
    case C::Unmaximize: return {"unmaximize_window", ""};
    case C::EnterFullscreen: return {"set_window_fullscreen", " true"};
    case C::LeaveFullscreen: return {"set_window_fullscreen", " false"};
    case C::Decorate: return {"set_window_decorations", " true"};
    case C::Undecorate: return {"set_window_decorations", " false"};
    case C::StartDragging: return {"start_window_dragging", ""};
  }
  // Every case above returns, so this is reached only for a value outside the listed enumerators.
  return {"change_window", ""};
}

void apply_change(WindowModel& w, fw::WindowChange change) {
  using C = fw::WindowChange;
  switch (change) {
    case C::Show: w.visible = true; break;
    // Hiding also drops focus, but Show does not restore it.
    case C::Hide: w.visible = false; w.focused = false; break;
    // Focus is set even on a hidden or minimized window.
    case C::Focus: w.focused = true; break;
    case C::Minimize: w.minimized = true; break;
    case C::Unminimize: w.minimized = false; break;
    case C::Maximize: w.maximized = true; break;
    case C::Unmaximize: w.maximized = false; break;
    case C::EnterFullscreen: w.fullscreen = true; break;
    case C::LeaveFullscreen: w.fullscreen = false; break;
    case C::Decorate: w.decorations = true; break;
    case C::Undecorate: w.decorations = false; break;
    // Dragging changes no model state; it is only recorded.
    case C::StartDragging: break;
  }
}

}  // namespace

Result<void> HeadlessBackend::change_window(const std::string& window, fw::WindowChange what) {
  auto [operation, detail] = change_record(what);
  // Because the detail starts with a space, window main entering fullscreen records "main true".
  // what is captured by value.
  return change(std::string(operation), window + std::string(detail), &HeadlessBackend::find_window, window,
                [what](WindowModel& w) { apply_change(w, what); });
}

// Each query runs check under its operation name, then reads one field under the lock. A missing
// window returns find_window's error.
#define VM_HEADLESS_WINDOW_QUERY(type, fn, op, expr)            \
  Result<type> HeadlessBackend::fn(const std::string& window) { \
    VM_TRY(check(op, window));                                  \
    std::lock_guard lock(mutex_);                               \
    VM_TRY_ASSIGN(WindowModel* w, find_window(window));         \
    return expr;                                                \
  }

VM_HEADLESS_WINDOW_QUERY(bool, is_window_maximized, "is_window_maximized", w->maximized)
VM_HEADLESS_WINDOW_QUERY(bool, is_window_minimized, "is_window_minimized", w->minimized)
VM_HEADLESS_WINDOW_QUERY(bool, is_window_visible, "is_window_visible", w->visible)
VM_HEADLESS_WINDOW_QUERY(bool, is_window_fullscreen, "is_window_fullscreen", w->fullscreen)
VM_HEADLESS_WINDOW_QUERY(fw::PhysicalSize, window_inner_size, "window_inner_size", w->inner_size)
VM_HEADLESS_WINDOW_QUERY(fw::PhysicalPosition, window_outer_position, "window_outer_position", w->position)
VM_HEADLESS_WINDOW_QUERY(double, window_scale_factor, "window_scale_factor", w->scale_factor)

Result<std::vector<fw::MonitorInfo>> HeadlessBackend::monitors() {
  // With no injected list, the base Backend::monitors answers, and it is called while mutex_ is
  // held.
  std::lock_guard lock(mutex_);
  if (!monitors_) return Backend::monitors();
  return *monitors_;
}
#undef VM_HEADLESS_WINDOW_QUERY

Result<void> HeadlessBackend::set_window_title(const std::string& window, const std::string& title) {
  // The detail joins label and title with a space, so a title containing spaces cannot be split
  // back apart.
  return change("set_window_title", window + " " + title, &HeadlessBackend::find_window, window,
                [&](WindowModel& w) { w.title = title; });
}

Result<void> HeadlessBackend::set_window_inner_size(const std::string& window, fw::PhysicalSize size) {
  // The size is stored as given in physical pixels. Webview bounds are not recomputed, so a
  // webview that took default bounds keeps its old size.
  return change("set_window_inner_size",
                window + " " + std::to_string(size.width) + "x" + std::to_string(size.height),
                &HeadlessBackend::find_window, window, [&](WindowModel& w) { w.inner_size = size; });
}

Result<void> HeadlessBackend::set_window_outer_position(const std::string& window,
                                                        fw::PhysicalPosition position) {
  // Recorded as label then x,y, for example "main 10,-20".
  return change("set_window_outer_position",
                window + " " + std::to_string(position.x) + "," + std::to_string(position.y),
                &HeadlessBackend::find_window, window, [&](WindowModel& w) { w.position = position; });
}

}  // namespace vessmark::platform::headless
