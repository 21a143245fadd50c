#pragma once
// What a close request of the main window does: hide it (close-to-tray is on
// or a game is running), leave fullscreen and close a moment later, or let
// the close go on.
#include <atomic>
#include <chrono>
#include <functional>

#include "main/window_control_rules.h"

namespace vessmark::desktop {

inline constexpr std::chrono::milliseconds kDelayedCloseAfter{200};

enum class CloseOutcome {
  proceed,                  // the platform destroys the window
  hidden,                   // prevented; the window is hidden
  leaving_fullscreen,       // prevented; fullscreen left, a close follows shortly
};

// The neighbours' answers. Each is asked only when the earlier ones said no;
// a missing one counts as no.
struct CloseQuestions {
  std::function<bool()> close_to_tray_enabled;
  std::function<bool()> game_running;
};

// Decides and carries out a close request. `schedule_delayed_close` starts
// the short-lived thread that requests the close again after the delay.
CloseOutcome handle_close_request(WindowOps& window, std::atomic<bool>& restore_maximized,
                                  const CloseQuestions& questions,
                                  const std::function<void()>& schedule_delayed_close);

}  // namespace vessmark::desktop
