// Mouse and keys of the window bar: the drag region with and without custom
// chrome, and the fullscreen keys with and without native key handling.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { bootedOpener, controlActions, shellBridge, windowState } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: window input', () => {
  const openBooted = bootedOpener(suite);

  const DRAG_CASES = [
    { name: 'a primary press with custom chrome starts a drag', chrome: windowState(), gesture: 'press', actions: ['start_drag'] },
    { name: 'a secondary press does not', chrome: windowState(), gesture: 'right', actions: [] },
    { name: 'a double click with custom chrome drags once, then toggles maximize', chrome: windowState(), gesture: 'double', actions: ['start_drag', 'toggle_maximize'] },
    { name: 'a press with native decorations does nothing', chrome: windowState(false, false, false), gesture: 'press', actions: [] },
    { name: 'a double click with native decorations does nothing', chrome: windowState(false, false, false), gesture: 'double', actions: [] },
    { name: 'a double click after a refused chrome request does nothing', chrome: rejectWith('Desktop command requires main view'), gesture: 'double', actions: [] },
  ];

  for (const c of DRAG_CASES) {
    test(`drag region: ${c.name}`, async () => {
      const session = await openBooted('/index.html?state=offline', {}, { desktop_control: c.chrome });
      session.script({ desktop_control: windowState() });
      const region = session.page.locator('#drag-region');
      if (c.gesture === 'press') await region.click();
      if (c.gesture === 'right') await region.click({ button: 'right' });
      if (c.gesture === 'double') await region.dblclick();
      await session.idle();
      assert.deepEqual(controlActions(session).slice(1), c.actions);
      await session.close();
    });
  }

  test('drag region: a double click while the chrome request is still under way does nothing', async () => {
    const chrome = deferred();
    const session = await suite.open('/index.html?state=offline', { bridge: { ...shellBridge(), desktop_control: chrome } });
    await session.waitForCall('desktop_control');
    await session.page.locator('#drag-region').dblclick();
    await session.idle();
    assert.deepEqual(controlActions(session), ['enable_custom_chrome']);
    chrome.resolve(windowState());
    await session.close();
  });

  const KEY_CASES = [
    { name: 'F11 toggles fullscreen and keeps the key from the page', key: 'F11', action: 'toggle_fullscreen', prevented: true },
    { name: 'Escape leaves fullscreen without preventing the key', key: 'Escape', action: 'exit_fullscreen', prevented: false },
    { name: 'a repeated F11 is ignored', key: 'F11', repeat: true, action: null, prevented: false },
    { name: 'a repeated Escape is ignored', key: 'Escape', repeat: true, action: null, prevented: false },
    { name: 'native keys: F11 is left to the native handler', key: 'F11', globals: { __VESSMARK_NATIVE_KEYS__: true, __VESSMARK_PLATFORM__: 'windows' }, action: null, prevented: false },
    { name: 'native keys: Escape is left to the native handler', key: 'Escape', globals: { __VESSMARK_NATIVE_KEYS__: true }, action: null, prevented: false },
    { name: 'native keys off: F11 toggles', key: 'F11', globals: { __VESSMARK_NATIVE_KEYS__: false }, action: 'toggle_fullscreen', prevented: true },
    { name: 'macos: Meta+Ctrl+f toggles', key: 'f', meta: true, ctrl: true, globals: { __VESSMARK_PLATFORM__: 'macos' }, action: 'toggle_fullscreen', prevented: true },
    { name: 'macos: Meta+Ctrl+F toggles', key: 'F', meta: true, ctrl: true, globals: { __VESSMARK_PLATFORM__: 'macos' }, action: 'toggle_fullscreen', prevented: true },
    { name: 'macos: Meta+f alone does nothing', key: 'f', meta: true, globals: { __VESSMARK_PLATFORM__: 'macos' }, action: null, prevented: false },
    { name: 'macos: F11 toggles too', key: 'F11', globals: { __VESSMARK_PLATFORM__: 'macos' }, action: 'toggle_fullscreen', prevented: true },
    { name: 'windows: Meta+Ctrl+f does nothing', key: 'f', meta: true, ctrl: true, globals: { __VESSMARK_PLATFORM__: 'windows' }, action: null, prevented: false },
    { name: 'another key does nothing', key: 'F10', action: null, prevented: false },
  ];

  for (const c of KEY_CASES) {
    test(`keys: ${c.name}`, async () => {
      const session = await openBooted('/index.html?state=offline', {}, {}, { globals: c.globals ?? {} });
      const prevented = await session.page.evaluate((k) => {
        const event = new KeyboardEvent('keydown', {
          key: k.key, repeat: !!k.repeat, metaKey: !!k.meta, ctrlKey: !!k.ctrl, bubbles: true, cancelable: true,
        });
        document.body.dispatchEvent(event);
        return event.defaultPrevented;
      }, c);
      await session.idle();
      assert.deepEqual(controlActions(session).slice(1), c.action ? [c.action] : []);
      assert.equal(prevented, c.prevented);
      await session.close();
    });
  }

  test('keys: a real F11 press reaches the page handler', async () => {
    const session = await openBooted('/index.html?state=offline');
    await session.page.keyboard.press('F11');
    await session.waitForCall('desktop_control', { count: 2 });
    assert.deepEqual(controlActions(session), ['enable_custom_chrome', 'toggle_fullscreen']);
    await session.close();
  });
});
