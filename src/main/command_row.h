#pragma once
// One command as the dispatcher runs it: the guards its caller must pass, its
// argument record decoded strictly from the page's arguments, and its handler,
// which receives both and never the raw call arguments.
//
//   struct OpenArgs {
//     std::string url;
//     static Result<OpenArgs> decode(const CommandArgs& in) {
//       OpenArgs out;
//       VM_TRY_ASSIGN(out.url, in.required<std::string>("url"));
//       return out;
//     }
//   };
//   Result<OrderedJson> open(const framework::Invoke&, const ShellCall<DesktopState>&, const OpenArgs&);
//   inline constexpr std::array kRows{command_row<&open>("open_external")};
//
// A call runs in this order, each step answering the call with its error text
// when it fails: the guards' admission (`Guards::admit`), the decoding of the
// record (`Args::decode`), the guards' check of the admitted call
// (`guards.check`), the handler. The handler's error is answered through
// `command_error_value`, found beside the error's type.
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "framework/app.h"
#include "framework/command_args.h"
#include "main/command_answers.h"
#include "main/desktop_state.h"
#include "main/guards.h"

namespace vessmark::desktop {

using framework::CommandArgs;

// The record of a command that takes no arguments.
struct NoArgs {
  static Result<NoArgs> decode(const CommandArgs&) { return NoArgs{}; }
};

// The document rule of the shell's commands: a site page or the local shell
// document (authorize_desktop_command).
using DocumentRule = Result<void> (*)(const MainView& view, const DesktopState& desktop,
                                      const framework::CallingDocument& document);

// The guards of a command of the main window: the calling view is the main
// webview of the registered main window, the desktop state and the command's
// own state are managed, and, once the arguments are decoded, the document
// the view shows passes `Rule`. A command whose own state is the desktop
// state takes it once, under the key "state"; beside another state it is
// "desktop".
template <typename State, DocumentRule Rule = &authorize_desktop_command>
struct ShellCall {
  MainView view;
  std::shared_ptr<DesktopState> desktop;
  std::shared_ptr<State> state;

  static Result<ShellCall> admit(const framework::Invoke& call) {
    VM_TRY_ASSIGN(MainView view, require_main_view(call));
    if constexpr (std::is_same_v<State, DesktopState>) {
      VM_TRY_ASSIGN(auto desktop, managed_state<DesktopState>(call, "state"));
      return ShellCall{std::move(view), desktop, desktop};
    } else {
      VM_TRY_ASSIGN(auto desktop, managed_state<DesktopState>(call, "desktop"));
      VM_TRY_ASSIGN(auto state, managed_state<State>(call, "state"));
      return ShellCall{std::move(view), std::move(desktop), std::move(state)};
    }
  }
  Result<void> check(const framework::Invoke& call) { return Rule(view, *desktop, call.document()); }
};

// The answer value of a handler's error.
inline OrderedJson command_error_value(const Error& error) { return OrderedJson(error.message()); }

// The task the dispatcher runs for a call; it answers the call once.
using CommandTask = void (*)(framework::Invoke call);

// One command: its name as the command set declares it, and its task.
struct CommandRow {
  std::string_view name;
  CommandTask task = nullptr;
};

namespace detail {

template <typename F>
struct HandlerShape;

// Result<V, E> handler(const framework::Invoke&, const Guards&, const Args&)
template <typename R, typename Guards, typename Args>
struct HandlerShape<R (*)(const framework::Invoke&, const Guards&, const Args&)> {
  using guards = Guards;
  using args = Args;
};

template <auto Handler>
void run_command(framework::Invoke call) {
  using Shape = HandlerShape<decltype(Handler)>;
  auto fail = [&](const Error& error) { call.reject(OrderedJson(error.message())); };
  auto guards = Shape::guards::admit(call);
  if (!guards.ok()) return fail(guards.error());
  auto args = Shape::args::decode(CommandArgs(call));
  if (!args.ok()) return fail(args.error());
  if (auto checked = guards->check(call); !checked.ok()) return fail(checked.error());
  auto result = Handler(call, *guards, *args);
  if (result.ok()) {
    call.resolve(OrderedJson(std::move(result).value()));
  } else {
    call.reject(command_error_value(result.error()));
  }
}

}  // namespace detail

// The row of the command `name` whose handler is `Handler`.
template <auto Handler>
constexpr CommandRow command_row(std::string_view name) {
  return CommandRow{name, &detail::run_command<Handler>};
}

}  // namespace vessmark::desktop
