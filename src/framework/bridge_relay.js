(function (post) {
  'use strict';
  var CALL = '__desktop_bridge_call', REPLY = '__desktop_bridge_reply',
      READY = '__desktop_bridge_ready', PING = '__desktop_bridge_ping';
  var doc = document, key = null, waiting = [];
  // The page writes the call's id first; only a failed post needs it.
  var ID = /^\{"id":(\d+)[,}]/;
  function top() { try { return window.top === window; } catch (_) { return false; } }
  function reply(text) {
    if (typeof text === 'string') doc.dispatchEvent(new CustomEvent(REPLY, { detail: text }));
  }
  function send(line, text, answered, failed) {
    try { post(line, text, answered, failed); } catch (err) { failed(err); }
  }
  // A call travels as the relay's own line (key, document, top flag) and the
  // page's call text after it, untouched.
  function forward(text) {
    var head = JSON.stringify({ kind: 'call', key: key, href: String(location.href), top: top() });
    send(head, text, reply, function (err) {
      var m = ID.exec(text.slice(0, 32));
      if (m) reply(JSON.stringify({ id: Number(m[1]), ok: false, error: String(err && err.message || err) }));
    });
  }
  doc.addEventListener(CALL, function (e) {
    if (typeof e.detail !== 'string') return;
    if (key === null) waiting.push(e.detail); else forward(e.detail);
  });
  doc.addEventListener(PING, function () {
    if (key !== null) doc.dispatchEvent(new CustomEvent(READY));
  });
  send(JSON.stringify({ kind: 'hello', href: String(location.href), top: top() }), undefined, function (r) {
    var k;
    try { k = JSON.parse(r).key; } catch (_) { return; }
    if (typeof k !== 'string' || key !== null) return;
    key = k;
    waiting.splice(0).forEach(forward);
    doc.dispatchEvent(new CustomEvent(READY));
  }, function () {});
})
