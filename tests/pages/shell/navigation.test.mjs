// The sidebar: which rows and headings it shows, what a section click sends,
// the Launchers row, and the Retry button's single request at a time.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { SHELL_SECTIONS, navOutline, pageState, shellBridge, surfaceCalls } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: navigation', () => {
  async function openBooted(path, bridgeOptions = {}, extra = {}) {
    const session = await suite.open(path, { bridge: { ...shellBridge(bridgeOptions), ...extra } });
    await session.waitForCall('desktop_control');
    await session.idle();
    return session;
  }

  const FULL_ES = ['/*', '/recursos', '/servidores', '#Social', '/social', '/social/foros', '/social/grupos',
    '/social/mensajes', '#Servicios', '/hosting', '/freelance', '/tienda', '/launchers'];

  const SIDEBAR_CASES = [
    { name: 'all sections with both headings', prefs: {}, outline: FULL_ES, title: 'Inicio' },
    {
      name: 'English headings',
      prefs: { locale: 'en', lastSection: '/hosting' },
      outline: ['/', '/recursos', '/servidores', '#Social', '/social', '/social/foros', '/social/grupos',
        '/social/mensajes', '#Services', '/hosting*', '/freelance', '/tienda', '/launchers'],
      title: 'Hosting',
    },
    {
      name: 'no "Social" heading without /social, even with the forums shown',
      prefs: { sections: ['/', '/social/foros', '/social/grupos', '/hosting'] },
      outline: ['/*', '/social/foros', '/social/grupos', '#Servicios', '/hosting', '/launchers'],
      title: 'Inicio',
    },
    {
      name: 'no "Servicios" heading without /hosting',
      prefs: { sections: ['/social', '/freelance', '/tienda'], lastSection: '/tienda' },
      outline: ['#Social', '/social', '/freelance', '/tienda*', '/launchers'],
      title: 'Tienda',
    },
    {
      name: 'Launchers is shown even when it is not among the sections',
      prefs: { sections: ['/'] },
      outline: ['/*', '/launchers'],
      title: 'Inicio',
    },
    {
      name: 'rows follow the table order, not the order of the preferences',
      prefs: { sections: ['/tienda', '/social', '/recursos', '/'] , lastSection: '/recursos' },
      outline: ['/', '/recursos*', '#Social', '/social', '/tienda', '/launchers'],
      title: 'Recursos',
    },
    {
      name: 'a last section without a row marks nothing active and titles "Inicio"',
      prefs: { lastSection: '/launchers/vessmark-client' },
      outline: FULL_ES.map((row) => row.replace('*', '')),
      title: 'Inicio',
    },
    {
      name: 'the same in English titles "Home"',
      prefs: { locale: 'en', lastSection: '/launchers/vessmark-client', sections: ['/', '/launchers/vessmark-client'] },
      outline: ['/', '/launchers'],
      title: 'Home',
    },
    {
      name: 'a hidden last section is still the toolbar title',
      prefs: { sections: ['/'], lastSection: '/social/mensajes' },
      outline: ['/', '/launchers'],
      title: 'Mensajes',
    },
    {
      name: 'Launchers as last section is active while not among the sections',
      prefs: { sections: ['/'], lastSection: '/launchers', locale: 'en' },
      outline: ['/', '/launchers*'],
      title: 'Launchers',
    },
  ];

  for (const c of SIDEBAR_CASES) {
    test(`sidebar: ${c.name}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: c.prefs });
      const state = await pageState(session);
      assert.deepEqual(navOutline(state), c.outline);
      assert.equal(state.sectionTitle, c.title);
      for (const item of state.nav) {
        if (item.heading !== undefined) assert.equal(item.className, 'nav-heading');
        else assert.equal(item.current, item.active ? 'page' : null, `aria-current of ${item.section}`);
      }
      await session.close();
    });
  }

  for (const locale of ['es', 'en']) {
    test(`sidebar: every row carries its glyph and its ${locale} label as title and accessible label`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { locale } });
      const glyphs = ['⌂', '◇', '▤', '◔', '☷', '▱', '♧', '▣', '▢', '▥', '♧'];
      const rows = (await pageState(session)).nav.filter((item) => item.section);
      assert.deepEqual(
        rows.map((row) => [row.section, row.glyph, row.label, row.title, row.aria]),
        SHELL_SECTIONS.map(([path, es, en], i) => {
          const label = locale === 'en' ? en : es;
          return [path, glyphs[i], label, label, label];
        }),
      );
      const hidden = await session.page.$$eval('#sections .nav-icon', (icons) => icons.map((icon) => icon.getAttribute('aria-hidden')));
      assert.deepEqual(new Set(hidden), new Set(['true']));
      await session.close();
    });
  }

  test('sections: each section button saves it as the last section and asks the site for it', async () => {
    const session = await openBooted('/index.html?state=offline', { prefs: { locale: 'en' } });
    const targets = SHELL_SECTIONS.map(([path]) => path).filter((path) => path !== '/launchers');
    for (const [i, path] of targets.entries()) {
      const from = session.calls.length;
      await session.page.click(`[data-section="${path}"]`);
      await session.waitForCall('retry_connection', { count: i + 1 });
      await session.idle();
      const calls = session.calls.slice(from).map((call) => [call.command, call.args]);
      assert.equal(calls.length, 3, `calls after clicking ${path}`);
      assert.equal(calls[0][0], 'desktop_ui_state');
      assert.equal(calls[0][1].preferences.lastSection, path);
      assert.equal(calls[1][0], 'launcher_surface');
      assert.equal(calls[1][1].surface.visible, false);
      assert.deepEqual(calls[2], ['retry_connection', { section: path }], 'the route itself, no language prefix');
      const state = await pageState(session);
      assert.deepEqual(state.nav.filter((item) => item.active).map((item) => item.section), [path]);
      assert.equal(state.sectionTitle, SHELL_SECTIONS.find(([p]) => p === path)[2]);
    }
    await session.close();
  });

  test('sections: the saved record is the whole preferences record with the new last section', async () => {
    const prefs = { locale: 'en', theme: 'light', sidebarExpanded: false, restoreLastRoute: false, sections: ['/', '/tienda'] };
    const session = await openBooted('/index.html?state=offline', { prefs });
    await session.page.click('[data-section="/tienda"]');
    await session.waitForCall('retry_connection');
    assert.deepEqual(session.argsOf('desktop_ui_state')[1], {
      preferences: { ...prefs, lastSection: '/tienda' },
    });
    await session.close();
  });

  const NO_LAUNCHER_TEXTS = {
    es: ['Todavía no hay launchers instalados', 'Abre Tienda cuando tengas conexión para instalar Vessmark Client.',
      'Sin conexión', 'Tu interfaz de escritorio está disponible incluso sin conexión a internet.'],
    en: ['No launchers installed', 'Open Store when connected to install Vessmark Client.',
      'You are offline', 'Your desktop interface is available even without an internet connection.'],
  };

  for (const [locale, [title, description, cardTitle, cardDescription]] of Object.entries(NO_LAUNCHER_TEXTS)) {
    test(`launchers (${locale}): without the launcher only the card changes, until the next preference change`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { locale }, installed: false });
      const before = await pageState(session);
      await session.page.click('[data-section="/launchers"]');
      await session.waitForCall('desktop_ui_state', { count: 2 });
      await session.idle();
      const after = await pageState(session);
      assert.equal(after.title, title);
      assert.equal(after.description, description);
      assert.equal(after.connection, before.connection);
      assert.equal(after.sectionTitle, 'Launchers');
      assert.deepEqual(session.argsOf('retry_connection'), []);
      assert.deepEqual(surfaceCalls(session), []);

      await session.page.click('#collapse');
      await session.waitForCall('desktop_ui_state', { count: 3 });
      const restored = await pageState(session);
      assert.equal(restored.title, cardTitle);
      assert.equal(restored.description, cardDescription);
      await session.close();
    });
  }

  test('launchers: with the launcher the view is shown and the site is not asked for', async () => {
    const session = await openBooted('/index.html', { installed: true });
    const connects = session.argsOf('retry_connection').length;
    await session.page.click('[data-section="/launchers"]');
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    assert.equal(surfaceCalls(session).at(-1).visible, true);
    assert.equal(session.argsOf('retry_connection').length, connects);
    await session.close();
  });

  test('launchers: offline with the launcher, another section hides the view before asking for it', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    const from = session.calls.length;
    await session.page.click('[data-section="/social/grupos"]');
    await session.waitForCall('retry_connection');
    await session.idle();
    const calls = session.calls.slice(from);
    assert.deepEqual(calls.map((call) => call.command), ['launcher_surface', 'desktop_ui_state', 'launcher_surface', 'retry_connection']);
    assert.equal(calls[0].args.surface.visible, true, 'the save re-places the still visible view');
    assert.equal(calls[2].args.surface.visible, false, 'hidden before the page leaves');
    assert.deepEqual(calls[3].args, { section: '/social/grupos' });
    await session.close();
  });

  test('retry: two quick presses send one request while the first is under way', async () => {
    const pending = deferred();
    const session = await openBooted('/index.html?state=offline', {}, { retry_connection: pending });
    await session.page.evaluate(() => {
      const retry = document.getElementById('retry');
      retry.click();
      retry.click();
    });
    await session.waitForCall('retry_connection');
    await session.idle();
    assert.deepEqual(session.argsOf('retry_connection'), [{}], 'Retry asks for the site without a section');
    assert.equal((await pageState(session)).retryDisabled, true);

    pending.resolve(null);
    await session.idle();
    assert.equal((await pageState(session)).retryDisabled, false);
    session.script({ retry_connection: null });
    await session.page.click('#retry');
    await session.waitForCall('retry_connection', { count: 2 });
    await session.close();
  });

  test('retry: a section click while a request is under way saves but does not ask again', async () => {
    const pending = deferred();
    const session = await openBooted('/index.html?state=offline', {}, { retry_connection: pending });
    await session.page.click('#retry');
    await session.waitForCall('retry_connection');
    const from = session.calls.length;
    await session.page.click('[data-section="/hosting"]');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    await session.idle();
    assert.deepEqual(session.calls.slice(from).map((call) => call.command), ['desktop_ui_state']);
    pending.resolve(null);
    await session.close();
  });

  const RETRY_FAILURES = [
    { locale: 'es', path: '/index.html', title: 'Sin conexión', description: 'Tu interfaz de escritorio está lista. Estamos conectando con tu comunidad.', connection: 'Conectando…' },
    { locale: 'en', path: '/index.html', title: 'You are offline', description: 'Your desktop interface is ready. We are connecting to your community.', connection: 'Connecting…' },
    { locale: 'en', path: '/index.html?state=offline', title: 'You are offline', description: 'Your desktop interface is available even without an internet connection.', connection: 'Offline' },
  ];

  for (const c of RETRY_FAILURES) {
    test(`retry: a failed request (${c.locale}, ${c.path}) shows only the offline heading and frees the button`, async () => {
      const session = await openBooted(c.path, { prefs: { locale: c.locale } }, { retry_connection: rejectWith('Unsupported desktop section') });
      await session.page.click('#retry');
      await session.waitForCall('retry_connection', { count: c.path.includes('offline') ? 1 : 2 });
      await session.idle();
      const state = await pageState(session);
      assert.equal(state.title, c.title);
      assert.equal(state.description, c.description);
      assert.equal(state.connection, c.connection);
      assert.equal(state.retryDisabled, false);
      await session.close();
    });
  }

  test('retry: the connecting and offline cards in both languages', async () => {
    const expected = {
      'es|/index.html': ['Conectando con The Vessmark', 'Conectando…', 'Reintentar'],
      'en|/index.html': ['Connecting to The Vessmark', 'Connecting…', 'Reconnect'],
      'es|/index.html?state=offline': ['Sin conexión', 'Sin conexión', 'Reintentar'],
      'en|/index.html?state=offline': ['You are offline', 'Offline', 'Reconnect'],
    };
    for (const [key, [title, connection, retry]] of Object.entries(expected)) {
      const [locale, path] = key.split('|');
      const session = await openBooted(path, { prefs: { locale } }, { retry_connection: deferred() });
      const state = await pageState(session);
      assert.deepEqual([state.title, state.connection, await session.page.textContent('#retry')], [title, connection, retry], key);
      await session.close();
    }
  });
});
