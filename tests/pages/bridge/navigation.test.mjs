// Navigation through the page bridge on a site document: the cancelable
// "vessmark:navigate" event, where an untaken navigation goes, and the
// window.open replacement.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  SITE,
  bridgeSuite,
  eventually,
  expectOutcome,
  recorded,
  takeNavigations,
  takeOverNavigations,
  watchRequestedNavigations,
} from './bridge_fixture.mjs';

const suite = bridgeSuite();

test('a listener that cancels "vessmark:navigate" keeps the page where it is', async () => {
  const session = await suite.open(`${SITE}/`);
  await takeOverNavigations(session);
  const before = suite.requests().length;
  await session.page.evaluate(() => window.__VESSMARK_DESKTOP__.navigate('/social'));
  await session.page.evaluate(() => window.__VESSMARK_DESKTOP__.navigate('/tienda', 'custom', 'kind'));
  // Taken over, a destination is not even parsed.
  assert.equal(await session.page.evaluate(() => window.__VESSMARK_DESKTOP__.navigate('http://[broken')), undefined);
  assert.deepEqual(await takeNavigations(session), [
    { detail: { href: '/social', source: 'native', event: 'navigate' }, cancelable: true, bubbles: false, type: 'CustomEvent' },
    { detail: { href: '/tienda', source: 'custom', event: 'kind' }, cancelable: true, bubbles: false, type: 'CustomEvent' },
    { detail: { href: 'http://[broken', source: 'native', event: 'navigate' }, cancelable: true, bubbles: false, type: 'CustomEvent' },
  ]);
  await session.page.waitForTimeout(200);
  assert.equal(session.page.url(), `${SITE}/`);
  assert.deepEqual(suite.requests().slice(before), []);
  await session.close();
});

// Untaken navigations: the main webview itself goes to the site URL made of
// the destination's path, query and fragment.
const NAVIGATIONS = [
  { name: 'a relative path', href: '/social?tab=1#top', lands: `${SITE}/social?tab=1#top` },
  { name: 'the prefixed host over plain http', href: 'http://www.thevessmark.test/recursos?q=1#f', lands: `${SITE}/recursos?q=1#f` },
  { name: 'the site host over https', href: 'https://thevessmark.test/hosting', lands: `${SITE}/hosting` },
  { name: 'a path that begins with "//"', href: 'http://www.thevessmark.test//elsewhere.test/x?y=2', lands: `${SITE}//elsewhere.test/x?y=2` },
];

for (const { name, href, lands } of NAVIGATIONS) {
  test(`without a listener, ${name} navigates the webview on the site origin`, async () => {
    const session = await suite.open(`${SITE}/`);
    await Promise.all([
      session.page.waitForURL(lands, { waitUntil: 'load' }),
      session.page.evaluate((target) => window.__VESSMARK_DESKTOP__.navigate(target), href),
    ]);
    assert.equal(session.page.url(), lands);
    const path = new URL(lands).pathname + new URL(lands).search;
    assert.ok(suite.requests().includes(`thevessmark.test ${path}`), suite.requests().join('\n'));
    assert.ok(!suite.requests().some((r) => r.startsWith('elsewhere.test')), 'no request left the site');
    await session.close();
  });
}

const NOT_NAVIGATED = [
  { name: 'an outside https URL', href: 'https://example.org/social' },
  { name: 'a site host name with a port', href: 'http://thevessmark.test:8080/social' },
  { name: 'a site link with a user name', href: 'http://user@thevessmark.test/social' },
  { name: 'a javascript: URL', href: 'javascript:document.title="ran"' },
];

test('without a listener, a deep link is assigned to the webview unchanged', async () => {
  const session = await suite.open(`${SITE}/`);
  const requested = await watchRequestedNavigations(session);
  await session.page.evaluate(() => window.__VESSMARK_DESKTOP__.navigate('thevessmark://social/mensajes?x=%20y#f'));
  await eventually(() => requested.length > 0, { what: 'the requested navigation' });
  await session.page.waitForTimeout(200);
  assert.deepEqual(requested, ['thevessmark://social/mensajes?x=%20y#f']);
  await session.close();
});

test('without a listener, a destination that is neither the site nor a deep link does nothing', async () => {
  const session = await suite.open(`${SITE}/`);
  const requested = await watchRequestedNavigations(session);
  for (const { name, href } of NOT_NAVIGATED) {
    await session.page.evaluate((target) => window.__VESSMARK_DESKTOP__.navigate(target), href);
    await session.page.waitForTimeout(100);
    assert.equal(session.page.url(), `${SITE}/`, name);
  }
  assert.equal(await session.page.title(), 'site /');
  assert.deepEqual(requested, []);
  assert.deepEqual(session.calls, []);
  await session.close();
});

test('an unparsable destination that nobody takes over throws a TypeError after the event', async () => {
  const session = await suite.open(`${SITE}/`);
  const outcome = await session.page.evaluate(() => {
    const seen = [];
    window.addEventListener('vessmark:navigate', (event) => seen.push(event.detail.href));
    try {
      window.__VESSMARK_DESKTOP__.navigate('http://[broken');
      return { seen, error: null };
    } catch (error) {
      return { seen, error: error.constructor.name };
    }
  });
  assert.deepEqual(outcome, { seen: ['http://[broken'], error: 'TypeError' });
  await session.close();
});

// ---- window.open ----

// What one window.open call did, with every navigation taken over.
// result: 'null' or 'window-object' (the previous open's answer);
// previous: the arguments the previous open received (receiver checked);
// navigation: the detail of "vessmark:navigate"; external: open_external's url.
const OPEN_TABLE = [
  { name: 'a relative site path', args: ['/social'], result: 'null', navigation: { href: `${SITE}/social`, source: 'window.open', event: 'popup' } },
  { name: 'a site URL with target and features', args: [`${SITE}/tienda?x=1`, '_blank', 'noopener'], result: 'null', navigation: { href: `${SITE}/tienda?x=1`, source: 'window.open', event: 'popup' } },
  { name: 'the prefixed host', args: ['http://www.thevessmark.test/a#b'], result: 'null', navigation: { href: 'http://www.thevessmark.test/a#b', source: 'window.open', event: 'popup' } },
  { name: 'a deep link', args: ['thevessmark://social/mensajes'], result: 'null', navigation: { href: 'thevessmark://social/mensajes', source: 'window.open', event: 'popup' } },
  { name: 'no destination', args: [], result: 'window-object', previous: ['<undefined>', '<undefined>', '<undefined>'] },
  { name: 'the empty destination', args: ['', 'name', 'popup'], result: 'window-object', previous: ['', 'name', 'popup'] },
  { name: 'about:blank', args: ['about:blank', '_blank', 'width=400'], result: 'window-object', previous: ['about:blank', '_blank', 'width=400'] },
  { name: 'a blob: URL', args: ['blob:http://thevessmark.test/0a1b'], result: 'window-object', previous: ['blob:http://thevessmark.test/0a1b', '<undefined>', '<undefined>'] },
  { name: 'an outside https URL', args: ['https://example.org/p?q=1'], result: 'null', external: 'https://example.org/p?q=1' },
  { name: 'an outside http URL', args: ['http://example.org/'], result: 'null', external: 'http://example.org/' },
  { name: 'a site host with a port', args: ['https://thevessmark.test:8443/x'], result: 'null', external: 'https://thevessmark.test:8443/x' },
  { name: 'a site link with a password', args: ['https://u:p@thevessmark.test/x'], result: 'null', external: 'https://u:p@thevessmark.test/x' },
  { name: 'mailto:', args: ['mailto:help@example.org'], result: 'null', external: 'mailto:help@example.org' },
  { name: 'discord:', args: ['discord://invite/abc'], result: 'null', external: 'discord://invite/abc' },
  { name: 'javascript:', args: ['javascript:alert(1)'], result: 'null' },
  { name: 'ftp:', args: ['ftp://example.org/file'], result: 'null' },
  { name: 'file:', args: ['file:///etc/passwd'], result: 'null' },
  { name: 'an unparsable destination', args: ['http://[broken'], result: 'null' },
];

test('window.open table', async () => {
  const session = await suite.open(`${SITE}/`, { bridge: { open_external: null } });
  await takeOverNavigations(session);
  for (const row of OPEN_TABLE) {
    const callsBefore = session.calls.length;
    const result = await session.page.evaluate((args) => {
      window.__bridgeTest.opened.length = 0;
      const value = window.open(...args);
      return value === null ? 'null' : String(value);
    }, row.args);
    assert.equal(result, row.result, row.name);
    const seen = await recorded(session);
    assert.deepEqual(
      seen.opened,
      row.previous ? [{ args: row.previous, receiverIsWindow: true }] : [],
      `${row.name}: previous open`,
    );
    await expectOutcome(session, row, callsBefore);
  }
  assert.equal(session.page.url(), `${SITE}/`);
  await session.close();
});

test('window.open of a site path that nobody takes over navigates the webview and returns null', async () => {
  const session = await suite.open(`${SITE}/`);
  const [, result] = await Promise.all([
    session.page.waitForURL(`${SITE}/social`, { waitUntil: 'load' }),
    session.page.evaluate(() => String(window.open('/social'))),
  ]);
  assert.equal(result, 'null');
  assert.equal(session.page.url(), `${SITE}/social`);
  assert.equal(session.context.pages().length, 1, 'no second window');
  await session.close();
});

test('a rejected open_external goes to console.error and nowhere else', async () => {
  const session = await suite.open(`${SITE}/`, { bridge: { open_external: () => { throw new Error('Refused'); } } });
  const errors = [];
  session.page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  assert.equal(await session.page.evaluate(() => window.open('https://example.org/')), null);
  await session.idle();
  assert.deepEqual(session.argsOf('open_external'), [{ url: 'https://example.org/' }]);
  await eventually(() => errors.length > 0, { what: 'console.error' });
  await session.page.waitForTimeout(200);
  assert.equal(errors.length, 1, errors.join('\n'));
  assert.match(errors[0], /Refused/);
  await session.close();
});
