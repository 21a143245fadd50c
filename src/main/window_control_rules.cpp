/*
 * Implements window control over the abstract WindowOps. Page actions enter through
 * run_window_action and keys through handle_accelerator_key, and both change fullscreen only
 * through apply_fullscreen_state. That function shares a restore_maximized flag with its callers,
 * across entering and leaving. A fullscreen change that succeeds dispatches a page event, and
 * replies are WindowState snapshots of three booleans.
 */
#include "main/window_control_rules.h"

#include "base/json.h"

namespace vessmark::desktop {

Result<WindowAction> decode_window_action(const OrderedJson& value) {
  return json::decode_unit_enum<WindowAction>(value);
}

OrderedJson window_state_value(const WindowState& state) {
  OrderedJson value = OrderedJson::object();
  value["maximized"] = state.maximized;
  value["customChrome"] = state.customChrome;
  value["fullscreen"] = state.fullscreen;
  return value;
}

std::string window_state_json(const WindowState& state) {
  // Three booleans always write.
  return json::to_compact(window_state_value(state)).value();
}

Result<WindowState> window_state_snapshot(WindowOps& window, std::optional<bool> known_fullscreen) {
  VM_TRY_ASSIGN(bool maximized, window.is_maximized());
  VM_TRY_ASSIGN(bool decorated, window.is_decorated());
  // customChrome is the inverse of decorated: a window without native decorations reports custom
  // chrome.
  if (known_fullscreen) return WindowState{maximized, !decorated, *known_fullscreen};
  VM_TRY_ASSIGN(bool fullscreen, window.is_fullscreen());
  return WindowState{maximized, !decorated, fullscreen};
}

Result<void> apply_fullscreen_state(WindowOps& window, std::atomic<bool>& restore_maximized,
                                    bool wanted) {
  VM_TRY_ASSIGN(bool fullscreen, window.is_fullscreen());
  // When no change is needed, no event is sent and the restore flag is left as it is.
  if (wanted == fullscreen) return {};
  if (wanted) {
    VM_TRY_ASSIGN(bool maximized, window.is_maximized());
    // A maximized window is unmaximized before entering fullscreen. If entering fails, it is
    // maximized again, the error returned, and the flag left unchanged.
    if (maximized) VM_TRY(window.unmaximize());
    auto entered = window.set_fullscreen(true);
    if (!entered.ok()) {
      if (maximized) (void)window.maximize();
      return std::move(entered).error();
    }
    // The flag is stored only once fullscreen was entered.
    restore_maximized.store(maximized);
  } else {
    VM_TRY(window.set_fullscreen(false));
    // The exchange clears the flag, so a window that entered while maximized comes back maximized
    // once and a later exit does not maximize it again.
    if (restore_maximized.exchange(false)) VM_TRY(window.maximize());
  }
  (void)window.eval(kWindowStateEventScript);
  return {};
}

Result<WindowState> run_window_action(WindowOps& window, const SetFullscreen& set_fullscreen_state,
                                      WindowAction action) {
  if (action == WindowAction::toggle_fullscreen || action == WindowAction::exit_fullscreen) {
    VM_TRY_ASSIGN(bool focused, window.is_focused());
    // Fullscreen actions on an unfocused window change nothing and answer with the current state.
    if (!focused) return window_state_snapshot(window);
  }
  VM_TRY_ASSIGN(bool fullscreen, window.is_fullscreen());
  switch (action) {
    case WindowAction::toggle_fullscreen:
      VM_TRY(set_fullscreen_state(!fullscreen));
      break;
    case WindowAction::exit_fullscreen:
      VM_TRY(set_fullscreen_state(false));
      break;
    case WindowAction::minimize:
      VM_TRY(window.minimize());
      break;
    case WindowAction::toggle_maximize: {
      VM_TRY_ASSIGN(bool maximized, window.is_maximized());
      if (maximized) {
        VM_TRY(window.unmaximize());
      } else {
        VM_TRY(window.maximize());
      }
      break;
    }
    case WindowAction::close:
      // The close handling may hide the window or leave fullscreen first; the
      // reply does not wait for it.
      VM_TRY(window.request_close());
      // Close answers an all-false state rather than a snapshot.
      return WindowState{};
    case WindowAction::start_drag:
      VM_TRY(window.start_dragging());
      break;
    case WindowAction::enable_custom_chrome:
      VM_TRY(window.set_decorations(false));
      break;
    case WindowAction::restore_native_chrome:
      VM_TRY(window.set_decorations(true));
      break;
    case WindowAction::state:
      // Nothing changed since the fullscreen state was read.
      return window_state_snapshot(window, fullscreen);
  }
  return window_state_snapshot(window);
}

AcceleratorDecision decide_accelerator(AcceleratorKey key, KeyEventKind kind, bool was_key_down,
                                       bool fullscreen) {
  if (kind != KeyEventKind::key_down && kind != KeyEventKind::system_key_down) return {};
  // Escape is claimed only in fullscreen; outside fullscreen it goes to the page.
  bool ours = key == AcceleratorKey::f11 || (key == AcceleratorKey::escape && fullscreen);
  if (!ours) return {};
  AcceleratorDecision decision{true, std::nullopt};
  // An auto-repeat is handled but changes nothing. A first press of F11 windowed wants true, F11
  // in fullscreen wants false, and Escape in fullscreen wants false.
  if (!was_key_down) decision.wanted_fullscreen = key == AcceleratorKey::f11 && !fullscreen;
  return decision;
}

bool handle_accelerator_key(WindowOps& window, std::atomic<bool>& restore_maximized,
                            AcceleratorKey key, KeyEventKind kind, bool was_key_down) {
  if (kind != KeyEventKind::key_down && kind != KeyEventKind::system_key_down) return false;
  // A failed query counts as not fullscreen.
  bool fullscreen = window.is_fullscreen().value_or(false);
  auto decision = decide_accelerator(key, kind, was_key_down, fullscreen);
  if (decision.wanted_fullscreen) {
    (void)apply_fullscreen_state(window, restore_maximized, *decision.wanted_fullscreen);
  }
  return decision.handled;
}

}  // namespace vessmark::desktop
