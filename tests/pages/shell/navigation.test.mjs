// Leaving the shell page: what a section click sends, the Launchers row, and
// the Retry button's single request at a time.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { SHELL_SECTIONS, bootedOpener, pageState, surfaceCalls } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: navigation', () => {
  const openBooted = bootedOpener(suite);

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
