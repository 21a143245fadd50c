#pragma once
// The page's control of the main window (its own title bar and buttons) and
// the one fullscreen operation every caller goes through.
#include <array>
#include <functional>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
namespace vessmark::desktop {

enum class WindowAction {
  toggle_fullscreen,
  exit_fullscreen,
  minimize,
  toggle_maximize,
  close,
  start_drag,
  enable_custom_chrome,
  restore_native_chrome,
  state,
};


}  // namespace vessmark::desktop

// In declared order; a decoding error lists them in this order.
template <>
struct vessmark::json::UnitEnum<vessmark::desktop::WindowAction> {
  using A = vessmark::desktop::WindowAction;
  static constexpr std::array values = {
      json::variant("toggle_fullscreen", A::toggle_fullscreen),
      json::variant("exit_fullscreen", A::exit_fullscreen),
      json::variant("minimize", A::minimize),
      json::variant("toggle_maximize", A::toggle_maximize),
      json::variant("close", A::close),
      json::variant("start_drag", A::start_drag),
      json::variant("enable_custom_chrome", A::enable_custom_chrome),
      json::variant("restore_native_chrome", A::restore_native_chrome),
      json::variant("state", A::state),
  };
};

namespace vessmark::desktop {

// A string naming one of the nine actions, or an object whose one key names
// one and whose value is null. The error is the decoder's description.
Result<WindowAction> decode_window_action(const OrderedJson& value);

struct WindowState {
  bool maximized = false;
  bool customChrome = false;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

// {"maximized":…,"customChrome":…,"fullscreen":…}, no white space.
std::string window_state_json(const WindowState& state);
OrderedJson window_state_value(const WindowState& state);

// The page event after every real change of the window's state.
inline constexpr std::string_view kWindowStateEventScript =
    "window.dispatchEvent(new Event('vessmark:window-state'))";

// The window operations that window control needs. Every query and operation
// can fail, with a text.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<void> set_decorations(bool on) = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> request_close() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> eval(std::string_view script) = 0;
};

// Maximized, decorated, fullscreen: asked in that order; the fullscreen state
// is not asked again when the caller has just read it.
Result<WindowState> window_state_snapshot(WindowOps& window,
                                          std::optional<bool> known_fullscreen = std::nullopt);

// Brings the window to the wanted fullscreen state, maximizing it again on
// leaving when it was maximized on entering. Runs its steps directly on
// `window`; callers outside the event loop run it as one job there.
Result<void> apply_fullscreen_state(WindowOps& window, std::atomic<bool>& restore_maximized,
                                    bool wanted);

// How window control reaches the fullscreen operation (wanted state).
using SetFullscreen = std::function<Result<void>(bool wanted)>;

// Steps of desktop_control after the guards: the focus test of the two
// fullscreen actions, the action, and the state reply. Each query is asked
// once where nothing changes in between; callers outside the event loop run
// the whole sequence as one job there, so the reply is one snapshot.
Result<WindowState> run_window_action(WindowOps& window, const SetFullscreen& set_fullscreen_state,
                                      WindowAction action);

// F11 and Escape, handled natively.
enum class AcceleratorKey { f11, escape, other };
enum class KeyEventKind { key_down, system_key_down, key_up, system_key_up };

struct AcceleratorDecision {
  bool handled = false;
  // The fullscreen state to bring the window to; none for no change.
  std::optional<bool> wanted_fullscreen;
};

// F11 toggles and Escape leaves fullscreen; auto-repeats are marked handled
// and ignored; Escape outside fullscreen and every other key are left to the
// page. `fullscreen` is the window's state (a failed query counts as false).
AcceleratorDecision decide_accelerator(AcceleratorKey key, KeyEventKind kind, bool was_key_down,
                                       bool fullscreen);

// Runs the decision on the window: asks its fullscreen state, then sets it.
// Answers whether the key was handled.
bool handle_accelerator_key(WindowOps& window, std::atomic<bool>& restore_maximized,
                            AcceleratorKey key, KeyEventKind kind, bool was_key_down);

}  // namespace vessmark::desktop
