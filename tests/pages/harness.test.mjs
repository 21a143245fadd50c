// The harness itself: a policy violation or a page error fails a test, and
// the fake bridge answers, rejects, holds replies and delivers events as
// scripted.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from './harness.mjs';

const suite = pageSuite();

describe('page harness', () => {
  // The shell page, kept quiet: every command it sends is left pending.
  const QUIET = {
    desktop_ui_state: () => new Promise(() => {}),
  };

  const VIOLATIONS = [
    {
      name: 'an inline script',
      inject: () => {
        const script = document.createElement('script');
        script.textContent = 'window.ran = true';
        document.body.appendChild(script);
      },
      directive: 'script-src',
    },
    {
      name: 'a style attribute',
      inject: () => {
        document.body.setAttribute('style', 'color: red');
      },
      directive: 'style-src',
    },
    {
      name: 'a script from another origin',
      inject: () => {
        const script = document.createElement('script');
        script.src = 'http://127.0.0.2:9/x.js';
        document.body.appendChild(script);
      },
      directive: 'script-src',
    },
  ];

  for (const c of VIOLATIONS) {
    test(`harness: ${c.name} is a policy violation that fails the test`, async () => {
      const session = await suite.open('/index.html', { bridge: QUIET });
      await session.page.evaluate(c.inject);
      await session.page.waitForFunction(() => true);
      const deadline = Date.now() + 20000;
      while (!session.violations.some((v) => v.directive?.startsWith(c.directive)) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      assert.ok(session.violations.some((v) => v.directive?.startsWith(c.directive)), JSON.stringify(session.violations));
      await assert.rejects(session.close(), /content security policy violations/);
    });
  }

  test('harness: an uncaught page error fails the test', async () => {
    const session = await suite.open('/index.html', { bridge: QUIET });
    await session.page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom');
      }, 0);
    });
    const deadline = Date.now() + 20000;
    while (session.pageErrors.length === 0 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.match(session.pageErrors.join('\n'), /boom/);
    await assert.rejects(session.close(), /uncaught page errors/);
  });

  test('harness: replies, rejections, functions, held replies and unscripted commands', async () => {
    const held = deferred();
    const session = await suite.open('/index.html', {
      bridge: {
        ...QUIET,
        value: { a: 1 },
        nothing: undefined,
        refused: rejectWith('Command refused'),
        refusedObject: rejectWith({ code: 'BUSY', message: 'later' }),
        echo: (args) => ({ got: args }),
        thrown: () => {
          throw new Error('handler failed');
        },
        later: held,
      },
    });
    const results = await session.page.evaluate(async () => {
      const bridge = window.__DESKTOP_BRIDGE__;
      const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
      const later = settle(bridge.invoke('later', { n: 2 }));
      return {
        value: await settle(bridge.invoke('value')),
        nothing: await settle(bridge.invoke('nothing')),
        refused: await settle(bridge.invoke('refused')),
        refusedObject: await settle(bridge.invoke('refusedObject')),
        echo: await settle(bridge.invoke('echo', { x: [1, 2] })),
        thrown: await settle(bridge.invoke('thrown')),
        unscripted: await settle(bridge.invoke('nope')),
        pendingLater: await Promise.race([later, new Promise((r) => setTimeout(() => r('pending'), 50))]),
        frozen: Object.isFrozen(bridge),
      };
    });
    assert.deepEqual(results, {
      value: { value: { a: 1 } },
      nothing: { value: null },
      refused: { error: 'Command refused' },
      refusedObject: { error: { code: 'BUSY', message: 'later' } },
      echo: { value: { got: { x: [1, 2] } } },
      thrown: { error: 'handler failed' },
      unscripted: { error: 'unscripted command nope' },
      pendingLater: 'pending',
      frozen: true,
    });
    held.reject('too late');
    assert.deepEqual(await session.page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('later').catch((e) => 'caught ' + e)), 'caught too late');
    assert.deepEqual(session.argsOf('later'), [{ n: 2 }, {}], 'left-out arguments travel as an empty object');
    await session.close();
  });

  test('harness: globals are set before the page runs', async () => {
    const session = await suite.open('/index.html', {
      bridge: QUIET,
      globals: { __VESSMARK_NATIVE_KEYS__: true, __VESSMARK_PLATFORM__: 'macos' },
    });
    assert.deepEqual(
      await session.page.evaluate(() => [window.__VESSMARK_NATIVE_KEYS__, window.__VESSMARK_PLATFORM__]),
      [true, 'macos'],
    );
    await session.close();
  });

  test('harness: events reach the callbacks subscribed to them, and released ones no more', async () => {
    const session = await suite.open('/index.html', { bridge: { ...QUIET, listen: 7, unlisten: null } });
    await session.page.evaluate(async () => {
      const bridge = window.__DESKTOP_BRIDGE__;
      window.received = [];
      const status = bridge.registerCallback((event) => window.received.push(['status', event]));
      const other = bridge.registerCallback((event) => window.received.push(['other', event]));
      window.released = bridge.registerCallback(() => window.received.push(['released']));
      await bridge.invoke('listen', { event: 'sidecar://status', target: { kind: 'Webview', label: 'vessmark-client' }, handler: status });
      await bridge.invoke('listen', { event: 'sidecar://event', handler: other });
      await bridge.invoke('listen', { event: 'sidecar://status', handler: window.released });
      bridge.releaseCallback(window.released);
    });
    assert.equal(await session.emit('sidecar://status', { state: 'ready', pid: 4 }), 1);
    assert.equal(await session.emit('sidecar://stderr', { line: 'x' }), 0);
    const received = await session.page.evaluate(() => window.received);
    assert.deepEqual(received, [['status', { event: 'sidecar://status', id: 1, payload: { state: 'ready', pid: 4 } }]]);
    assert.equal(await session.deliver(2, { payload: 'direct' }), true);
    assert.equal(await session.deliver(3, {}), false);
    await session.close();
  });

  // The cases of a file take turns on one page: what one case changed is gone
  // for the next, and the earlier case's page no longer reaches anybody.
  test('harness: a case on a shared page starts as on a new one', async () => {
    const first = await suite.open('/index.html', { bridge: { ...QUIET, stale: null }, viewport: { width: 700, height: 500 }, colorScheme: 'light' });
    await first.page.evaluate(() => {
      localStorage.setItem('left-over', '1');
      document.cookie = 'left-over=1';
      setInterval(() => window.__DESKTOP_BRIDGE__.invoke('stale', {}), 5);
    });
    await first.page.emulateMedia({ reducedMotion: 'reduce' });
    const listened = [];
    first.page.on('console', (message) => listened.push(message.text()));
    await first.waitForCall('stale');
    await first.close();
    const callsOfFirst = first.calls.length;

    const second = await suite.open('/index.html', { bridge: QUIET });
    assert.equal(second.page, first.page, 'the page is shared');
    assert.deepEqual(
      await second.page.evaluate(() => ({
        stored: localStorage.length,
        cookie: document.cookie,
        width: innerWidth,
        height: innerHeight,
        dark: matchMedia('(prefers-color-scheme: dark)').matches,
        reduced: matchMedia('(prefers-reduced-motion: reduce)').matches,
      })),
      { stored: 0, cookie: '', width: 1280, height: 800, dark: true, reduced: false },
    );
    await second.page.evaluate(() => console.log('second'));
    await second.idle();
    assert.deepEqual(listened, [], "the first case's listeners are gone");
    assert.deepEqual(second.argsOf('stale'), []);
    assert.equal(first.calls.length, callsOfFirst, 'the first page is gone');
    await second.close();
  });

  // A case that fails before closing its session leaves it open: the page
  // is taken back after the case, not left to the next one.
  let leftOpen = null;
  test('harness: a case that ends with its session open', async () => {
    leftOpen = await suite.open('/index.html', { bridge: QUIET });
    await leftOpen.page.evaluate(() => window.open('about:blank'));
  });

  test('harness: the next case gets the page back and no other', async () => {
    const session = await suite.open('/index.html', { bridge: QUIET });
    assert.equal(session.page, leftOpen.page);
    assert.deepEqual(session.context.pages(), [session.page]);
    await session.close();
  });

  test('harness: cases open at once get pages of their own, each answered by its own bridge', async () => {
    const one = await suite.open('/index.html', { bridge: { ...QUIET, who: 'one' } });
    const two = await suite.open('/index.html', { bridge: { ...QUIET, who: 'two' } });
    assert.notEqual(one.page, two.page);
    const ask = (session) => session.page.evaluate(() => window.__DESKTOP_BRIDGE__.invoke('who'));
    assert.deepEqual([await ask(one), await ask(two)], ['one', 'two']);
    assert.deepEqual([one.argsOf('who'), two.argsOf('who')], [[{}], [{}]]);
    await two.page.evaluate(() => setTimeout(() => {
      throw new Error('only two');
    }, 0));
    while (two.pageErrors.length === 0) await new Promise((resolve) => setTimeout(resolve, 20));
    await one.close();
    await assert.rejects(two.close(), /uncaught page errors/);
  });
});
