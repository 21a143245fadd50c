#include "framework/bridge.h"

#include <set>
#include <utility>
#include <vector>

#include "base/json.h"

namespace vessmark::framework::bridge {
namespace {

// The page script (bridge_page.js) and the relay (bridge_relay.js) share the
// DOM event names of the calls. They travel on `document`; details are always
// JSON texts, which cross script worlds.
constexpr std::string_view kPageScript =
#include "bridge_page.js.inc"
    ;

// The relay: a function expression over the function that posts a message.
constexpr std::string_view kRelay =
#include "bridge_relay.js.inc"
    ;

std::optional<std::string> string_member(const OrderedJson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<bool> bool_member(const OrderedJson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

const std::string& page_script() {
  static const std::string script(kPageScript);
  return script;
}

std::string relay_script(std::string_view post_function) {
  std::string s(kRelay);
  s += "((";
  s += post_function;
  s += "));";
  return s;
}

std::string delivery_call(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                          std::string_view payload_json) {
  std::string out = "window.__DESKTOP_BRIDGE__?.__deliver(";
  out += std::to_string(handler);
  out += ",{\"event\":";
  out += OrderedJson(std::string(event)).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  out += ",\"id\":";
  out += std::to_string(listener);
  out += ",\"payload\":";
  out += payload_json;
  out += "})";
  return out;
}

std::string delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                            const OrderedJson& payload) {
  return delivery_call(handler, event, listener,
                       payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace)) +
         ";";
}

namespace {

// Walks a call text with the library's event reader, keeping the open
// objects and arrays, to say which top-level argument a place lies in.
class CallTextWalk {
 public:
  using number_integer_t = OrderedJson::number_integer_t;
  using number_unsigned_t = OrderedJson::number_unsigned_t;
  using number_float_t = OrderedJson::number_float_t;
  using string_t = OrderedJson::string_t;
  using binary_t = OrderedJson::binary_t;

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(number_integer_t) { return true; }
  bool number_unsigned(number_unsigned_t) { return true; }
  bool number_float(number_float_t, const string_t&) { return true; }
  bool string(string_t&) { return true; }
  bool binary(binary_t&) { return true; }
  bool start_object(std::size_t) {
    stack_.push_back(Frame{true, {}, {}});
    return true;
  }
  bool start_array(std::size_t) {
    stack_.push_back(Frame{false, {}, {}});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(string_t& k) {
    stack_.back().key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 protected:
  struct Frame {
    bool object;
    string_t key;
    std::set<string_t> keys;
  };
  // stack_[0] is the call object, stack_[1] the value of its current key.
  bool in_args() const { return stack_.size() >= 2 && stack_[0].key == "args"; }
  // The top-level argument of the place read last; empty in the arguments
  // themselves when they are no object, or outside them.
  std::string argument() const { return in_args() && stack_[1].object ? stack_[1].key : std::string(); }
  std::vector<Frame> stack_;
};

// Finds the first key given twice in a call text, in document order (the one
// the strict reader stops at), and says where it lies: in the call object
// itself, or inside its "args" member under which top-level argument.
class DuplicateLocator : public CallTextWalk {
 public:
  struct Found {
    bool in_args = false;
    ArgumentFault fault;
  };

  bool key(string_t& k) {
    Frame& frame = stack_.back();
    frame.key = k;
    if (frame.keys.insert(k).second) return true;
    Found f;
    f.fault.description = json::errors::duplicate_field(k).message();
    f.in_args = in_args();
    f.fault.argument = argument();
    found_ = std::move(f);
    return false;
  }

  const std::optional<Found>& found() const { return found_; }

 private:
  std::optional<Found> found_;
};

// The call object of a call text: strict, or with the fault of a key repeated
// inside the arguments. None when the text is no call object.
std::optional<std::pair<OrderedJson, std::optional<ArgumentFault>>> read_call(std::string_view text) {
  if (auto strict = json::parse<OrderedJson>(text); strict.ok())
    return std::make_pair(std::move(strict).value(), std::optional<ArgumentFault>());
  json::ParseOptions lenient;
  lenient.allow_duplicate_keys = true;
  auto relaxed = json::parse<OrderedJson>(text, lenient);
  if (!relaxed.ok()) return std::nullopt;
  // The text is sound but for a repeated key: find out where it is.
  DuplicateLocator locator;
  OrderedJson::sax_parse(text.begin(), text.end(), &locator);
  if (!locator.found() || !locator.found()->in_args) return std::nullopt;
  return std::make_pair(std::move(relaxed).value(),
                        std::optional<ArgumentFault>(locator.found()->fault));
}

// What can still be read of a call text that the strict reader refuses
// (a number beyond double range, a lone surrogate, nesting deeper than the
// limit, a text cut short): the id and the command, which the page writes
// first, and the top-level argument in which reading stopped.
class CallSalvage : public CallTextWalk {
 public:
  explicit CallSalvage(std::size_t max_depth) : max_depth_(max_depth) {}

  bool number_unsigned(number_unsigned_t v) {
    if (at_call_member("id")) id_ = v;
    return true;
  }
  bool string(string_t& v) {
    if (at_call_member("cmd")) command_ = v;
    return true;
  }
  bool start_object(std::size_t n) { return deeper() && CallTextWalk::start_object(n); }
  bool start_array(std::size_t n) { return deeper() && CallTextWalk::start_array(n); }
  bool key(string_t& k) {
    if (stack_.size() == 1 && k == "id") id_repeated_ = std::exchange(id_seen_, true);
    return CallTextWalk::key(k);
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    stop();
    return false;
  }

  // None when it was not read, or given twice.
  std::optional<std::uint64_t> id() const { return id_repeated_ ? std::nullopt : id_; }
  // Whether reading stopped inside the call object (not after it ended).
  bool stopped_inside() const { return inside_; }
  const std::optional<std::string>& command() const { return command_; }
  // The top-level argument reading stopped in.
  const std::string& stopped_in() const { return stopped_in_; }

 private:
  bool at_call_member(const char* key) const { return stack_.size() == 1 && stack_[0].object && stack_[0].key == key; }
  bool deeper() {
    if (stack_.size() + 1 <= max_depth_) return true;
    stop();
    return false;
  }
  void stop() {
    inside_ = !stack_.empty();
    stopped_in_ = argument();
  }
  std::size_t max_depth_;
  std::optional<std::uint64_t> id_;
  bool id_seen_ = false;
  bool id_repeated_ = false;
  bool inside_ = false;
  std::optional<std::string> command_;
  std::string stopped_in_;
};

// A call whose text the reader refuses, answered with the reader's text for
// the argument it stopped in, when its id can be read.
std::optional<Call> unreadable_call(std::string_view text) {
  json::ParseOptions lenient;
  lenient.allow_duplicate_keys = true;
  // Readable but for a key repeated in the call object itself: no call.
  auto refused = json::parse<OrderedJson>(text, lenient);
  if (refused.ok()) return std::nullopt;
  CallSalvage salvage(json::ParseOptions{}.max_depth);
  try {
    OrderedJson::sax_parse(text.begin(), text.end(), &salvage);
  } catch (const std::exception&) {
    // The reader gave up: what it read so far stands.
  }
  // A text that goes on after its call object is no call.
  if (!salvage.stopped_inside() || !salvage.id()) return std::nullopt;
  Call call;
  call.id = *salvage.id();
  call.command = salvage.command().value_or("");
  call.args = OrderedJson::object();
  call.unreadable = ArgumentFault{salvage.stopped_in(), refused.error().message()};
  return call;
}

}  // namespace

Message parse_message(std::string_view body) {
  Message m;
  // The relay's line, then (for a call) the page's call text.
  const auto line_end = body.find('\n');
  auto parsed = json::parse<OrderedJson>(body.substr(0, line_end));
  if (!parsed.ok() || !parsed.value().is_object()) return m;
  const OrderedJson& envelope = parsed.value();
  auto kind = string_member(envelope, "kind");
  if (kind == "hello" && line_end == std::string_view::npos) {
    m.kind = Message::Kind::Hello;
    m.hello.href = string_member(envelope, "href");
    m.hello.top = bool_member(envelope, "top");
    return m;
  }
  if (kind != "call" || line_end == std::string_view::npos) return m;
  auto read = read_call(body.substr(line_end + 1));
  if (!read) {
    auto unreadable = unreadable_call(body.substr(line_end + 1));
    if (!unreadable) return m;
    m.call = std::move(*unreadable);
    m.call.key = string_member(envelope, "key").value_or("");
    m.call.href = string_member(envelope, "href");
    m.call.top = bool_member(envelope, "top");
    m.kind = Message::Kind::Call;
    return m;
  }
  if (!read->first.is_object()) return m;
  OrderedJson& call = read->first;
  auto id = call.find("id");
  auto cmd = string_member(call, "cmd");
  if (id == call.end() || !id->is_number_unsigned() || !cmd) return m;
  m.call.key = string_member(envelope, "key").value_or("");
  m.call.href = string_member(envelope, "href");
  m.call.top = bool_member(envelope, "top");
  m.call.id = id->get<std::uint64_t>();
  m.call.command = std::move(*cmd);
  if (auto raw = string_member(call, "raw")) {
    m.call.raw_base64 = std::move(raw);
  } else if (auto args = call.find("args"); args != call.end()) {
    m.call.args = std::move(*args);
    m.call.args_fault = std::move(read->second);
  } else {
    m.call.args = OrderedJson::object();
  }
  m.kind = Message::Kind::Call;
  return m;
}

std::string hello_reply(std::string_view key) {
  OrderedJson r = OrderedJson::object();
  r["key"] = std::string(key);
  return r.dump();
}

std::string call_reply(std::uint64_t id, bool ok, const OrderedJson& value) {
  // Written around the value in one pass; a text that is not UTF-8 gets the
  // library's replacement characters instead.
  const std::string head =
      "{\"id\":" + std::to_string(id) + (ok ? ",\"ok\":true,\"value\":" : ",\"ok\":false,\"error\":");
  std::string text = head;
  if (!json::append_dump(value, text)) text = head + value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  text += '}';
  return text;
}

std::string make_hello(std::string_view href, bool top) {
  OrderedJson r = OrderedJson::object();
  r["kind"] = "hello";
  r["href"] = std::string(href);
  r["top"] = top;
  return r.dump();
}

namespace {
std::string envelope(std::string_view key, std::string_view href, bool top,
                     std::string_view call_text) {
  OrderedJson r = OrderedJson::object();
  r["kind"] = "call";
  r["key"] = std::string(key);
  r["href"] = std::string(href);
  r["top"] = top;
  std::string text = r.dump();
  text += '\n';
  text += call_text;
  return text;
}

std::string call_head(std::uint64_t id, std::string_view command) {
  OrderedJson head = OrderedJson::object();
  head["id"] = id;
  head["cmd"] = std::string(command);
  std::string text = head.dump();
  text.pop_back();  // the closing brace
  return text;
}
}  // namespace

std::string make_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                      std::string_view command, const OrderedJson& args) {
  return make_call_with_args_text(key, href, top, id, command, args.dump());
}

std::string make_call_with_args_text(std::string_view key, std::string_view href, bool top,
                                     std::uint64_t id, std::string_view command,
                                     std::string_view args_text) {
  std::string call = call_head(id, command);
  call += ",\"args\":";
  call += args_text;
  call += "}";
  return envelope(key, href, top, call);
}

std::string make_raw_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                          std::string_view command, std::string_view raw_base64) {
  OrderedJson raw = std::string(raw_base64);
  std::string call = call_head(id, command);
  call += ",\"raw\":";
  call += raw.dump();
  call += "}";
  return envelope(key, href, top, call);
}

}  // namespace vessmark::framework::bridge
