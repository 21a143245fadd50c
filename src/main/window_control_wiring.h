#pragma once
// The command desktop_control, the fullscreen operation on the real main
// window, and the native F11/Escape keys.
#include "framework/app.h"
#include "main/command_row.h"
#include "main/guards.h"
#include "main/window_control_rules.h"

namespace vessmark::desktop {

// The window operations of window control on a framework window and its
// webview. On the event loop each runs at once; off it, queries wait for the
// loop's answer and changes are queued in order behind each other, so
// callers with several steps run them as one job there.
class FrameworkWindowOps : public WindowOps {
 public:
  explicit FrameworkWindowOps(const MainView& window) : window_(window) {}
  Result<bool> is_fullscreen() override { return window_.window.is_fullscreen(); }
  Result<bool> is_maximized() override { return window_.window.is_maximized(); }
  Result<bool> is_focused() override;
  Result<bool> is_decorated() override { return window_.window.is_decorated(); }
  Result<void> maximize() override { return window_.window.maximize(); }
  Result<void> unmaximize() override { return window_.window.unmaximize(); }
  Result<void> minimize() override { return window_.window.minimize(); }
  Result<void> set_fullscreen(bool on) override { return window_.window.set_fullscreen(on); }
  Result<void> set_decorations(bool on) override { return window_.window.set_decorations(on); }
  Result<void> start_dragging() override { return window_.window.start_dragging(); }
  Result<void> request_close() override { return window_.window.close(); }
  Result<void> hide() override { return window_.window.hide(); }
  Result<void> eval(std::string_view script) override {
    return window_.webview.eval(std::string(script));
  }

 private:
  MainView window_;
};

// Brings the window to the wanted fullscreen state. The whole sequence runs
// as one job on the event loop (inline when called there), so two callers at
// once cannot interleave their steps and lose the maximized state to restore.
Result<void> set_fullscreen_state(const framework::App& app, const MainView& window, bool wanted);

// The arguments of desktop_control: {action}.
struct WindowControlArgs {
  WindowAction action;
  static Result<WindowControlArgs> decode(const CommandArgs& in);
};

// Command desktop_control: runs the action and answers the window state, as
// one job on the event loop.
Result<OrderedJson> desktop_control(const framework::Invoke& call, const ShellCall<DesktopState>& shell,
                                    const WindowControlArgs& args);

// Handles F11 and Escape on the main window (event-loop thread).
bool on_accelerator_key(const framework::App& app, const MainView& window,
                        const framework::KeyEvent& key);

}  // namespace vessmark::desktop
