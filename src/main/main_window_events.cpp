/*
 * Reacts to main window events on the event loop. Resizes and focus gains run the window-state
 * script in the page, and focus changes update the shared focus flag. Close requests go through
 * handle_close_request with the neighbours' answers, and any outcome other than proceed vetoes the
 * close. The close handling is also given a way to request the close again from a detached thread
 * after a delay.
 */
#include "main/main_window_events.h"

#include <thread>
#include <type_traits>

#include "main/window_control_wiring.h"

namespace vessmark::desktop {

// The view is copied into the thread, so it does not depend on the event's lifetime.
void close_window_after_delay(MainView window) {
  std::this_thread::sleep_for(kDelayedCloseAfter);
  (void)window.window.close();
}

void handle_main_window_event(const framework::App& app, const MainView& window,
                              const CloseNeighbours& neighbours, const framework::WindowEvent& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, framework::WindowResized>) {
          (void)window.webview.eval(std::string(kWindowStateEventScript));
        } else if constexpr (std::is_same_v<E, framework::WindowFocused>) {
          // A view without a flag skips the store but still handles the event.
          if (window.focused) window.focused->store(e.focused);
          if (e.focused) (void)window.webview.eval(std::string(kWindowStateEventScript));
        } else if constexpr (std::is_same_v<E, framework::WindowCloseRequested>) {
          auto& state = app.state<DesktopState>();
          FrameworkWindowOps ops(window);
          CloseQuestions questions;
          if (neighbours.close_to_tray_enabled) {
            // An absent neighbour leaves its question empty, which the close handling counts as
            // no.
            questions.close_to_tray_enabled = [&] { return neighbours.close_to_tray_enabled(app); };
          }
          if (neighbours.game_running) {
            questions.game_running = [&] { return neighbours.game_running(app); };
          }
          auto outcome = handle_close_request(ops, state.restore_maximized(), questions, [&] {
            std::thread(close_window_after_delay, window).detach();
          });
          // Without a request object the close cannot be vetoed.
          if (outcome != CloseOutcome::proceed && e.request != nullptr) e.request->prevent_close();
        }
      },
      event);
}

}  // namespace vessmark::desktop
