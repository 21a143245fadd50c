(function () {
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
})();
