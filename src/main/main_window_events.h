#pragma once
// The main window's event handler: tells the page when the window's state may
// have changed and decides what a close request does.
#include <functional>

#include "framework/app.h"
#include "main/close_handling.h"
#include "main/guards.h"

namespace vessmark::desktop {

// The neighbours' answers that the close handling reads. Either may be
// missing (its subsystem is not there): that counts as no.
struct CloseNeighbours {
  std::function<bool(const framework::App&)> close_to_tray_enabled;
  std::function<bool(const framework::App&)> game_running;
};

// Event-loop thread. Resizes and focus gains dispatch the window-state page
// event; close requests go through the close handling.
void handle_main_window_event(const framework::App& app, const MainView& window,
                              const CloseNeighbours& neighbours, const framework::WindowEvent& event);

// Body of the short-lived thread of a delayed close: waits, then requests the
// window's close again (a failure is ignored).
void close_window_after_delay(MainView window);

}  // namespace vessmark::desktop
