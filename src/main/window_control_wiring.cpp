#include "main/window_control_wiring.h"

#include "main/command_answers.h"

namespace vessmark::desktop {

Result<bool> FrameworkWindowOps::is_focused() {
  // The platform reports focus changes as window events; the main window's
  // event handler keeps the last one.
  VM_TRY(window_.window.is_visible());  // fails like any query once the window is gone
  return window_.focused && window_.focused->load();
}

Result<void> set_fullscreen_state(const framework::App& app, const MainView& window, bool wanted) {
  auto state = app.states().try_get<DesktopState>();
  if (!state) app.state<DesktopState>();  // ends the process: used before the set-up registered it
  return app.loop().call([&]() -> Result<void> {
    FrameworkWindowOps ops(window);
    return apply_fullscreen_state(ops, state->restore_maximized(), wanted);
  });
}

void desktop_control(framework::Invoke call) {
  answer(call, [&]() -> Result<OrderedJson> {
    VM_TRY_ASSIGN(MainView view, require_main_view(call));
    VM_TRY_ASSIGN(auto state, managed_state<DesktopState>(call, "state"));
    VM_TRY_ASSIGN(OrderedJson raw, call.required_arg("action"));
    auto action = decode_window_action(raw);
    if (!action.ok()) return call.invalid_arg("action", action.error().message());
    VM_TRY(authorize_desktop_command(view, *state));
    FrameworkWindowOps ops(view);
    framework::App app = call.app();
    auto set_fullscreen = [&](bool wanted) { return set_fullscreen_state(app, view, wanted); };
    VM_TRY_ASSIGN(WindowState reply, run_window_action(ops, set_fullscreen, *action));
    return window_state_value(reply);
  });
}

bool on_accelerator_key(const framework::App& app, const MainView& window,
                        const framework::KeyEvent& key) {
  auto& state = app.state<DesktopState>();
  FrameworkWindowOps ops(window);
  AcceleratorKey which = key.key == framework::Key::F11 ? AcceleratorKey::f11 : AcceleratorKey::escape;
  return handle_accelerator_key(ops, state.restore_maximized(), which, KeyEventKind::key_down, key.repeat);
}

}  // namespace vessmark::desktop
