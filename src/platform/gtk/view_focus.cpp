// Tab and Shift+Tab across a window's web views. When a page's sequential
// navigation runs off its end, WebKit asks the window to move the focus on
// (which reaches the overlay's "focus") and then gives the press back to
// GTK as one its page left unhandled. GTK on its own would focus the next
// view as a widget, which shows nothing focused; the press given back
// would reach that view's page, which goes on from wherever its navigation
// last stood (after its last control: it runs off again at once), and the
// view that gave it back would pass its own next press on unseen. Here the
// next view takes the focus, its page is set to start from its beginning
// (Tab) or its end (Shift+Tab), the press given back goes back to the view
// that gave it, and a copy of it to the view focused now, once that page
// has its start and knows it has the focus: it lands on that page's first
// or last control, and a screen reader hears it.
#include "platform/gtk/view_focus.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessmark::platform::gtk {
namespace {

// The overlay's FocusState.
constexpr const char* kStateKey = "vessmark-focus-state";

// The script world of the start marks, apart from every page's own.
constexpr const char* kFocusWorld = "vessmark-focus";

// Puts a focused mark, which is no tab stop and reads as nothing, before
// everything the page (or its open modal dialog) can focus, or after it; the
// mark goes as soon as the focus leaves it. Then waits, at most a second,
// until the page knows it has the focus: WebKit tells a page of its view's
// new focus on a way of its own, which on a busy machine can come after the
// press, and a control that a page focuses before then takes the focus
// silently (a screen reader hears nothing, and reads the bare view).
constexpr std::string_view kStartMarkBody =
#include "focus_start_mark.js.inc"
    ;

// What the overlay keeps between the presses: the time of the user's last
// press of Tab, how many views the focus has gone through within it, and the
// hand-over under way: the press that WebKit is still to give back, and the
// copy of it that waits for the page taking the focus to be ready.
struct FocusState {
  guint32 press_time = 0;
  std::size_t passes = 0;
  bool pending = false;
  unsigned hand_over = 0;        // counts the hand-overs: a late reply of an earlier one is dropped
  bool page_ready = false;       // the page that took the focus has its start mark and knows it is focused
  GdkEvent* press = nullptr;     // the copy of the given-back press, for that page (owned)
  GtkWidget* left = nullptr;     // the view whose page ran off (held)
  GtkWidget* entered = nullptr;  // the view that took the focus (held)

  void drop_pending() {
    if (press != nullptr) gdk_event_free(press);
    if (left != nullptr) g_object_unref(left);
    if (entered != nullptr) g_object_unref(entered);
    press = nullptr;
    left = entered = nullptr;
    pending = false;
    page_ready = false;
  }
  ~FocusState() { drop_pending(); }
};

FocusState& state_of(GtkWidget* overlay) {
  return *static_cast<FocusState*>(g_object_get_data(G_OBJECT(overlay), kStateKey));
}

// The views that can take the focus, in reading order: the main view, then
// the views over it in the order they came (the shell lays its launcher
// view over its content, which comes after its window bar, sidebar and
// toolbar).
std::vector<GtkWidget*> focusable_views(GtkWidget* overlay) {
  std::vector<GtkWidget*> views;
  GList* children = gtk_container_get_children(GTK_CONTAINER(overlay));
  for (GList* it = children; it != nullptr; it = it->next) {
    auto* child = GTK_WIDGET(it->data);
    if (WEBKIT_IS_WEB_VIEW(child) && gtk_widget_get_mapped(child) && gtk_widget_is_sensitive(child) &&
        gtk_widget_get_can_focus(child))
      views.push_back(child);
  }
  g_list_free(children);
  return views;
}

// Gives the page that took the focus its copy of the press, once the press
// has come back from the page that ran off and the page is ready; a view
// that has lost the focus since gets nothing.
void deliver_press(FocusState& state) {
  if (state.press == nullptr || !state.page_ready) return;
  GdkEvent* press = state.press;
  state.press = nullptr;
  GtkWidget* entered = state.entered != nullptr ? GTK_WIDGET(g_object_ref(state.entered)) : nullptr;
  state.drop_pending();
  if (entered != nullptr && gtk_widget_is_focus(entered)) gtk_widget_event(entered, press);
  gdk_event_free(press);
  if (entered != nullptr) g_object_unref(entered);
}

// What a start mark's reply needs to find its hand-over.
struct MarkReply {
  GWeakRef overlay;
  unsigned hand_over;
};

void on_mark_placed(GObject* view, GAsyncResult* result, gpointer reply_ptr) {
  auto* reply = static_cast<MarkReply*>(reply_ptr);
  // A page that failed to run it (one being replaced) still gets the press.
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  if (GObject* overlay = static_cast<GObject*>(g_weak_ref_get(&reply->overlay))) {
    FocusState& state = state_of(GTK_WIDGET(overlay));
    if (state.hand_over == reply->hand_over && state.pending) {
      state.page_ready = true;
      deliver_press(state);
    }
    g_object_unref(overlay);
  }
  g_weak_ref_clear(&reply->overlay);
  delete reply;
}

void start_page_at_edge(GtkWidget* overlay, GtkWidget* view, bool forward, unsigned hand_over) {
  std::string body = forward ? "var forward = true;\n" : "var forward = false;\n";
  body += kStartMarkBody;
  auto* reply = new MarkReply{{}, hand_over};
  g_weak_ref_init(&reply->overlay, overlay);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, kFocusWorld, nullptr, nullptr, &on_mark_placed, reply);
}

bool is_tab(guint keyval) { return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab; }

gboolean on_overlay_focus(GtkWidget* overlay, GtkDirectionType direction, gpointer) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  // Only a page's hand-over: where no view has the focus yet (the window's
  // first focus), GTK's own way stands.
  GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(overlay));
  if (current == nullptr || !gtk_widget_is_focus(current)) return FALSE;
  std::vector<GtkWidget*> views = focusable_views(overlay);
  auto at = std::find(views.begin(), views.end(), current);
  if (at == views.end()) return FALSE;
  // A page with nothing to focus hands the focus on at once; once every
  // view has had its turn within one press of the user's, the focus stays.
  FocusState& state = state_of(overlay);
  const std::size_t count = views.size();
  if (state.passes >= count) return TRUE;
  ++state.passes;

  const bool forward = direction == GTK_DIR_TAB_FORWARD;
  const auto index = static_cast<std::size_t>(at - views.begin());
  GtkWidget* next = views[(index + (forward ? 1 : count - 1)) % count];
  if (next != current) gtk_widget_grab_focus(next);
  state.drop_pending();
  start_page_at_edge(overlay, next, forward, ++state.hand_over);
  state.pending = true;
  state.left = GTK_WIDGET(g_object_ref(current));
  state.entered = GTK_WIDGET(g_object_ref(next));
  return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer overlay_ptr) {
  auto* overlay = GTK_WIDGET(overlay_ptr);
  // Other keys come back too (a Shift that no page takes) and in between.
  if (!is_tab(event->keyval)) return FALSE;
  FocusState& state = state_of(overlay);
  if (state.pending && state.press == nullptr && event->time == state.press_time) {
    // The press that ran off a page, given back by WebKit once its page
    // left it unhandled. The view that gave it back takes it again (WebKit
    // passes the next press to reach that view on to GTK unseen, taking it
    // for this one), and the view that has the focus now gets the press
    // once its page is ready for it.
    auto* event_ptr = reinterpret_cast<GdkEvent*>(event);
    gtk_widget_event(state.left, event_ptr);
    state.press = gdk_event_copy(event_ptr);
    deliver_press(state);
    return TRUE;
  }
  if (event->time != state.press_time || event->time == GDK_CURRENT_TIME) {
    // A new press of Tab. A copy still waiting goes first, to keep the
    // presses in their order.
    if (state.press != nullptr) {
      state.page_ready = true;
      deliver_press(state);
    }
    state.press_time = event->time;
    state.passes = 0;
    state.drop_pending();
  }
  return FALSE;
}

}  // namespace

void hand_focus_between_views(GtkWidget* window, GtkWidget* overlay) {
  g_object_set_data_full(G_OBJECT(overlay), kStateKey, new FocusState,
                         [](gpointer state) { delete static_cast<FocusState*>(state); });
  g_signal_connect(overlay, "focus", G_CALLBACK(&on_overlay_focus), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(&on_key), overlay);
}

}  // namespace vessmark::platform::gtk
