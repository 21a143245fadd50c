// Start of the shell page: the order of its first commands, online and
// offline, with and without the launcher, and its fallbacks when the native
// side fails.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { DEFAULT_VIEWPORT, deferred, pageSuite, rejectWith } from '../harness.mjs';
import {
  SHELL_SECTIONS,
  chooseSelect,
  component,
  navOutline,
  pageState,
  shellBridge,
  surfaceCalls,
  uiState,
} from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: start', () => {
  const SHOWN_SURFACE = {
    visible: true,
    x: 232,
    y: 84,
    width: DEFAULT_VIEWPORT.width - 232,
    height: DEFAULT_VIEWPORT.height - 84,
    locale: 'es',
    theme: 'dark',
  };

  // Every start reads the preferences, lists the launcher and asks for custom
  // chrome; a page that is not offline then hides the launcher view and asks
  // for the site.
  const START = [
    ['desktop_ui_state', {}],
    ['launcher_component', { action: 'list' }],
    ['desktop_control', { action: 'enable_custom_chrome' }],
  ];
  const CONNECTS = [
    ...START,
    ['launcher_surface', { surface: { ...SHOWN_SURFACE, visible: false } }],
    ['retry_connection', {}],
  ];

  const BOOT_CASES = [
    {
      name: 'online with the launcher: reads, lists, takes the chrome, then asks for the site',
      path: '/index.html',
      bridge: shellBridge({ installed: true }),
      calls: CONNECTS,
    },
    {
      name: 'online without the launcher asks for the site the same way',
      path: '/index.html',
      bridge: shellBridge({ installed: false }),
      calls: CONNECTS,
    },
    {
      name: 'offline without the launcher: no connection attempt and no launcher view',
      path: '/index.html?state=offline',
      bridge: shellBridge({ installed: false }),
      calls: START,
    },
    {
      name: 'offline with the launcher shows the view without any click',
      path: '/index.html?state=offline',
      bridge: shellBridge({ installed: true }),
      calls: [...START, ['launcher_surface', { surface: SHOWN_SURFACE }]],
    },
    {
      name: 'offline with a failed component list counts as not installed',
      path: '/index.html?state=offline',
      bridge: { ...shellBridge({ installed: true }), launcher_component: rejectWith('Unknown launcher') },
      calls: START,
    },
    {
      name: 'offline with a component reply that is not an object counts as not installed',
      path: '/index.html?state=offline',
      bridge: { ...shellBridge({ installed: true }), launcher_component: null },
      calls: START,
    },
    {
      name: 'a refused custom chrome does not stop the start',
      path: '/index.html',
      bridge: { ...shellBridge(), desktop_control: rejectWith('Main window is not ready') },
      calls: CONNECTS,
    },
    {
      name: 'a query with state=offline among other parameters is offline',
      path: '/index.html?from=nav&state=offline#top',
      bridge: shellBridge({ installed: false }),
      calls: START,
    },
    {
      name: 'a state other than offline connects',
      path: '/index.html?state=Offline',
      bridge: shellBridge({ installed: false }),
      calls: CONNECTS,
    },
  ];

  for (const c of BOOT_CASES) {
    test(`boot: ${c.name}`, async () => {
      const session = await suite.open(c.path, { bridge: c.bridge });
      await session.waitForCall('desktop_control');
      await session.idle();
      assert.deepEqual(
        session.calls.map((call) => [call.command, call.args]),
        c.calls,
      );
      await session.close();
    });
  }

  test('boot: each step waits for the reply of the one before', async () => {
    const read = deferred();
    const list = deferred();
    const chrome = deferred();
    const session = await suite.open('/index.html', {
      bridge: { ...shellBridge(), desktop_ui_state: read, launcher_component: list, desktop_control: chrome },
    });
    await session.idle();
    assert.deepEqual(session.commands(), ['desktop_ui_state']);

    read.resolve(uiState({ theme: 'light' }));
    await session.waitForCall('launcher_component');
    await session.idle();
    assert.deepEqual(session.commands(), ['desktop_ui_state', 'launcher_component']);
    assert.equal((await pageState(session)).theme, null, 'nothing is rendered before the component list');

    list.resolve(component(false));
    await session.waitForCall('desktop_control');
    await session.idle();
    assert.deepEqual(session.commands(), ['desktop_ui_state', 'launcher_component', 'desktop_control']);
    assert.equal((await pageState(session)).theme, 'light', 'rendered before the chrome is asked for');

    chrome.resolve({ maximized: false, customChrome: true, fullscreen: false });
    await session.waitForCall('retry_connection');
    await session.close();
  });

  test('boot: the static document shows the Spanish connecting texts before the start has rendered', async () => {
    const read = deferred();
    const session = await suite.open('/index.html?state=offline', { bridge: { desktop_ui_state: read } });
    const state = await pageState(session);
    assert.equal(state.lang, 'es');
    assert.equal(state.title, 'Conectando con The Vessmark');
    assert.equal(state.description, 'Tu interfaz de escritorio está lista. Estamos conectando con tu comunidad.');
    assert.equal(state.connection, 'Conectando…');
    assert.equal(state.controlsHidden, true);
    assert.equal(state.fullscreen, null);
    assert.equal(await session.page.title(), 'The Vessmark');
    read.reject('later');
    await session.close();
  });

  test('boot: a failed preferences read keeps the page defaults and shows no version', async () => {
    const session = await suite.open('/index.html?state=offline', {
      bridge: { ...shellBridge(), desktop_ui_state: rejectWith('Desktop command not allowed from this document') },
    });
    await session.waitForCall('desktop_control');
    await session.idle();
    const state = await pageState(session);
    assert.equal(state.lang, 'es');
    assert.equal(state.theme, 'dark');
    assert.equal(state.compact, 'false', 'the page default is an expanded sidebar');
    assert.equal(state.version, '');
    assert.equal(state.sectionTitle, 'Inicio');
    assert.deepEqual(
      navOutline(state),
      ['/*', '/recursos', '/servidores', '#Social', '/social', '/social/foros', '/social/grupos', '/social/mensajes',
        '#Servicios', '/hosting', '/freelance', '/tienda', '/launchers'],
    );

    // The first change saves the page's own defaults: 11 sections, expanded
    // sidebar (here just collapsed), and no twelfth route.
    session.script({ desktop_ui_state: null });
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    assert.deepEqual(session.argsOf('desktop_ui_state')[1], {
      preferences: {
        locale: 'es',
        theme: 'dark',
        sidebarExpanded: false,
        restoreLastRoute: true,
        lastSection: '/',
        sections: SHELL_SECTIONS.map(([path]) => path),
      },
    });
    await session.close();
  });

  test('boot: a preferences reply without a record counts as a failed read', async () => {
    const session = await suite.open('/index.html?state=offline', {
      bridge: { ...shellBridge(), desktop_ui_state: { initialized: false, version: '0.4.4' } },
    });
    await session.waitForCall('desktop_control');
    await session.idle();
    const state = await pageState(session);
    assert.equal(state.version, '');
    assert.equal(state.compact, 'false');
    assert.equal(state.nav.filter((item) => item.section).length, 11);
    await session.close();
  });

  const VERSION_CASES = [
    { locale: 'es', version: '0.4.4', line: 'Desktop 0.4.4 · Interfaz local', switchTo: 'en' },
    { locale: 'en', version: '0.4.4', line: 'Desktop 0.4.4 · Local interface', switchTo: 'es' },
    { locale: 'es', version: '1.0.0-beta', line: 'Desktop 1.0.0-beta · Interfaz local', switchTo: 'en' },
  ];

  for (const c of VERSION_CASES) {
    test(`boot: version line in ${c.locale} keeps its language after a switch to ${c.switchTo}`, async () => {
      const session = await suite.open('/index.html?state=offline', {
        bridge: {
          ...shellBridge(),
          desktop_ui_state: (args) => (args.preferences ? null : uiState({ locale: c.locale }, c.version)),
        },
      });
      await session.waitForCall('desktop_control');
      assert.equal((await pageState(session)).version, c.line);
      await session.page.click('#settings-button');
      await chooseSelect(session.page, 'language', c.switchTo);
      await session.waitForCall('desktop_ui_state', { count: 2 });
      const state = await pageState(session);
      assert.equal(state.lang, c.switchTo);
      assert.equal(state.version, c.line);
      await session.close();
    });
  }

  test('boot: offline with the launcher places the view again 750 ms later', async () => {
    const session = await suite.open('/index.html?state=offline', { bridge: shellBridge({ installed: true }), clock: true });
    await session.waitForCall('launcher_surface');
    await session.idle();
    await session.page.clock.runFor(749);
    await session.idle();
    assert.equal(surfaceCalls(session).length, 1, 'not before 750 ms');
    await session.page.clock.runFor(1);
    await session.waitForCall('launcher_surface', { count: 2 });
    assert.deepEqual(surfaceCalls(session), [SHOWN_SURFACE, SHOWN_SURFACE]);
    await session.page.clock.runFor(5000);
    await session.idle();
    assert.equal(surfaceCalls(session).length, 2, 'placed twice only');
    await session.close();
  });

  test('boot: the second placement is dropped when the page left the launcher in between', async () => {
    const session = await suite.open('/index.html?state=offline', { bridge: shellBridge({ installed: true }), clock: true });
    await session.waitForCall('launcher_surface');
    await session.idle();
    await session.page.click('[data-section="/recursos"]');
    await session.waitForCall('retry_connection');
    await session.idle();
    const before = surfaceCalls(session).length;
    await session.page.clock.runFor(1000);
    await session.idle();
    assert.equal(surfaceCalls(session).length, before);
    assert.equal(surfaceCalls(session).at(-1).visible, false);
    await session.close();
  });
});
