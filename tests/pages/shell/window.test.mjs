// Window control from the shell page: applying window-state replies, the
// window buttons, the drag region, the fullscreen keys and the launcher view's
// bounds in each layout.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { pageState, shellBridge, surfaceCalls, windowState } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: window control', () => {
  async function openBooted(path, options = {}, extra = {}, openOptions = {}) {
    const session = await suite.open(path, { bridge: { ...shellBridge(options), ...extra }, ...openOptions });
    await session.waitForCall('desktop_control');
    await session.idle();
    return session;
  }

  function controlActions(session) {
    return session.argsOf('desktop_control').map((args) => args.action);
  }

  async function windowbarHeight(session) {
    return session.page.evaluate(() => ({
      variable: getComputedStyle(document.documentElement).getPropertyValue('--windowbar').trim(),
      display: getComputedStyle(document.querySelector('.windowbar')).display,
    }));
  }

  const STATE_CASES = [
    {
      name: 'custom chrome shows the window buttons',
      reply: windowState(false, true, false),
      fullscreen: 'false',
      controlsHidden: false,
      maximize: { text: '□', label: 'Maximizar', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'maximized shows the restore glyph and label',
      reply: windowState(true, true, false),
      fullscreen: 'false',
      controlsHidden: false,
      maximize: { text: '▣', label: 'Restaurar ventana', title: 'Restaurar ventana' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'fullscreen removes the window bar',
      reply: windowState(false, true, true),
      fullscreen: 'true',
      controlsHidden: false,
      maximize: { text: '□', label: 'Maximizar', title: 'Maximizar' },
      windowbar: { variable: '0px', display: 'none' },
    },
    {
      name: 'native decorations keep the window buttons hidden',
      reply: windowState(true, false, false),
      fullscreen: 'false',
      controlsHidden: true,
      maximize: { text: '▣', label: 'Restaurar ventana', title: 'Restaurar ventana' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'the all-false reply of "close" hides the window buttons',
      reply: windowState(false, false, false),
      fullscreen: 'false',
      controlsHidden: true,
      maximize: { text: '□', label: 'Maximizar', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'an empty reply changes nothing',
      reply: null,
      fullscreen: null,
      controlsHidden: true,
      maximize: { text: '□', label: 'Maximizar', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'a failed chrome request leaves the native frame',
      reply: rejectWith('Main window is not ready'),
      fullscreen: null,
      controlsHidden: true,
      maximize: { text: '□', label: 'Maximizar', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
  ];

  for (const c of STATE_CASES) {
    test(`window state: ${c.name}`, async () => {
      const session = await openBooted('/index.html?state=offline', {}, { desktop_control: c.reply });
      const state = await pageState(session);
      assert.equal(state.fullscreen, c.fullscreen);
      assert.equal(state.controlsHidden, c.controlsHidden);
      assert.deepEqual(state.maximize, c.maximize);
      assert.deepEqual(await windowbarHeight(session), c.windowbar);
      assert.equal(await session.page.isVisible('#window-controls'), !c.controlsHidden && c.fullscreen !== 'true');
      await session.close();
    });
  }

  test('window state: after "close" the focus event brings the buttons back', async () => {
    const session = await openBooted('/index.html?state=offline');
    session.script({ desktop_control: windowState(false, false, false) });
    await session.page.click('#window-controls .close');
    await session.waitForCall('desktop_control', { count: 2 });
    await session.idle();
    assert.equal((await pageState(session)).controlsHidden, true);

    session.script({ desktop_control: windowState(false, true, false) });
    await session.dispatch('vessmark:window-state');
    await session.waitForCall('desktop_control', { count: 3 });
    await session.idle();
    assert.deepEqual(controlActions(session), ['enable_custom_chrome', 'close', 'state']);
    assert.equal((await pageState(session)).controlsHidden, false);
    await session.close();
  });

  test('window state: replies are applied in the order they arrive', async () => {
    const first = deferred();
    const second = deferred();
    const replies = [first, second];
    const session = await openBooted('/index.html?state=offline');
    session.script({ desktop_control: () => replies.shift() });
    await session.dispatch('vessmark:window-state');
    await session.dispatch('vessmark:window-state');
    await session.waitForCall('desktop_control', { count: 3 });
    second.resolve(windowState(true, true, false));
    await session.idle();
    first.resolve(windowState(false, true, true));
    await session.idle();
    const state = await pageState(session);
    assert.equal(state.fullscreen, 'true', 'the later arrival wins');
    assert.equal(state.maximize.text, '□');
    await session.close();
  });

  const BUTTON_CASES = [
    { selector: '[data-control="minimize"]', action: 'minimize', label: 'Minimizar', text: '−' },
    { selector: '#maximize', action: 'toggle_maximize', label: 'Maximizar', text: '□' },
    { selector: '#window-controls .close', action: 'close', label: 'Cerrar aplicación', text: '×' },
  ];

  for (const c of BUTTON_CASES) {
    test(`window buttons: "${c.label}" sends ${c.action}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { locale: 'en' } });
      const button = session.page.locator(c.selector);
      assert.equal(await button.getAttribute('aria-label'), c.label, 'stays Spanish in English');
      assert.equal(await button.textContent(), c.text);
      await button.click();
      await session.waitForCall('desktop_control', { count: 2 });
      assert.deepEqual(session.argsOf('desktop_control')[1], { action: c.action });
      await session.close();
    });
  }

  test('window buttons: maximize swaps to the restore look from the reply', async () => {
    const session = await openBooted('/index.html?state=offline');
    session.script({ desktop_control: windowState(true, true, false) });
    await session.page.click('#maximize');
    await session.waitForCall('desktop_control', { count: 2 });
    await session.idle();
    assert.deepEqual((await pageState(session)).maximize, { text: '▣', label: 'Restaurar ventana', title: 'Restaurar ventana' });
    await session.close();
  });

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

  const BOUNDS_CASES = [
    { name: 'expanded sidebar with the window bar', expanded: true, fullscreen: false, x: 232, y: 84 },
    { name: 'collapsed sidebar with the window bar', expanded: false, fullscreen: false, x: 76, y: 84 },
    { name: 'expanded sidebar in fullscreen', expanded: true, fullscreen: true, x: 232, y: 56 },
    { name: 'collapsed sidebar in fullscreen', expanded: false, fullscreen: true, x: 76, y: 56 },
  ];

  for (const c of BOUNDS_CASES) {
    test(`launcher bounds: ${c.name}`, async () => {
      const viewport = { width: 1100, height: 700 };
      const session = await openBooted(
        '/index.html?state=offline',
        { installed: true, prefs: { sidebarExpanded: c.expanded, theme: 'light', locale: 'en' }, state: windowState(false, true, c.fullscreen) },
        {},
        { viewport },
      );
      await session.waitForCall('launcher_surface');
      assert.deepEqual(surfaceCalls(session)[0], {
        visible: true,
        x: c.x,
        y: c.y,
        width: viewport.width - c.x,
        height: viewport.height - c.y,
        locale: 'en',
        theme: 'light',
      });
      await session.close();
    });
  }

  test('launcher bounds: collapsing the sidebar moves the shown view to 76', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    await session.idle();
    const last = surfaceCalls(session).at(-1);
    assert.deepEqual([last.visible, last.x, last.y], [true, 76, 84]);
    await session.close();
  });

  test('launcher bounds: a resize places the shown view again, a hidden one is left alone', async () => {
    const shown = await openBooted('/index.html?state=offline', { installed: true });
    await shown.waitForCall('launcher_surface', { count: 2 });
    await shown.idle();
    await shown.page.setViewportSize({ width: 1000, height: 640 });
    await shown.waitForCall('launcher_surface', { count: 3 });
    const last = surfaceCalls(shown).at(-1);
    assert.deepEqual([last.visible, last.width, last.height], [true, 1000 - 232, 640 - 84]);
    await shown.close();

    const hidden = await openBooted('/index.html?state=offline', { installed: false });
    await hidden.page.setViewportSize({ width: 1000, height: 640 });
    await hidden.idle();
    assert.deepEqual(surfaceCalls(hidden), []);
    await hidden.close();
  });
});
