// The scripts the framework and the GTK backend hand to every web view, run
// as scripts in a context of their own with a stand-in document: the page's
// bridge object and the relay between them, the encoder in front of the
// native post function, the opener's link clicks, and the mark a page's
// focus starts from when Tab brings it the focus.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = (path) => readFileSync(new URL(`../../../src/${path}`, import.meta.url), 'utf8');
const PAGE = source('framework/bridge_page.js');
const RELAY = source('framework/bridge_relay.js');
const IPC_POST = source('platform/gtk/ipc_post.js');
const OPENER = source('framework/services/opener_clicks.js');
const START_MARK = source('platform/gtk/focus_start_mark.js');

const HREF = 'https://thevessmark.com/feed';

// A context whose global is its window, with one document.
function windowContext(extra = {}) {
  const listeners = [];
  const context = vm.createContext({
    document: new EventTarget(),
    location: { href: HREF },
    CustomEvent, TextEncoder, TextDecoder, btoa, console,
    addEventListener: (type, fn) => listeners.push({ type, fn }),
    ...extra,
  });
  vm.runInContext('var window = this; var top = this;', context);
  context.clicks = (event) => listeners.filter((l) => l.type === 'click').forEach((l) => l.fn(event));
  return context;
}

// The page script and the relay over a post function that records what is
// sent and answers the hello with a key, as the backend does.
function bridged({ failCalls = false, answerHello = true } = {}) {
  const context = windowContext();
  const sent = [];
  const post = (line, text, answered, failed) => {
    const head = JSON.parse(line);
    sent.push({ head, text, answered, failed });
    if (head.kind === 'hello' && answerHello) answered(JSON.stringify({ key: 'k-1' }));
    else if (head.kind === 'call' && failCalls) throw new Error('post refused');
  };
  vm.runInContext(PAGE, context);
  vm.runInContext(RELAY, context)(post);
  return { bridge: context.__DESKTOP_BRIDGE__, sent, context };
}

// Values made in the script's context, as plain values of this one.
const plain = (value) => (value === undefined ? value : JSON.parse(JSON.stringify(value)));

const calls = (sent) => sent.filter((s) => s.head.kind === 'call');

test('a call travels as the relay line with its key and the page text, and its reply settles it', async () => {
  const cases = [
    { name: 'resolved', reply: { ok: true, value: { n: 1 } }, expect: { value: { n: 1 } } },
    { name: 'rejected', reply: { ok: false, error: 'denied' }, expect: { error: 'denied' } },
  ];
  for (const c of cases) {
    const { bridge, sent } = bridged();
    const pending = bridge.invoke('desktop_control', { action: 'state' });
    const [call] = calls(sent);
    assert.deepEqual(call.head, { kind: 'call', key: 'k-1', href: HREF, top: true }, c.name);
    const text = JSON.parse(call.text);
    assert.deepEqual(text, { id: text.id, cmd: 'desktop_control', args: { action: 'state' } }, c.name);
    call.answered(JSON.stringify({ id: text.id, ...c.reply }));
    const outcome = await pending.then((value) => ({ value: plain(value) }), (error) => ({ error }));
    assert.deepEqual(outcome, c.expect, c.name);
  }
});

test('calls made before the key arrives wait for it and then go in order', () => {
  const { bridge, sent } = bridged({ answerHello: false });
  bridge.invoke('first');
  bridge.invoke('second');
  assert.equal(calls(sent).length, 0);
  sent[0].answered(JSON.stringify({ key: 'late' }));
  assert.deepEqual(calls(sent).map((c) => [c.head.key, JSON.parse(c.text).cmd]), [['late', 'first'], ['late', 'second']]);
});

test('a call whose post fails is rejected with the failure', async () => {
  const { bridge } = bridged({ failCalls: true });
  await assert.rejects(bridge.invoke('desktop_control', {}), (error) => error === 'post refused');
});

test('bytes travel as base64 and the bridge object cannot be replaced', () => {
  const { bridge, sent, context } = bridged();
  bridge.invoke('save', new Uint8Array([0, 1, 254, 255]));
  assert.deepEqual(JSON.parse(calls(sent)[0].text).raw, 'AAH+/w==');
  vm.runInContext('window.__DESKTOP_BRIDGE__ = null;', context);
  assert.equal(context.__DESKTOP_BRIDGE__, bridge);
});

// The encoder over a native post function that returns what it was given,
// decoded, and answers with a reply of `replyBytes`.
function ipcPost(replyBytes) {
  const received = [];
  const context = windowContext({
    Uint8Array,
    IPC_POST_GLOBAL: (bytes, n, answered) => {
      received.push(new TextDecoder().decode(bytes.subarray(0, n)));
      const reply = new Uint8Array(replyBytes.length + 7);
      reply.set(replyBytes);
      answered(reply, replyBytes.length);
    },
  });
  return { post: vm.runInContext(IPC_POST, context), received };
}

test('a message is the line, a line break and the text in UTF-8, whatever the characters', () => {
  const cases = [
    { name: 'ascii', line: '{"kind":"call"}', text: '{"id":1}' },
    { name: 'no text', line: '{"kind":"hello"}', text: undefined, sent: '{"kind":"hello"}' },
    { name: 'three bytes a unit', line: '{}', text: '\u6f22'.repeat(5000) },
    { name: 'astral', line: '{}', text: '\u{1F600}'.repeat(3000) },
    { name: 'non-ascii line', line: '{"href":"\u00e9\u6f22"}', text: 'x' },
  ];
  for (const c of cases) {
    const reply = new TextEncoder().encode(`answer ${c.name} \u00e9`);
    const { post, received } = ipcPost(reply);
    let answer = null;
    post(c.line, c.text, (text) => { answer = text; }, assert.fail);
    assert.deepEqual(received, [c.sent ?? `${c.line}\n${c.text}`], c.name);
    assert.equal(answer, `answer ${c.name} \u00e9`, c.name);
  }
});

test('a message after a larger one is not cut to its length or mixed with it', () => {
  const { post, received } = ipcPost(new Uint8Array(0));
  post('{}', 'a'.repeat(10000), () => {}, assert.fail);
  post('{}', 'short', () => {}, assert.fail);
  assert.equal(received[1], '{}\nshort');
});

// A click on a link as the opener's listener sees it.
function click({ href = 'https://example.org/x', target = '_blank', button = 0, keys = {}, prevented = false } = {}) {
  const invoked = [];
  const context = windowContext({
    __DESKTOP_BRIDGE__: { invoke: (cmd, args) => { invoked.push([cmd, args]); return Promise.resolve(); } },
    URL,
  });
  context.document.baseURI = 'https://thevessmark.com/';
  vm.runInContext(OPENER, context);
  vm.runInContext(OPENER, context);
  const link = { tagName: 'A', href, target, hasAttribute: (name) => name === 'href' };
  const event = {
    button, defaultPrevented: prevented, ctrlKey: false, shiftKey: false, metaKey: false, altKey: false, ...keys,
    target: { tagName: 'SPAN', hasAttribute: () => false, parentNode: link },
    preventDefault() { this.defaultPrevented = true; },
  };
  context.clicks(event);
  return { invoked, prevented: event.defaultPrevented };
}

test('the opener takes link clicks that would open another window to the system, once each', () => {
  const opened = [['plugin:opener|open_url', { url: 'https://example.org/x' }]];
  const cases = [
    { name: 'target _blank', click: {}, invoked: opened },
    { name: 'ctrl', click: { target: '', keys: { ctrlKey: true } }, invoked: opened },
    { name: 'shift', click: { target: '', keys: { shiftKey: true } }, invoked: opened },
    { name: 'mailto', click: { href: 'mailto:a@b.c' }, invoked: [['plugin:opener|open_url', { url: 'mailto:a@b.c' }]] },
    { name: 'same window', click: { target: '' }, invoked: [] },
    { name: 'meta', click: { keys: { metaKey: true } }, invoked: [] },
    { name: 'alt', click: { keys: { altKey: true } }, invoked: [] },
    { name: 'middle button', click: { button: 1 }, invoked: [] },
    { name: 'already handled', click: { prevented: true }, invoked: [] },
    { name: 'javascript scheme', click: { href: 'javascript:alert(1)' }, invoked: [] },
    { name: 'file scheme', click: { href: 'file:///etc/passwd' }, invoked: [] },
  ];
  for (const c of cases) {
    const { invoked, prevented } = click(c.click);
    assert.deepEqual(plain(invoked), c.invoked, c.name);
    if (c.invoked.length) assert.ok(prevented, c.name);
  }
});

// A document of two controls, with an open modal dialog of one or without,
// whose elements take the focus when `focusable`.
function markedDocument({ modal = false, focusable = true } = {}) {
  const document = { activeElement: null, hasFocus: () => true };
  const element = (name) => ({
    name, parent: null, children: [], listeners: {}, attributes: {}, style: {},
    setAttribute(key, value) { this.attributes[key] = value; },
    addEventListener(type, fn) { this.listeners[type] = fn; },
    get firstChild() { return this.children[0] ?? null; },
    insertBefore(node, before) { node.parent = this; this.children.splice(Math.max(0, this.children.indexOf(before)), 0, node); },
    appendChild(node) { node.parent = this; this.children.push(node); },
    remove() { if (this.parent) this.parent.children.splice(this.parent.children.indexOf(this), 1); this.parent = null; },
    focus() { if (focusable) document.activeElement = this; },
  });
  document.body = element('body');
  document.body.appendChild(element('first'));
  document.body.appendChild(element('last'));
  const dialog = modal ? element('dialog') : null;
  if (dialog) { dialog.appendChild(element('dialog button')); document.body.appendChild(dialog); }
  document.createElement = element;
  document.querySelector = (selector) => (selector === 'dialog:modal' ? dialog : null);
  return { document, dialog };
}

test('Tab starts the page that takes the focus at its first or last control, in its open dialog', async () => {
  const cases = [
    { name: 'forward', forward: true, scope: 'body', at: 0 },
    { name: 'backward', forward: false, scope: 'body', at: -1 },
    { name: 'forward in a dialog', forward: true, modal: true, scope: 'dialog', at: 0 },
    { name: 'backward in a dialog', forward: false, modal: true, scope: 'dialog', at: -1 },
  ];
  for (const c of cases) {
    const { document, dialog } = markedDocument({ modal: c.modal });
    const context = vm.createContext({ document, Date, Promise, setTimeout });
    const placed = vm.runInContext(`(function (forward) {${START_MARK}\n})`, context)(c.forward);
    const scope = c.scope === 'dialog' ? dialog : document.body;
    const mark = scope.children.at(c.at);
    assert.equal(mark.name, 'span', c.name);
    assert.equal(document.activeElement, mark, c.name);
    assert.equal(mark.attributes.tabindex, '-1', c.name);
    assert.equal(mark.attributes['aria-hidden'], 'true', c.name);
    assert.equal(await placed, true, c.name);
    mark.listeners.blur();
    assert.ok(!scope.children.includes(mark), `${c.name}: the mark goes with the focus`);
  }
});

test('a mark that cannot take the focus is not left in the page', async () => {
  const { document } = markedDocument({ focusable: false });
  const context = vm.createContext({ document, Date, Promise, setTimeout });
  await vm.runInContext(`(function (forward) {${START_MARK}\n})`, context)(true);
  assert.deepEqual(document.body.children.map((c) => c.name), ['first', 'last']);
});
