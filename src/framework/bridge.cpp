#include "framework/bridge.h"

namespace vessmark::framework::bridge {
namespace {

// DOM event names shared by the page script and the relay. They travel on
// `document`; details are always JSON texts, which cross script worlds.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  if (window.__DESKTOP_BRIDGE__) return;
  var CALL = '__desktop_bridge_call', REPLY = '__desktop_bridge_reply',
      READY = '__desktop_bridge_ready', PING = '__desktop_bridge_ping';
  var doc = document, ready = false, queue = [], pending = new Map();
  var nextCall = 1, nextCallback = 1, callbacks = new Map();
  function send(text) { doc.dispatchEvent(new CustomEvent(CALL, { detail: text })); }
  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      var msg = { id: id, cmd: String(cmd) };
      if (args === undefined) args = {};
      if (args instanceof ArrayBuffer) msg.raw = toBase64(new Uint8Array(args));
      else if (ArrayBuffer.isView(args))
        msg.raw = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
      else msg.args = args;
      var text;
      try { text = JSON.stringify(msg); } catch (e) { reject(e); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      if (ready) send(text); else queue.push(text);
    });
  }
  function registerCallback(fn) {
    var id = nextCallback++;
    callbacks.set(id, fn);
    return id;
  }
  function releaseCallback(id) { callbacks.delete(id); }
  function deliver(id, data) {
    var fn = callbacks.get(id);
    if (typeof fn === 'function') fn(data);
  }
  doc.addEventListener(REPLY, function (e) {
    if (typeof e.detail !== 'string') return;
    var r;
    try { r = JSON.parse(e.detail); } catch (_) { return; }
    var p = pending.get(r.id);
    if (!p) return;
    pending.delete(r.id);
    if (r.ok) p.resolve(r.value); else p.reject(r.error);
  });
  doc.addEventListener(READY, function () {
    if (ready) return;
    ready = true;
    queue.splice(0).forEach(send);
  });
  Object.defineProperty(window, '__DESKTOP_BRIDGE__', {
    value: Object.freeze({ invoke: invoke, registerCallback: registerCallback,
                           releaseCallback: releaseCallback, __deliver: deliver }),
    writable: false, configurable: false, enumerable: false
  });
  doc.dispatchEvent(new CustomEvent(PING));
})();)JS";

constexpr std::string_view kRelayHead = R"JS((function (post) {
  'use strict';
  var CALL = '__desktop_bridge_call', REPLY = '__desktop_bridge_reply',
      READY = '__desktop_bridge_ready', PING = '__desktop_bridge_ping';
  var doc = document, key = null, waiting = [];
  function top() { try { return window.top === window; } catch (_) { return false; } }
  function reply(text) { doc.dispatchEvent(new CustomEvent(REPLY, { detail: text })); }
  function forward(text) {
    var id = null;
    try { id = JSON.parse(text).id; } catch (_) { return; }
    var envelope = JSON.stringify({ kind: 'call', key: key, href: String(location.href),
                                    top: top(), call: text });
    Promise.resolve().then(function () { return post(envelope); }).then(function (r) {
      if (typeof r === 'string') reply(r);
    }, function (err) {
      reply(JSON.stringify({ id: id, ok: false, error: String(err && err.message || err) }));
    });
  }
  doc.addEventListener(CALL, function (e) {
    if (typeof e.detail !== 'string') return;
    if (key === null) waiting.push(e.detail); else forward(e.detail);
  });
  doc.addEventListener(PING, function () {
    if (key !== null) doc.dispatchEvent(new CustomEvent(READY));
  });
  Promise.resolve().then(function () {
    return post(JSON.stringify({ kind: 'hello', href: String(location.href), top: top() }));
  }).then(function (r) {
    var k = JSON.parse(r).key;
    if (typeof k !== 'string') return;
    key = k;
    waiting.splice(0).forEach(forward);
    doc.dispatchEvent(new CustomEvent(READY));
  });
})()JS";

std::optional<std::string> string_member(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<bool> bool_member(const Json& o, const char* key) {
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
  std::string s(kRelayHead);
  s += "(";
  s += post_function;
  s += "));";
  return s;
}

std::string delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t listener,
                            const Json& payload) {
  Json data = Json::object();
  data["event"] = std::string(event);
  data["id"] = listener;
  data["payload"] = payload;
  return "(function(){var b=window.__DESKTOP_BRIDGE__;if(b&&b.__deliver)b.__deliver(" +
         std::to_string(handler) + "," + data.dump(-1, ' ', false, Json::error_handler_t::replace) +
         ");})();";
}

Message parse_message(std::string_view body) {
  Message m;
  Json envelope = Json::parse(body.begin(), body.end(), nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) return m;
  auto kind = string_member(envelope, "kind");
  if (kind == "hello") {
    m.kind = Message::Kind::Hello;
    m.hello.href = string_member(envelope, "href");
    m.hello.top = bool_member(envelope, "top");
    return m;
  }
  if (kind != "call") return m;
  auto key = string_member(envelope, "key");
  auto text = string_member(envelope, "call");
  if (!text) return m;
  Json call = Json::parse(*text, nullptr, false);
  if (call.is_discarded() || !call.is_object()) return m;
  auto id = call.find("id");
  auto cmd = string_member(call, "cmd");
  if (id == call.end() || !id->is_number_unsigned() || !cmd) return m;
  m.call.key = key.value_or("");
  m.call.href = string_member(envelope, "href");
  m.call.top = bool_member(envelope, "top");
  m.call.id = id->get<std::uint64_t>();
  m.call.command = *cmd;
  if (auto raw = string_member(call, "raw")) {
    m.call.raw_base64 = std::move(raw);
  } else if (auto args = call.find("args"); args != call.end()) {
    m.call.args = *args;
  } else {
    m.call.args = Json::object();
  }
  m.kind = Message::Kind::Call;
  return m;
}

std::string hello_reply(std::string_view key) {
  Json r = Json::object();
  r["key"] = std::string(key);
  return r.dump();
}

std::string call_reply(std::uint64_t id, bool ok, const Json& value) {
  Json r = Json::object();
  r["id"] = id;
  r["ok"] = ok;
  r[ok ? "value" : "error"] = value;
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string make_hello(std::string_view href, bool top) {
  Json r = Json::object();
  r["kind"] = "hello";
  r["href"] = std::string(href);
  r["top"] = top;
  return r.dump();
}

namespace {
std::string envelope(std::string_view key, std::string_view href, bool top, const Json& call) {
  Json r = Json::object();
  r["kind"] = "call";
  r["key"] = std::string(key);
  r["href"] = std::string(href);
  r["top"] = top;
  r["call"] = call.dump();
  return r.dump();
}
}  // namespace

std::string make_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                      std::string_view command, const Json& args) {
  Json call = Json::object();
  call["id"] = id;
  call["cmd"] = std::string(command);
  call["args"] = args;
  return envelope(key, href, top, call);
}

std::string make_raw_call(std::string_view key, std::string_view href, bool top, std::uint64_t id,
                          std::string_view command, std::string_view raw_base64) {
  Json call = Json::object();
  call["id"] = id;
  call["cmd"] = std::string(command);
  call["raw"] = std::string(raw_base64);
  return envelope(key, href, top, call);
}

}  // namespace vessmark::framework::bridge
