/*
 * Carries out the close decision in a fixed order: a tray close or a running game hides the
 * window, fullscreen is left before a delayed close, and only a windowed close proceeds.
 */
#include "main/close_handling.h"

namespace vessmark::desktop {

CloseOutcome handle_close_request(WindowOps& window, std::atomic<bool>& restore_maximized,
                                  const CloseQuestions& questions,
                                  const std::function<void()>& schedule_delayed_close) {
  bool to_tray = questions.close_to_tray_enabled && questions.close_to_tray_enabled();
  // game_running is asked only when close-to-tray is off, through the short-circuit of ||.
  if (to_tray || (questions.game_running && questions.game_running())) {
    (void)window.hide();
    return CloseOutcome::hidden;
  }
  // A failed query counts as not fullscreen: the close goes on.
  if (!window.is_fullscreen().value_or(false)) return CloseOutcome::proceed;
  (void)apply_fullscreen_state(window, restore_maximized, false);
  if (schedule_delayed_close) schedule_delayed_close();
  return CloseOutcome::leaving_fullscreen;
}

}  // namespace vessmark::desktop
