#pragma once
// What the framework supplies to the launcher's main-window commands, in the
// order the commands declare it, and the strict decoding of a page argument.
#include <memory>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "launcher/mod/state.h"
#include "main/command_answers.h"
#include "main/desktop_state.h"
#include "main/guards.h"

namespace vessmark::launcher {

struct MainWindowCall {
  desktop::MainView view;
  std::shared_ptr<desktop::DesktopState> desktop;
  std::shared_ptr<LauncherState> state;
};

// The calling view (main webview, main window registered), then the two states.
inline Result<MainWindowCall> main_window_call(const framework::Invoke& call) {
  VM_TRY_ASSIGN(desktop::MainView view, desktop::require_main_view(call));
  VM_TRY_ASSIGN(auto desktop_state, desktop::managed_state<desktop::DesktopState>(call, "desktop"));
  VM_TRY_ASSIGN(auto state, desktop::managed_state<LauncherState>(call, "state"));
  return MainWindowCall{std::move(view), std::move(desktop_state), std::move(state)};
}

// The required argument `key` decoded as T, or the framework's invalid-args text.
template <class T>
Result<T> decode_arg(const framework::Invoke& call, std::string_view key) {
  VM_TRY_ASSIGN(OrderedJson raw, call.required_arg(key));
  auto decoded = json::decode<T>(raw);
  if (!decoded.ok()) return call.invalid_arg(key, decoded.error().message());
  return decoded;
}

}  // namespace vessmark::launcher
