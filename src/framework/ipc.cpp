/*
 * Implements the command-call object handed to handlers: the channel's error texts, the per-call
 * state that answers the page once, argument lookup on the JSON body, and task dispatch through
 * the application core. Every Invoke copy points at one Shared. Answers pass through
 * Shared::answer, whose atomic flag lets only the first reply reach the sink, and the destructor
 * rejects a call that nobody answered. IpcChannel::make is where a Shared is attached to an
 * Invoke.
 */
#include "framework/ipc.h"

#include <atomic>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/ipc_internal.h"
#include "framework/window.h"

namespace vessmark::framework {
namespace {
// Only the first "{}" is replaced, and a template without one comes back unchanged; e.g.
// fill("Command {} not found", "open") gives "Command open not found".
std::string fill(std::string_view tmpl, std::string_view value) {
  std::string s(tmpl);
  auto at = s.find("{}");
  if (at != std::string::npos) s.replace(at, 2, value);
  return s;
}
}  // namespace

std::string command_not_allowed_text(std::string_view command) {
  return fill(kCommandNotAllowedTemplate, command);
}
std::string command_not_found_text(std::string_view command) {
  return fill(kCommandNotFoundTemplate, command);
}
std::string command_refused_document_text(std::string_view command) {
  return "Command " + std::string(command) +
         " refused: not sent by the current top-level document";
}
std::string command_unanswered_text(std::string_view command) {
  return "Command " + std::string(command) + " ended without an answer";
}
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(description);
}
std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}
std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}
std::string missing_state_text(std::string_view command, std::string_view key,
                               std::string_view type_name) {
  return "state `" + std::string(type_name) + "` for key `" + std::string(key) +
         "` of command `" + std::string(command) + "` is not managed";
}

Invoke::Shared::~Shared() {
  // exchange returns the previous flag, so the unanswered rejection goes out only when no resolve,
  // reject or reply came first, and only when a sink was set.
  if (!answered.exchange(true) && sink) {
    InvokeReply r{false, OrderedJson(command_unanswered_text(command))};
    sink(std::move(r));
  }
}

void Invoke::Shared::answer(InvokeReply reply) {
  // The first caller flips the flag and sends; any later answer, from any thread, returns here
  // without touching the sink.
  if (answered.exchange(true)) return;
  if (sink) sink(std::move(reply));
}

const std::string& Invoke::command() const { return shared_->command; }
const InvokeBody& Invoke::body() const { return shared_->body; }
const std::string& Invoke::webview_label() const { return shared_->webview; }
const std::string& Invoke::window_label() const { return shared_->window; }
const CallingDocument& Invoke::document() const { return shared_->document; }
const std::vector<MatchedGrant>& Invoke::grants() const { return shared_->grants; }
// The core is held weakly, so lock yields an empty pointer once the core is gone, and App receives
// it as it is.
App Invoke::app() const { return App(shared_->core.lock()); }
Webview Invoke::webview() const { return Webview(shared_->core, shared_->webview); }

void Invoke::resolve(OrderedJson value) const { shared_->answer(InvokeReply{true, std::move(value)}); }
void Invoke::reject(OrderedJson value) const { shared_->answer(InvokeReply{false, std::move(value)}); }
void Invoke::reply(InvokeReply reply) const { shared_->answer(std::move(reply)); }
bool Invoke::answered() const { return shared_->answered.load(); }

namespace {
// The fault of an argument whose text repeats a key; it concerns that
// argument only (every one when the arguments are not an object).
std::optional<std::string> repeated_key_fault(const Invoke::Shared& shared, std::string_view key) {
  if (!shared.args_fault) return std::nullopt;
  // Example: a fault recorded for argument "path" fails lookups of "path" but lets "mode" through;
  // a fault with an empty argument name fails every key.
  if (!shared.args_fault->argument.empty() && shared.args_fault->argument != key)
    return std::nullopt;
  return shared.args_fault->description;
}
}  // namespace

Result<const OrderedJson&> Invoke::required_arg(std::string_view key) const {
  // Checks run in this order: bytes payload, repeated key, non-object arguments, missing key. Each
  // failure is wrapped by invalid_arg, so a missing key names the command and key in the outer
  // text and again in the inner one.
  if (!std::holds_alternative<OrderedJson>(shared_->body))
    return invalid_arg(key, bytes_payload_text(shared_->command, key));
  if (auto fault = repeated_key_fault(*shared_, key)) return invalid_arg(key, *fault);
  const OrderedJson& args = std::get<OrderedJson>(shared_->body);
  if (!args.is_object()) return invalid_arg(key, missing_key_text(shared_->command, key));
  auto it = args.find(std::string(key));
  if (it == args.end()) return invalid_arg(key, missing_key_text(shared_->command, key));
  return *it;
}

Result<std::optional<OrderedJson>> Invoke::optional_arg(std::string_view key) const {
  if (!std::holds_alternative<OrderedJson>(shared_->body))
    return invalid_arg(key, bytes_payload_text(shared_->command, key));
  if (auto fault = repeated_key_fault(*shared_, key)) return invalid_arg(key, *fault);
  const OrderedJson& args = std::get<OrderedJson>(shared_->body);
  // Unlike required_arg, arguments that are not an object and a present null both read as absent
  // rather than failing; a bytes payload or a repeated key still fails.
  if (!args.is_object()) return std::optional<OrderedJson>();
  auto it = args.find(std::string(key));
  if (it == args.end() || it->is_null()) return std::optional<OrderedJson>();
  // The found value is copied into the optional, unlike required_arg, which hands back a reference
  // into the shared body.
  return std::optional<OrderedJson>(*it);
}

void Invoke::spawn(std::function<void()> task) const {
  // Whether the task runs at all depends on locking the weak core. When the core is gone the task
  // is dropped, and once the last Invoke copy goes, the destructor rejects the call.
  auto core = shared_->core.lock();
  if (!core) return;  // the application has ended: the call goes unanswered
  // Passes the webview label and whether the calling document is local, the two facts that the
  // scheduling described for spawn depends on.
  core->run_call(shared_->webview, shared_->document.local, std::move(task));
}

Error Invoke::invalid_arg(std::string_view key, std::string_view description) const {
  return Error(invalid_args_text(shared_->command, key, description));
}

// The default constructor leaves shared_ empty, and every accessor dereferences it, so only an
// Invoke built here may be used.
Invoke IpcChannel::make(std::shared_ptr<Invoke::Shared> shared) {
  Invoke i;
  i.shared_ = std::move(shared);
  return i;
}

}  // namespace vessmark::framework
