// Window control from the shell page: applying window-state replies and the
// window buttons.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { bootedOpener, controlActions, pageState, windowState } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: window control', () => {
  const openBooted = bootedOpener(suite);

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
      maximize: { text: '□', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'maximized shows the restore glyph and label',
      reply: windowState(true, true, false),
      fullscreen: 'false',
      controlsHidden: false,
      maximize: { text: '▣', title: 'Restaurar ventana' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'fullscreen removes the window bar',
      reply: windowState(false, true, true),
      fullscreen: 'true',
      controlsHidden: false,
      maximize: { text: '□', title: 'Maximizar' },
      windowbar: { variable: '0px', display: 'none' },
    },
    {
      name: 'native decorations keep the window buttons hidden',
      reply: windowState(true, false, false),
      fullscreen: 'false',
      controlsHidden: true,
      maximize: { text: '▣', title: 'Restaurar ventana' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'the all-false reply of "close" hides the window buttons',
      reply: windowState(false, false, false),
      fullscreen: 'false',
      controlsHidden: true,
      maximize: { text: '□', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'an empty reply changes nothing',
      reply: null,
      fullscreen: null,
      controlsHidden: true,
      maximize: { text: '□', title: 'Maximizar' },
      windowbar: { variable: '28px', display: 'flex' },
    },
    {
      name: 'a failed chrome request leaves the native frame',
      reply: rejectWith('Main window is not ready'),
      fullscreen: null,
      controlsHidden: true,
      maximize: { text: '□', title: 'Maximizar' },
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
      assert.equal(await button.getAttribute('title'), c.label, 'stays Spanish in English');
      assert.equal(await button.getAttribute('aria-label'), null, 'read once: by its title');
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
    assert.deepEqual((await pageState(session)).maximize, { text: '▣', title: 'Restaurar ventana' });
    await session.close();
  });
});
