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

Result<WindowControlArgs> WindowControlArgs::decode(const CommandArgs& in) {
  VM_TRY_ASSIGN(WindowAction action, in.required("action", decode_window_action));
  return WindowControlArgs{action};
}

Result<OrderedJson> desktop_control(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                    const WindowControlArgs& args) {
  framework::App app = call.app();
  // The action and the state it answers are one job on the event loop: no
  // other work runs between the queries, the change and the snapshot.
  VM_TRY_ASSIGN(WindowState reply, app.loop().call([&]() -> Result<WindowState> {
    FrameworkWindowOps ops(shell.view);
    auto set_fullscreen = [&](bool wanted) { return set_fullscreen_state(app, shell.view, wanted); };
    return run_window_action(ops, set_fullscreen, args.action);
  }));
  return window_state_value(reply);
}

bool on_accelerator_key(const framework::App& app, const MainView& window,
                        const framework::KeyEvent& key) {
  auto& state = app.state<DesktopState>();
  FrameworkWindowOps ops(window);
  AcceleratorKey which = key.key == framework::Key::F11 ? AcceleratorKey::f11 : AcceleratorKey::escape;
  return handle_accelerator_key(ops, state.restore_maximized(), which, KeyEventKind::key_down, key.repeat);
}

}  // namespace vessmark::desktop
