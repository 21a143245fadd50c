#pragma once
// The page bridge: the scripts that give every top-level document
// `__DESKTOP_BRIDGE__`, and the message format between them and the
// framework. The backend moves the messages without looking at them.
//
// Page (main world)                      relay (isolated world)           native
//  invoke(cmd,args) --DOM event "call"--> adds key, href, top --post()--> IpcChannel
//  promise settles  <--DOM event "reply"- passes the reply     <--reply--
//  registerCallback(fn) -> id; events arrive as evaluated scripts calling
//  the callback with {event, id, payload}.
//
// Handshake: at document start the relay posts {"kind":"hello"} and the
// framework answers {"key": K}, a key fresh for every document. Calls made
// before the relay has its key are queued in the page and sent once it does.
//
// A call message is one line of the relay ({"kind":"call","key","href",
// "top"}), a line feed, and the page's call text ({"id","cmd","args"|"raw"})
// as the page wrote it; each is read once. A reply is {"id","ok","value"|
// "error"}.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace vessmark::framework::bridge {

// The main-world script defining `__DESKTOP_BRIDGE__`.
const std::string& page_script();
// The relay script for the isolated world; `post_function` is the backend's
// JavaScript function expression (line, text, answered, failed): see
// Backend::ipc_post_function.
std::string relay_script(std::string_view post_function);
// A script delivering {event, id, payload} to the page callback `handler`.
std::string delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                            const OrderedJson& payload);
// The same delivery as one plain call expression, without a closing ";", for
// `payload_json`, a JSON text; several joined by ";" make one batch script.
std::string delivery_call(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                          std::string_view payload_json);

// A message of the relay, decoded.
struct Hello {
  std::optional<std::string> href;
  std::optional<bool> top;
};
// An argument that cannot be decoded because a key occurs twice in it.
// `argument` is the top-level key of the arguments whose value holds the
// repeated key (or the repeated key itself, at the top level); empty when the
// arguments are not an object. `description` is the reader's text
// ("duplicate field `k`").
struct ArgumentFault {
  std::string argument;
  std::string description;
};
struct Call {
  std::string key;
  std::optional<std::string> href;
  std::optional<bool> top;
  std::uint64_t id = 0;
  std::string command;
  std::optional<OrderedJson> args;             // the JSON arguments
  std::optional<std::string> raw_base64;  // or raw bytes, Base64
  std::optional<ArgumentFault> args_fault;  // args as read, but one key repeated
  // The call text cannot be read past the id and command (a number beyond
  // double range, a lone surrogate, nesting too deep, a text cut short):
  // answered with this fault, `args` left empty.
  std::optional<ArgumentFault> unreadable;
};
struct Message {
  enum class Kind { Hello, Call, Malformed } kind = Kind::Malformed;
  Hello hello;
  Call call;
};
// Both the relay's line and the call text are read strictly (base/json.h): a
// key given twice in the line or in the call object itself makes the message
// malformed; a key given twice inside the arguments yields a call whose
// `args_fault` names it. A call text that cannot be read at all still gives a
// call when its id can be read, with `unreadable` saying where reading
// stopped and why.
Message parse_message(std::string_view body);

// The replies the relay expects.
std::string hello_reply(std::string_view key);
std::string call_reply(std::uint64_t id, bool ok, const OrderedJson& value);

// Builders of relay messages, for backends and tests that play the page.
std::string make_hello(std::string_view href, bool top);
std::string make_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                      std::string_view command, const OrderedJson& args);
// A call whose arguments are the JSON text `args_text`, verbatim.
std::string make_call_with_args_text(std::string_view key, std::string_view href, bool top,
                                     std::uint64_t id, std::string_view command,
                                     std::string_view args_text);
std::string make_raw_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                          std::string_view command, std::string_view raw_base64);

}  // namespace vessmark::framework::bridge
