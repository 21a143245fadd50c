#pragma once
// Command calls from pages. See src/framework/README.md for how a call travels
// from `__DESKTOP_BRIDGE__.invoke` in a page to the command handler and back.
//
// The application installs one CommandHandler. It is called on the loop
// thread, after the command authority admitted the call, and must return at
// once: true when it took the call (it then answers it, normally from a task
// started with App::spawn), false when no command of that name exists (the
// framework then rejects with "Command {} not found").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "framework/context.h"

namespace vessmark::framework {

class App;
class Webview;


// Texts of the command channel, exact.
inline constexpr std::string_view kCommandNotAllowedTemplate = "Command {} not allowed by ACL";
inline constexpr std::string_view kCommandNotFoundTemplate = "Command {} not found";
std::string command_not_allowed_text(std::string_view command);
std::string command_not_found_text(std::string_view command);
// A call refused because it did not come from the webview's current top-level
// document (a child frame, a stale document key).
std::string command_refused_document_text(std::string_view command);
// A call that was taken but never answered (its last owner was dropped).
std::string command_unanswered_text(std::string_view command);

// "invalid args `{key}` for command `{command}`: {description}"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view description);
// "command {command} missing required key {key}"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view command, std::string_view key);
// The text of a managed state that a command needs but that is not registered.
std::string missing_state_text(std::string_view command, std::string_view key,
                               std::string_view type_name);

// The framework's own commands, subject to the command authority like any
// other: subscribe to / unsubscribe from a named event in the calling webview.
//   listen   {event, target: {kind, label}, handler: callback id} -> listener id
//   unlisten {event, eventId} -> null
inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";
// Commands of services are named "plugin:<service name>|<command>".
inline constexpr std::string_view kServiceCommandPrefix = "plugin:";

// The arguments of a call: a JSON value (an object for every normal call; an
// omitted argument arrives as {}) or raw bytes.
using InvokeBody = std::variant<OrderedJson, std::vector<std::uint8_t>>;

// The answer of a call: resolve or reject the page's promise with a JSON value.
struct InvokeReply {
  bool ok = true;
  OrderedJson value;
};

class InvokeResolver;

// One command call, handed to the CommandHandler. Copies share one resolver:
// the first resolve/reject answers the page, later ones are ignored. When the
// last copy goes away unanswered the page's promise is rejected.
class Invoke {
 public:
  Invoke() = default;

  const std::string& command() const;
  const InvokeBody& body() const;
  const std::string& webview_label() const;
  const std::string& window_label() const;
  // The calling document, taken from the webview when the call arrived.
  const CallingDocument& document() const;
  const std::vector<MatchedGrant>& grants() const;

  // Handles. The webview may be gone by the time a task uses it; its
  // operations then fail with an error.
  App app() const;
  Webview webview() const;

  // Runs the call's task. Calls of a page outside the local origin run one
  // after another per webview, in the order they came, without a thread
  // while they wait; calls of the application's own pages at once, each on a
  // thread of its own. A task must not wait for another call's task.
  void spawn(std::function<void()> task) const;

  // Answers; thread-safe, exactly once.
  void resolve(OrderedJson value) const;
  void reject(OrderedJson value) const;
  void reply(InvokeReply reply) const;
  bool answered() const;

  // Argument access with the channel's error texts. A missing key fails with
  // the "invalid args" text around missing_key_text; a bytes payload with the
  // one around bytes_payload_text; an argument whose text gives a key twice
  // with the one around the reader's "duplicate field `k`". A present null is
  // returned as null. The value is the call's own (no copy): it lives as
  // long as any copy of this Invoke.
  Result<const OrderedJson&> required_arg(std::string_view key) const;
  // Missing or null: none.
  Result<std::optional<OrderedJson>> optional_arg(std::string_view key) const;
  // The "invalid args" error for this call's key, for decoders' messages.
  Error invalid_arg(std::string_view key, std::string_view description) const;

  struct Shared;  // internal

 private:
  friend class IpcChannel;
  std::shared_ptr<Shared> shared_;
};

using CommandHandler = std::function<bool(Invoke call)>;

}  // namespace vessmark::framework
