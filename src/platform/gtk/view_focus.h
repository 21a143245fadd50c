#pragma once
// Tab and Shift+Tab across the web views of one window: the main view and the
// child views laid over it.
#include <gtk/gtk.h>

namespace vessmark::platform::gtk {

// When the page of one of `overlay`'s web views runs off its last control
// (Tab) or its first (Shift+Tab), the keyboard focus goes on to the first
// (or last) control of the next view in reading order, the main view first,
// round to the first view again after the last: never to a view itself,
// which shows no focus and reads as a bare filler. A view that is hidden
// or insensitive is passed over, and so is a page with nothing to focus.
// `window` is the overlay's window (its key presses are the user's).
void hand_focus_between_views(GtkWidget* window, GtkWidget* overlay);

}  // namespace vessmark::platform::gtk
