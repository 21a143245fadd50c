// Link clicks, middle clicks, keys and mouse buttons on a site document with
// the page bridge: what the site's router is offered, what goes outside, what
// is blocked, and what the webview's own handling keeps.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  SITE,
  bridgeSuite,
  eventually,
  expectOutcome,
  takeNavigations,
  takeOverNavigations,
  watchRequestedNavigations,
} from './bridge_fixture.mjs';

const suite = bridgeSuite();

// Puts `html` into the page, clicks the element `target` with a synthetic
// event of `init`, and reports whether a listener on the window saw the click
// (and whether it was prevented by then). The window listener keeps the page
// where it is.
async function clickIn(session, { html, target = 'a', type = 'click', init = {}, own }) {
  return session.page.evaluate(
    ({ html, target, type, init, own }) => {
      const box = document.createElement('div');
      box.innerHTML = html;
      document.body.append(box);
      const element = box.querySelector(target);
      if (own) element.closest('a').addEventListener(type, (event) => event.preventDefault());
      let reached = null;
      const onWindow = (event) => {
        reached = { prevented: event.defaultPrevented };
        event.preventDefault();
      };
      window.addEventListener(type, onWindow);
      try {
        element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
      } finally {
        window.removeEventListener(type, onWindow);
        box.remove();
      }
      return reached;
    },
    { html, target, type, init, own },
  );
}

const handled = null;  // the bridge took the click: the window never saw it
const untouched = { prevented: false };

const internal = (href) => ({ navigation: { href, source: 'anchor', event: 'internal' }, window: handled });
const external = (url) => ({ external: url, window: handled });

const CLICKS = [
  { name: 'a site path', html: '<a href="/recursos">r</a>', ...internal(`${SITE}/recursos`) },
  { name: 'a site link meant for a new tab', html: '<a href="/social" target="_blank" rel="noopener">s</a>', ...internal(`${SITE}/social`) },
  { name: 'a child of a site link', html: '<a href="/social/grupos"><span><b>g</b></span></a>', target: 'b', ...internal(`${SITE}/social/grupos`) },
  { name: 'a site link with modifier keys', html: '<a href="/tienda">t</a>', init: { ctrlKey: true, shiftKey: true }, ...internal(`${SITE}/tienda`) },
  {
    name: 'an SVG anchor',
    html: '<svg width="40" height="20"><a href="/social/foros"><text x="0" y="15">f</text></a></svg>',
    target: 'text',
    ...internal(`${SITE}/social/foros`),
  },
  {
    name: 'an SVG anchor with a relative target',
    html: '<svg width="40" height="20"><a href="servidores?p=2#top"><rect width="10" height="10"></rect></a></svg>',
    target: 'rect',
    ...internal(`${SITE}/servidores?p=2#top`),
  },
  { name: 'the prefixed host over plain http', html: '<a href="http://www.thevessmark.test/x?y=1#z">w</a>', ...internal('http://www.thevessmark.test/x?y=1#z') },
  {
    name: 'a deep link',
    html: '<a href="thevessmark://social/mensajes">d</a>',
    navigation: { href: 'thevessmark://social/mensajes', source: 'anchor', event: 'deep-link' },
    window: handled,
  },
  { name: 'a protocol-relative link to another host', html: '<a href="//elsewhere.test/x">e</a>', ...external('http://elsewhere.test/x') },
  { name: 'a site host with a port', html: '<a href="https://thevessmark.test:8443/x">p</a>', ...external('https://thevessmark.test:8443/x') },
  { name: 'a site link with a user name and password', html: '<a href="https://u:p@thevessmark.test/x">c</a>', ...external('https://u:p@thevessmark.test/x') },
  { name: 'an outside https link', html: '<a href="https://example.org/a?b=c">o</a>', ...external('https://example.org/a?b=c') },
  { name: 'an SVG anchor to outside', html: '<svg><a href="https://example.org/svg"><text y="15">o</text></a></svg>', target: 'text', ...external('https://example.org/svg') },
  { name: 'mailto:', html: '<a href="mailto:help@example.org">m</a>', ...external('mailto:help@example.org') },
  { name: 'discord:', html: '<a href="discord://invite/abc">d</a>', ...external('discord://invite/abc') },
  { name: 'javascript:', html: '<a href="javascript:document.title=\'ran\'">j</a>', window: handled },
  { name: 'ftp:', html: '<a href="ftp://example.org/f">f</a>', window: handled },
  { name: 'file:', html: '<a href="file:///etc/passwd">f</a>', window: handled },
  { name: 'a download link', html: '<a href="/file.zip" download>z</a>', window: untouched },
  { name: 'about:blank', html: '<a href="about:blank">b</a>', window: untouched },
  { name: 'a blob: link', html: '<a href="blob:http://thevessmark.test/0a1b">b</a>', window: untouched },
  { name: 'an anchor without href', html: '<a name="here">n</a>', window: untouched },
  { name: 'a click the site already handled', html: '<a href="/recursos">r</a>', own: true, window: { prevented: true } },
  { name: 'a middle-button click event', html: '<a href="/recursos">r</a>', init: { button: 1 }, window: untouched },
  { name: 'a right-button click event', html: '<a href="/recursos">r</a>', init: { button: 2 }, window: untouched },
];

test('link click table', async () => {
  const session = await suite.open(`${SITE}/`, { bridge: { open_external: null } });
  await takeOverNavigations(session);
  for (const row of CLICKS) {
    const callsBefore = session.calls.length;
    const reached = await clickIn(session, row);
    assert.deepEqual(reached, row.window, `${row.name}: window listener`);
    await expectOutcome(session, row, callsBefore);
  }
  assert.equal(await session.page.title(), 'site /');
  assert.equal(session.page.url(), `${SITE}/`);
  await session.close();
});

test('a link whose target does not parse is left to the webview', async () => {
  const session = await suite.open(`${SITE}/`);
  await takeOverNavigations(session);
  const reached = await clickIn(session, { html: '<a href="http://[broken">x</a>' });
  assert.deepEqual(reached, untouched);
  assert.deepEqual(await takeNavigations(session), []);
  assert.equal(session.pageErrors.length, 1);
  assert.match(session.pageErrors[0], /TypeError/);
  session.pageErrors.length = 0;
  await session.close();
});

test('real clicks on HTML and SVG site links move the webview on the site', async () => {
  const session = await suite.open(`${SITE}/`);
  await session.page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<a id="html" href="http://www.thevessmark.test/recursos?a=1#b" target="_blank">recursos</a>',
    );
  });
  await Promise.all([session.page.waitForURL(`${SITE}/recursos?a=1#b`, { waitUntil: 'load' }), session.page.click('#html')]);
  assert.equal(session.context.pages().length, 1, 'no new tab');
  await session.page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<svg width="80" height="30"><a id="svg" href="http://www.thevessmark.test//elsewhere.test/y"><rect width="80" height="30"></rect></a></svg>',
    );
  });
  await Promise.all([session.page.waitForURL(`${SITE}//elsewhere.test/y`, { waitUntil: 'load' }), session.page.click('#svg rect')]);
  assert.ok(!suite.requests().some((r) => r.startsWith('elsewhere.test')), suite.requests().join('\n'));
  await session.close();
});

test('a real click on a deep link asks the webview for the deep link itself', async () => {
  const session = await suite.open(`${SITE}/`);
  const requested = await watchRequestedNavigations(session);
  await session.page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<a id="deep" href="thevessmark://profile/ana">ana</a>');
  });
  await session.page.click('#deep');
  await eventually(() => requested.length > 0, { what: 'the requested navigation' });
  await session.page.waitForTimeout(200);
  assert.deepEqual(requested, ['thevessmark://profile/ana']);
  assert.equal(session.page.url(), `${SITE}/`);
  await session.close();
});

// ---- middle clicks ----

const AUX_CLICKS = [
  {
    name: 'a site link',
    html: '<a href="/social">s</a>',
    navigation: { href: `${SITE}/social`, source: 'window.open', event: 'popup' },
    window: { prevented: true },
  },
  {
    name: 'an SVG site link',
    html: '<svg><a href="/hosting"><text y="15">h</text></a></svg>',
    target: 'text',
    navigation: { href: `${SITE}/hosting`, source: 'window.open', event: 'popup' },
    window: { prevented: true },
  },
  { name: 'an outside link', html: '<a href="https://example.org/m">o</a>', external: 'https://example.org/m', window: { prevented: true } },
  { name: 'a download link', html: '<a href="/f.zip" download>z</a>', window: untouched },
  { name: 'the right button', html: '<a href="/social">s</a>', init: { button: 2 }, window: untouched },
  { name: 'a click the site already handled', html: '<a href="/social">s</a>', own: true, window: { prevented: true } },
];

test('middle click table', async () => {
  const session = await suite.open(`${SITE}/`, { bridge: { open_external: null } });
  await takeOverNavigations(session);
  for (const row of AUX_CLICKS) {
    const callsBefore = session.calls.length;
    // The middle click is not stopped: the window sees it, prevented.
    const reached = await clickIn(session, { ...row, type: 'auxclick', init: { button: 1, ...(row.init ?? {}) } });
    assert.deepEqual(reached, row.window, `${row.name}: window listener`);
    await expectOutcome(session, row, callsBefore);
  }
  assert.deepEqual((await session.page.evaluate(() => window.__bridgeTest.opened)), [], 'the previous open was never used');
  await session.close();
});

// ---- keys and mouse buttons ----

// Dispatches `type` with `init` on the body; reports whether it was
// prevented and which history steps the page took.
async function press(session, type, init) {
  return session.page.evaluate(
    ({ type, init }) => {
      const steps = [];
      history.back = () => steps.push('back');
      history.forward = () => steps.push('forward');
      const Kind = type === 'keydown' ? KeyboardEvent : MouseEvent;
      const event = new Kind(type, { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(event);
      delete history.back;
      delete history.forward;
      return { prevented: event.defaultPrevented, steps };
    },
    { type, init },
  );
}

const INPUTS = [
  { name: 'F11', type: 'keydown', init: { key: 'F11' }, prevented: false, steps: [] },
  { name: 'Escape', type: 'keydown', init: { key: 'Escape' }, prevented: false, steps: [] },
  { name: 'Alt+F11', type: 'keydown', init: { key: 'F11', altKey: true }, prevented: false, steps: [] },
  { name: 'Meta+Ctrl+F', type: 'keydown', init: { key: 'f', metaKey: true, ctrlKey: true }, prevented: false, steps: [] },
  { name: 'Alt+ArrowLeft', type: 'keydown', init: { key: 'ArrowLeft', altKey: true }, prevented: true, steps: ['back'] },
  { name: 'Alt+ArrowRight', type: 'keydown', init: { key: 'ArrowRight', altKey: true }, prevented: true, steps: ['forward'] },
  { name: 'ArrowLeft alone', type: 'keydown', init: { key: 'ArrowLeft' }, prevented: false, steps: [] },
  { name: 'a repeated Alt+ArrowLeft', type: 'keydown', init: { key: 'ArrowLeft', altKey: true, repeat: true }, prevented: false, steps: [] },
  { name: 'mouse button 3', type: 'mouseup', init: { button: 3 }, prevented: true, steps: ['back'] },
  { name: 'mouse button 4', type: 'mouseup', init: { button: 4 }, prevented: true, steps: ['forward'] },
  { name: 'mouse button 0', type: 'mouseup', init: { button: 0 }, prevented: false, steps: [] },
  { name: 'mouse button 1', type: 'mouseup', init: { button: 1 }, prevented: false, steps: [] },
  { name: 'mouse button 2', type: 'mouseup', init: { button: 2 }, prevented: false, steps: [] },
];

test('keys and mouse buttons on Windows', async () => {
  const session = await suite.open(`${SITE}/`, { bridge: { desktop_control: { maximized: false, customChrome: false, fullscreen: false } } });
  for (const row of INPUTS) {
    const outcome = await press(session, row.type, row.init);
    assert.deepEqual(outcome, { prevented: row.prevented, steps: row.steps }, row.name);
  }
  await session.idle(50);
  // F11 and Escape are the window's own accelerators on Windows.
  assert.deepEqual(session.calls, []);
  await session.close();
});

test('Alt+Left and Alt+Right walk the real history', async () => {
  const session = await suite.open(`${SITE}/`);
  await Promise.all([session.page.waitForURL(`${SITE}/social`, { waitUntil: 'load' }), session.page.evaluate(() => window.open('/social'))]);
  await Promise.all([session.page.waitForURL(`${SITE}/`, { waitUntil: 'load' }), session.page.keyboard.press('Alt+ArrowLeft')]);
  await Promise.all([session.page.waitForURL(`${SITE}/social`, { waitUntil: 'load' }), session.page.keyboard.press('Alt+ArrowRight')]);
  await session.close();
});
