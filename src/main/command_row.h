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
#include "main/command_answers.h"
#include "main/desktop_state.h"
#include "main/guards.h"

namespace vessmark::desktop {

// The page's arguments of one call, each read with the framework's texts: a
// missing required key and a value its decoder refuses both fail with the
// call's "invalid args" text for that key.
class CommandArgs {
 public:
  explicit CommandArgs(const framework::Invoke& call) : call_(call) {}

  // The key's value through `decode` (OrderedJson -> Result<T>).
  template <typename Decode>
  auto required(std::string_view key, Decode&& decode) const -> decltype(decode(std::declval<const OrderedJson&>())) {
    VM_TRY_ASSIGN(const OrderedJson& raw, call_.required_arg(key));
    auto decoded = decode(raw);
    if (!decoded.ok()) return call_.invalid_arg(key, decoded.error().message());
    return decoded;
  }
  template <typename T>
  Result<T> required(std::string_view key) const {
    return required(key, [](const OrderedJson& raw) { return json::decode<T>(raw); });
  }

  // None when the key is missing or null, else as `required`.
  template <typename Decode>
  auto optional(std::string_view key, Decode&& decode) const
      -> Result<std::optional<typename decltype(decode(std::declval<const OrderedJson&>()))::value_type>> {
    using T = typename decltype(decode(std::declval<const OrderedJson&>()))::value_type;
    VM_TRY_ASSIGN(std::optional<OrderedJson> raw, call_.optional_arg(key));
    if (!raw) return std::optional<T>();
    auto decoded = decode(*raw);
    if (!decoded.ok()) return call_.invalid_arg(key, decoded.error().message());
    return std::optional<T>(std::move(decoded).value());
  }
  template <typename T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return optional(key, [](const OrderedJson& raw) { return json::decode<T>(raw); });
  }

 private:
  const framework::Invoke& call_;
};

// The record of a command that takes no arguments.
struct NoArgs {
  static Result<NoArgs> decode(const CommandArgs&) { return NoArgs{}; }
};

// The document rule of the shell's commands: a site page or the local shell
// document (authorize_desktop_command).
using DocumentRule = Result<void> (*)(const MainView& view, const DesktopState& desktop);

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
  Result<void> check(const framework::Invoke&) { return Rule(view, *desktop); }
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
