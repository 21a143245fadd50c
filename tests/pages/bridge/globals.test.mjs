// The page bridge by document kind: the platform globals of every top-level
// document, the desktop API object of site documents only, the document mark
// and the ready event, and the commands the API lets through.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pageSuite } from '../harness.mjs';
import { shellBridge } from '../shell/shell_fixtures.mjs';
import { OTHER, SITE, WWW_SITE, bridgeSuite, recorded } from './bridge_fixture.mjs';

const suite = bridgeSuite();
const shellPages = pageSuite();

// What a document shows of the bridge.
async function globalsOf(frame) {
  return frame.evaluate(() => {
    const descriptor = Object.getOwnPropertyDescriptor(window, '__VESSMARK_DESKTOP__');
    return {
      nativeKeys: window.__VESSMARK_NATIVE_KEYS__,
      platform: window.__VESSMARK_PLATFORM__,
      hasDesktop: descriptor !== undefined,
      mark: document.documentElement.getAttribute('data-desktop-app'),
      openReplaced: window.open !== window.__bridgeTest?.openStandIn,
    };
  });
}

// A synthetic click on a fresh link, as seen by a listener on the window
// that keeps the page where it is.
async function clickReachesWindow(frame, href) {
  return frame.evaluate((target) => {
    const link = document.createElement('a');
    link.href = target;
    link.textContent = 'link';
    document.body.append(link);
    let seen = null;
    const onWindow = (event) => {
      seen = { prevented: event.defaultPrevented };
      event.preventDefault();
    };
    window.addEventListener('click', onWindow);
    link.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    window.removeEventListener('click', onWindow);
    link.remove();
    return seen;
  }, href);
}

test('a site document gets the globals, the frozen API object, the mark and one ready event', async () => {
  const session = await suite.open(`${SITE}/`);
  assert.deepEqual(await globalsOf(session.page), {
    nativeKeys: true,
    platform: 'windows',
    hasDesktop: true,
    mark: 'vessmark-desktop',
    openReplaced: true,
  });
  const seen = await recorded(session);
  assert.equal(seen.ready, 1);
  assert.deepEqual(seen.readyEvent, { type: 'Event', bubbles: false, cancelable: false });
  const api = await session.page.evaluate(() => {
    'use strict';
    const descriptor = Object.getOwnPropertyDescriptor(window, '__VESSMARK_DESKTOP__');
    const value = window.__VESSMARK_DESKTOP__;
    const attempts = {};
    try {
      window.__VESSMARK_DESKTOP__ = { runtime: 'fake' };
      attempts.assign = 'allowed';
    } catch (error) {
      attempts.assign = error.constructor.name;
    }
    attempts.deleted = Reflect.deleteProperty(window, '__VESSMARK_DESKTOP__');
    attempts.redefined = Reflect.defineProperty(window, '__VESSMARK_DESKTOP__', { value: {} });
    attempts.memberSet = Reflect.set(value, 'runtime', 'fake');
    attempts.memberAdded = Reflect.set(value, 'extra', 1);
    attempts.memberDeleted = Reflect.deleteProperty(value, 'invoke');
    return {
      writable: descriptor.writable,
      configurable: descriptor.configurable,
      enumerable: descriptor.enumerable,
      frozen: Object.isFrozen(value),
      keys: Object.keys(value),
      runtime: value.runtime,
      version: value.version,
      platform: value.platform,
      invoke: typeof value.invoke,
      navigate: typeof value.navigate,
      same: window.__VESSMARK_DESKTOP__ === value,
      inKeys: Object.keys(window).includes('__VESSMARK_DESKTOP__'),
      attempts,
    };
  });
  assert.deepEqual(api, {
    writable: false,
    configurable: false,
    enumerable: false,
    frozen: true,
    keys: ['runtime', 'version', 'platform', 'invoke', 'navigate'],
    runtime: 'vessmark-desktop',
    version: '0.4.4',
    platform: 'windows',
    invoke: 'function',
    navigate: 'function',
    same: true,
    inKeys: false,
    attempts: {
      assign: 'TypeError',
      deleted: false,
      redefined: false,
      memberSet: false,
      memberAdded: false,
      memberDeleted: false,
    },
  });
  // The site's links are handled by the bridge: the window never sees them.
  assert.equal(await clickReachesWindow(session.page, 'https://example.org/'), null);
  await session.close();
});

test('the mark and the ready event come once even though the script runs before the document element exists', async () => {
  const session = await suite.open(`${SITE}/recursos`);
  const seen = await recorded(session);
  assert.equal(seen.documentElementAtStart, false, 'the script ran before the document element existed');
  assert.equal(seen.ready, 1);
  assert.equal(await session.page.getAttribute('html', 'data-desktop-app'), 'vessmark-desktop');
  // Later changes of the document's children bring no second event.
  await session.page.evaluate(() => {
    document.append(document.createComment('late'));
    document.documentElement.setAttribute('data-desktop-app', 'changed');
  });
  await session.page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
  assert.equal((await recorded(session)).ready, 1);
  await session.close();
});

// Documents that are not the site keep the two globals only.
const OTHER_DOCUMENTS = [
  { name: 'another origin', url: `${OTHER}/` },
  { name: 'the prefixed site host', url: `${WWW_SITE}/` },
];

for (const { name, url } of OTHER_DOCUMENTS) {
  test(`a top-level document of ${name} gets the globals only`, async () => {
    const session = await suite.open(url);
    assert.deepEqual(await globalsOf(session.page), {
      nativeKeys: true,
      platform: 'windows',
      hasDesktop: false,
      mark: null,
      openReplaced: false,
    });
    assert.equal((await recorded(session)).ready, 0);
    // No click listener: the click reaches the window unprevented.
    assert.deepEqual(await clickReachesWindow(session.page, `${SITE}/social`), { prevented: false });
    await session.close();
  });
}

test('a frame of a site page gets nothing', async () => {
  const session = await suite.open(`${SITE}/framed`);
  const frame = session.page.frames().find((f) => f.url().endsWith('/inner'));
  assert.ok(frame, 'the frame loaded');
  await frame.waitForLoadState('load');
  const inFrame = await frame.evaluate(() => ({
    nativeKeys: window.__VESSMARK_NATIVE_KEYS__,
    platform: window.__VESSMARK_PLATFORM__,
    hasDesktop: Object.getOwnPropertyDescriptor(window, '__VESSMARK_DESKTOP__') !== undefined,
    mark: document.documentElement.getAttribute('data-desktop-app'),
    ready: window.__bridgeTest.ready,
    openReplaced: window.open !== window.__bridgeTest.openStandIn,
  }));
  assert.deepEqual(inFrame, {
    nativeKeys: undefined,
    platform: undefined,
    hasDesktop: false,
    mark: null,
    ready: 0,
    openReplaced: false,
  });
  assert.deepEqual(await clickReachesWindow(frame, `${SITE}/social`), { prevented: false });
  // The top document is still the site's.
  assert.equal((await globalsOf(session.page)).hasDesktop, true);
  await session.close();
});

test('the local shell page gets the globals, no API object and no listeners', async () => {
  const session = await shellPages.open('/index.html?state=offline', {
    bridge: shellBridge(),
    initScripts: [suite.script],
  });
  await session.idle();
  const shell = await session.page.evaluate(() => ({
    nativeKeys: window.__VESSMARK_NATIVE_KEYS__,
    platform: window.__VESSMARK_PLATFORM__,
    hasDesktop: Object.getOwnPropertyDescriptor(window, '__VESSMARK_DESKTOP__') !== undefined,
    mark: document.documentElement.getAttribute('data-desktop-app'),
    nativeOpen: /\[native code\]/.test(Function.prototype.toString.call(window.open)),
  }));
  assert.deepEqual(shell, { nativeKeys: true, platform: 'windows', hasDesktop: false, mark: null, nativeOpen: true });
  const keys = await session.page.evaluate(() => {
    const event = new KeyboardEvent('keydown', { key: 'ArrowLeft', altKey: true, cancelable: true, bubbles: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(keys, false);
  await session.close();
});

// ---- invoke ----

const REFUSED_COMMANDS = ['launcher_engine', 'plugin:event|listen', 'desktop_controls', 'DESKTOP_CONTROL', '', 'toString', '__proto__'];

test('invoke refuses every command outside the ten and sends nothing', async () => {
  const session = await suite.open(`${SITE}/`);
  for (const command of REFUSED_COMMANDS) {
    const outcome = await session.page.evaluate(
      (name) =>
        window.__VESSMARK_DESKTOP__.invoke(name, { action: 'state' }).then(
          (value) => ({ resolved: value }),
          (error) => ({ type: error?.constructor?.name, message: error?.message }),
        ),
      command,
    );
    assert.deepEqual(outcome, { type: 'Error', message: 'Unsupported desktop command' }, command);
  }
  assert.deepEqual(session.calls, []);
  await session.close();
});

const ALLOWED_COMMANDS = [
  'launcher_component', 'launcher_surface', 'desktop_control', 'retry_connection', 'open_external',
  'take_pending_navigation', 'desktop_social_state', 'desktop_social_sync', 'desktop_notify', 'desktop_ui_state',
];

test('invoke hands the ten commands to the framework bridge with their arguments and its answer', async () => {
  const bridge = Object.fromEntries(ALLOWED_COMMANDS.map((command) => [command, (args) => ({ echo: command, args })]));
  bridge.desktop_notify = () => {
    throw new Error('refused natively');
  };
  const session = await suite.open(`${SITE}/`, { bridge });
  for (const command of ALLOWED_COMMANDS) {
    const outcome = await session.page.evaluate(
      (name) =>
        window.__VESSMARK_DESKTOP__.invoke(name, { n: 1, nested: { s: 'x' } }).then(
          (value) => ({ resolved: value }),
          (error) => ({ rejected: error }),
        ),
      command,
    );
    const expected =
      command === 'desktop_notify'
        ? { rejected: 'refused natively' }
        : { resolved: { echo: command, args: { n: 1, nested: { s: 'x' } } } };
    assert.deepEqual(outcome, expected, command);
  }
  assert.deepEqual(session.commands(), ALLOWED_COMMANDS);
  await session.close();
});
