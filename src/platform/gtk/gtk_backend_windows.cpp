// The GTK backend's windows: a GtkWindow with an overlay for each (the
// webview that fills it, child webviews on top), their events reported to the
// host, and the window calls of the Backend; the display's monitors.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/gtk/gtk_backend_impl.h"
#include "platform/gtk/rendering.h"
#include "platform/gtk/view_focus.h"

namespace vessmark::platform::gtk {

using framework::PhysicalPosition;
using framework::PhysicalSize;
using Impl = GtkBackend::Impl;

Error window_not_found(const std::string& label) { return make_error("Window not found: " + label); }

// Returns nullptr when no window has that label.
WindowRec* Windows::find(const std::string& label) {
  auto it = by_label_.find(label);
  return it == by_label_.end() ? nullptr : &it->second;
}

// Maps a widget back to its record, which is how every signal handler below finds the window it
// was called for; nullptr for a widget not, or no longer, registered.
WindowRec* Windows::of(const GtkWidget* window) {
  auto it = by_widget_.find(window);
  return it == by_widget_.end() ? nullptr : it->second;
}

// The record is moved into by_label_ and its stored copy is indexed by widget, so by_widget_
// points at the record held in by_label_, not at rec. create_window rejects a duplicate label
// before calling this; on a duplicate, emplace would keep the old record.
void Windows::add(WindowRec rec) {
  std::string label = rec.label;
  WindowRec& placed = by_label_.emplace(label, std::move(rec)).first->second;
  by_widget_[placed.window] = &placed;
}

// An unknown label is ignored. The by_widget_ entry goes first, while the record still names its
// widget.
void Windows::erase(const std::string& label) {
  auto it = by_label_.find(label);
  if (it == by_label_.end()) return;
  by_widget_.erase(it->second.window);
  by_label_.erase(it);
}

// Disconnects every handler connected with `data` (the Impl pointer passed to g_signal_connect in
// create_window) from each window, so none of them runs against it afterwards.
void Windows::disconnect_all(gpointer data) {
  for (auto& [label, w] : by_label_) g_signal_handlers_disconnect_by_data(w.window, data);
}

namespace {

// The label is copied before the host is called, since the host may destroy the window, and so
// erase its record, during the call.
gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  if (WindowRec* w = self->windows.of(widget)) {
    std::string label = w->label;
    self->host->on_close_requested(label);
  }
  return TRUE;  // the framework closes through destroy_window
}

// Runs for destroy_window and for any other destruction: child webviews are dropped before the
// record is erased, and the host hears last, through a label copied because erase frees the
// record.
void on_destroy(GtkWidget* widget, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WindowRec* w = self->windows.of(widget);
  if (w == nullptr) return;
  std::string label = w->label;
  self->webviews.drop_window(label, self);
  self->windows.erase(label);
  if (self->host != nullptr) self->host->on_window_destroyed(label);
}

// Reports a resize or a move in physical pixels only when it differs from the previous configure
// event, since configure-event also fires when neither changed. Example: a logical 800x600 window
// at scale 2 reports WindowResized 1600x1200.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WindowRec* w = self->windows.of(widget);
  if (w == nullptr || self->host == nullptr) return FALSE;
  int scale = gtk_widget_get_scale_factor(widget);
  std::string label = w->label;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  bool resized = width != w->last_width || height != w->last_height;
  bool moved = event->x != w->last_x || event->y != w->last_y;
  w->last_width = width;
  w->last_height = height;
  w->last_x = event->x;
  w->last_y = event->y;
  if (resized) {
    self->host->on_window_event(label, framework::WindowResized{PhysicalSize{
                                           static_cast<std::uint32_t>(width * scale),
                                           static_cast<std::uint32_t>(height * scale)}});
  }
  // The resize report may have destroyed the window through the host, so the record is looked up
  // again before the move is reported.
  if (moved && self->windows.find(label) != nullptr) {
    self->host->on_window_event(label, framework::WindowMoved{PhysicalPosition{event->x * scale, event->y * scale}});
  }
  return FALSE;
}

// Focus changes are passed on as they come, without comparing them to a previous state.
gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  if (WindowRec* w = self->windows.of(widget)) {
    std::string label = w->label;
    self->host->on_window_event(label, framework::WindowFocused{true});
  }
  return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  if (WindowRec* w = self->windows.of(widget)) {
    std::string label = w->label;
    self->host->on_window_event(label, framework::WindowFocused{false});
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WindowRec* w = self->windows.of(widget);
  if (w == nullptr) return FALSE;
  // The window manager confirms (or undoes) what was asked. Without one the
  // fullscreen and minimized flags keep what was asked last; the maximized
  // flag is only ever what the window reports.
  if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    w->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)
    w->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    w->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Reports only a change from last_scale, which create_window seeds so the first notification
// without a change is ignored. The size sent is the logical size times the new scale: 1000x700 at
// scale 2 gives 2000x1400.
void on_scale(GtkWidget* widget, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WindowRec* w = self->windows.of(widget);
  if (w == nullptr || self->host == nullptr) return;
  int scale = gtk_widget_get_scale_factor(widget);
  if (scale == w->last_scale) return;
  w->last_scale = scale;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  std::string label = w->label;
  self->host->on_window_event(
      label, framework::WindowScaleFactorChanged{static_cast<double>(scale),
                                                  PhysicalSize{static_cast<std::uint32_t>(width * scale),
                                                               static_cast<std::uint32_t>(height * scale)}});
}

// Only F11 and Escape go to the host; any other key returns FALSE so GTK goes on handling it. The
// host's answer decides whether the press is consumed.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  WindowRec* w = self->windows.of(widget);
  if (w == nullptr) return FALSE;
  std::optional<framework::Key> key;
  if (event->keyval == GDK_KEY_F11) key = framework::Key::F11;
  if (event->keyval == GDK_KEY_Escape) key = framework::Key::Escape;
  if (!key) return FALSE;
  // A held key repeats its press without a release in between.
  bool repeat = !w->keys_down.insert(event->hardware_keycode).second;
  std::string label = w->label;
  return self->host->on_key(label, framework::KeyEvent{*key, repeat}) ? TRUE : FALSE;
}

gboolean on_key_release(GtkWidget* widget, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  // Runs for any key, including ones never inserted, which erase leaves alone.
  if (WindowRec* w = self->windows.of(widget)) w->keys_down.erase(event->hardware_keycode);
  return FALSE;
}

// GDK counts a press as the second or third click of a series by where it
// falls in its window, not on the screen: after a double-click on the title
// bar maximizes or restores the window, the first press of the next
// double-click lands on the same spot of the moved window and is counted as
// the third click (GDK gives a third click twice the double-click time).
// WebKit takes that count as it is: the page sees no first press to start a
// drag with and no dblclick. A press away from the previous one on the
// screen starts a new series: the multiple press GDK queued right behind it
// is dropped before anyone sees it.
void dispatch_event(GdkEvent* event, gpointer) {
  // Screen coordinates of the last single press in any window; static because one handler serves
  // every window of the process.
  static std::optional<std::pair<double, double>> last_press;
  if (event->type == GDK_BUTTON_PRESS) {
    // 5 is used if the setting yields nothing; the setting is read on each press, so a change
    // applies at once.
    int distance = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-distance", &distance, nullptr);
    // With no earlier press there is no series to break. Example: with distance 5, a press at
    // (100,100) after one at (100,300) counts as moved.
    bool moved = last_press && (std::abs(event->button.x_root - last_press->first) > distance ||
                                std::abs(event->button.y_root - last_press->second) > distance);
    last_press = std::pair{event->button.x_root, event->button.y_root};
    // Only a moved press looks ahead; gdk_event_peek gives a copy of the next queued event, or
    // nullptr, and that copy is freed below.
    GdkEvent* next = moved ? gdk_event_peek() : nullptr;
    if (next != nullptr && (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS)) {
      // gdk_event_get takes the queue's head; when it is not the multiple press peek saw, a copy
      // of it is put back, and the taken event is freed either way.
      GdkEvent* taken = gdk_event_get();
      if (taken != nullptr && taken->type != next->type) gdk_event_put(taken);
      if (taken != nullptr) gdk_event_free(taken);
    }
    if (next != nullptr) gdk_event_free(next);
  }
  // Every event, dropped neighbour or not, still goes through GTK's normal dispatch.
  gtk_main_do_event(event);
}

}  // namespace

// Builds the window, registers its record and only then connects its signals, so each handler
// finds the record through Windows::of; showing comes last, once the handlers are in place.
Result<void> GtkBackend::create_window(const framework::NativeWindowConfig& config) {
  Impl& d = *impl_;
  if (d.windows.contains(config.label)) return make_error("A window with the label " + config.label + " exists");
  // The function-local static runs gdk_event_handler_set once, at the first window created,
  // putting dispatch_event in front of GTK's dispatch for the whole process.
  static const bool series_by_screen = (gdk_event_handler_set(&dispatch_event, nullptr, nullptr), true);
  (void)series_by_screen;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  // A width or height of 0 becomes 1.
  gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, static_cast<int>(config.inner_size.width)),
                              std::max(1, static_cast<int>(config.inner_size.height)));
  if (config.min_inner_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config.min_inner_size->width);
    hints.min_height = static_cast<int>(config.min_inner_size->height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // center wins when both center and a position are given.
  if (config.center) {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  } else if (config.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(config.position->x), static_cast<int>(config.position->y));
  }
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
  if (config.icon) {
    // A pixbuf that cannot be made leaves the default icon. The list and the pixbuf are released
    // right after, as the window keeps its own references.
    if (GdkPixbuf* icon = pixbuf_from_rgba(*config.icon)) {
      GList* icons = window_icons_of(icon);
      gtk_window_set_icon_list(GTK_WINDOW(window), icons);
      g_list_free_full(icons, g_object_unref);
      g_object_unref(icon);
    }
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(overlay);
  // Child webviews on the overlay are placed by place_child_webview, which gets the Impl as its
  // data.
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(&place_child_webview), &d);
  hand_focus_between_views(window, overlay);

  WindowRec rec;
  rec.label = config.label;
  rec.window = window;
  rec.overlay = overlay;
  rec.file_drop = config.file_drop;
  // Seeded here so that on_scale reports only later changes.
  rec.last_scale = gtk_widget_get_scale_factor(window);
  d.windows.add(std::move(rec));

  g_signal_connect(window, "delete-event", G_CALLBACK(&on_delete), &d);
  g_signal_connect(window, "destroy", G_CALLBACK(&on_destroy), &d);
  g_signal_connect(window, "configure-event", G_CALLBACK(&on_configure), &d);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&on_focus_in), &d);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&on_focus_out), &d);
  g_signal_connect(window, "window-state-event", G_CALLBACK(&on_window_state), &d);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&on_scale), &d);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key_press), &d);
  g_signal_connect(window, "key-release-event", G_CALLBACK(&on_key_release), &d);
  // A window created hidden is shown later through change_window(Show); gtk_window_present also
  // raises it and asks for focus.
  if (config.visible) {
    gtk_widget_show(window);
    if (config.focus) gtk_window_present(GTK_WINDOW(window));
  }
  return {};
}

// Declares `var` in the calling GtkBackend method and returns the not-found error from it when the
// label is unknown.
#define VM_WINDOW(var, label)                   \
  WindowRec* var = impl_->windows.find(label); \
  if (var == nullptr) return window_not_found(label)

Result<void> GtkBackend::destroy_window(const std::string& window) {
  VM_WINDOW(w, window);
  gtk_widget_destroy(w->window);  // "destroy" reports it
  return {};
}

namespace {

// Interval between two polls of watch_drag.
constexpr auto kDragPoll = std::chrono::milliseconds(10);

// The pointer's position on the screen and whether its first button is held.
bool pointer_state(GdkWindow* gdk, int& x, int& y) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  GdkModifierType mask{};
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

int drag_threshold(GtkWidget* widget) {
  // 8 is used if the setting yields nothing.
  int threshold = 8;
  g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
  return threshold;
}

// Watches a press that may become a move of the window: the window manager's
// move begins once the pointer has gone past the drag threshold with the
// button held, as GTK's own title bars do. A release first ends the watch,
// so the next press of a double-click reaches the page.
void watch_drag(Impl& impl, const std::string& label, int from_x, int from_y, std::uint64_t press) {
  // Each poll ends when the window is gone or a newer press has bumped drag_press. Example:
  // threshold 8, press at (200,50): the pointer at (205,50) polls again after 10 ms, at (209,50)
  // the move begins.
  WindowRec* w = impl.windows.find(label);
  if (w == nullptr || w->drag_press != press) return;
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  int x = 0;
  int y = 0;
  // A released button, a window without a GdkWindow or a missing pointer ends the watch without a
  // move.
  if (gdk == nullptr || !pointer_state(gdk, x, y)) return;
  int threshold = drag_threshold(w->window);
  if (std::abs(x - from_x) > threshold || std::abs(y - from_y) > threshold) {
    // Button 1 and the current pointer position are handed to the window manager, which carries
    // out the move from there.
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return;
  }
  // The label and press are captured by value, so each later poll looks the record up again
  // instead of keeping a pointer that erase may free.
  Impl* self = &impl;
  impl.loop.push_delayed(kDragPoll, [self, label, from_x, from_y, press] {
    watch_drag(*self, label, from_x, from_y, press);
  });
}

}  // namespace

namespace {

// Starts watching the press of the button held now (see watch_drag).
Result<void> start_dragging(Impl& impl, const std::string& window) {
  // Missing windows, GdkWindows and pointers are reported as errors here, to the caller; the
  // button state pointer_state returns is left to the first poll.
  WindowRec* w = impl.windows.find(window);
  if (w == nullptr) return window_not_found(window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk == nullptr) return make_error("The window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (seat == nullptr || gdk_seat_get_pointer(seat) == nullptr) return make_error("No pointer to drag the window with");
  int x = 0;
  int y = 0;
  pointer_state(gdk, x, y);
  // A newer press replaces a watch still running.
  std::uint64_t press = ++w->drag_press;
  watch_drag(impl, window, x, y, press);
  return {};
}

}  // namespace

Result<void> GtkBackend::change_window(const std::string& window, framework::WindowChange change) {
  using C = framework::WindowChange;
  // StartDragging is handled first because start_dragging looks the window up and reports its own
  // errors; its case in the switch only keeps the switch complete.
  if (change == C::StartDragging) return start_dragging(*impl_, window);
  VM_WINDOW(w, window);
  GtkWindow* native = GTK_WINDOW(w->window);
  switch (change) {
    case C::Show: gtk_widget_show(w->window); break;
    case C::Hide: gtk_widget_hide(w->window); break;
    case C::Focus: gtk_window_present(native); break;
    case C::Minimize:
    case C::Unminimize:
      // minimized and fullscreen take what was asked before the window manager answers, so the is_
      // queries reflect the request at once; maximized waits for on_window_state.
      w->minimized = change == C::Minimize;
      (w->minimized ? gtk_window_iconify : gtk_window_deiconify)(native);
      break;
    case C::Maximize: gtk_window_maximize(native); break;
    case C::Unmaximize: gtk_window_unmaximize(native); break;
    case C::EnterFullscreen:
    case C::LeaveFullscreen:
      w->fullscreen = change == C::EnterFullscreen;
      (w->fullscreen ? gtk_window_fullscreen : gtk_window_unfullscreen)(native);
      break;
    case C::Decorate: gtk_window_set_decorated(native, TRUE); break;
    case C::Undecorate: gtk_window_set_decorated(native, FALSE); break;
    case C::StartDragging: break;
  }
  return {};
}

// The maximized, minimized and fullscreen answers come from the record's flags, not from a query
// to GDK.
Result<bool> GtkBackend::is_window_maximized(const std::string& window) {
  VM_WINDOW(w, window);
  return w->maximized;
}

Result<bool> GtkBackend::is_window_minimized(const std::string& window) {
  VM_WINDOW(w, window);
  return w->minimized;
}

Result<bool> GtkBackend::is_window_visible(const std::string& window) {
  VM_WINDOW(w, window);
  return gtk_widget_get_visible(w->window) != FALSE;
}

Result<bool> GtkBackend::is_window_fullscreen(const std::string& window) {
  VM_WINDOW(w, window);
  return w->fullscreen;
}

Result<void> GtkBackend::set_window_title(const std::string& window, const std::string& title) {
  VM_WINDOW(w, window);
  gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
  return {};
}

// GTK gives the logical size; multiplying by the integer scale gives physical pixels.
Result<PhysicalSize> GtkBackend::window_inner_size(const std::string& window) {
  VM_WINDOW(w, window);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  int scale = gtk_widget_get_scale_factor(w->window);
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

// A shown window gives the origin of its frame, decorations included; otherwise
// gtk_window_get_position is used. Either is scaled to physical pixels.
Result<PhysicalPosition> GtkBackend::window_outer_position(const std::string& window) {
  VM_WINDOW(w, window);
  int scale = gtk_widget_get_scale_factor(w->window);
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  if (gdk != nullptr && gtk_widget_get_visible(w->window)) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{frame.x * scale, frame.y * scale};
  }
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  return PhysicalPosition{x * scale, y * scale};
}

// Integer division by the scale (at least 1) rounds an odd size down: 1001 at scale 2 asks for 500
// logical, 1000 physical. Each side stays at least 1.
Result<void> GtkBackend::set_window_inner_size(const std::string& window, PhysicalSize size) {
  VM_WINDOW(w, window);
  int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  gtk_window_resize(GTK_WINDOW(w->window), std::max(1, static_cast<int>(size.width) / scale),
                    std::max(1, static_cast<int>(size.height) / scale));
  return {};
}

// Integer division truncates toward zero: x = -3 at scale 2 moves to -1.
Result<void> GtkBackend::set_window_outer_position(const std::string& window, PhysicalPosition position) {
  VM_WINDOW(w, window);
  int scale = std::max(1, gtk_widget_get_scale_factor(w->window));
  gtk_window_move(GTK_WINDOW(w->window), position.x / scale, position.y / scale);
  return {};
}

Result<double> GtkBackend::window_scale_factor(const std::string& window) {
  VM_WINDOW(w, window);
  return static_cast<double>(gtk_widget_get_scale_factor(w->window));
}

// The query runs through impl->loop.on_loop, which is also given an error made from kLoopEnded;
// the lambda captures only the Impl pointer.
Result<std::vector<framework::MonitorInfo>> GtkBackend::monitors() {
  using Monitors = Result<std::vector<framework::MonitorInfo>>;
  Impl* impl = impl_.get();
  return impl->loop.on_loop<Monitors>(
      [impl]() -> Monitors {
        // Before run() GTK has no display yet.
        GdkDisplay* display = impl->loop.running ? gdk_display_get_default() : nullptr;
        if (display == nullptr) return make_error("the monitor list is not available");
        std::vector<framework::MonitorInfo> out;
        // Geometry is logical and each monitor is scaled by its own factor: 1920x1080 at (1920,0)
        // with scale 2 gives 3840x2160 at (3840,0). Negative sizes clamp to 0.
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
          GdkMonitor* monitor = gdk_display_get_monitor(display, i);
          if (monitor == nullptr) continue;
          GdkRectangle g{};
          gdk_monitor_get_geometry(monitor, &g);
          const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
          out.push_back(framework::MonitorInfo{
              framework::PhysicalRect{{g.x * scale, g.y * scale},
                                      {static_cast<std::uint32_t>(std::max(0, g.width) * scale),
                                       static_cast<std::uint32_t>(std::max(0, g.height) * scale)}},
              static_cast<double>(scale)});
        }
        // No usable monitor gives the same error as no display, never an empty list.
        if (out.empty()) return make_error("the monitor list is not available");
        return out;
      },
      make_error(kLoopEnded));
}

}  // namespace vessmark::platform::gtk
