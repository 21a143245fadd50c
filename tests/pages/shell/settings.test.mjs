// The settings dialog: its controls, what each change saves and shows, the
// page's texts in both languages, and the launcher view around the dialog.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageSuite, rejectWith } from '../harness.mjs';
import { bootedOpener, chooseSelect, pageState, preferences, selectState, surfaceCalls } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: settings', () => {
  const openBooted = bootedOpener(suite);

  async function texts(session) {
    return session.page.evaluate(() => {
      const byId = (id) => document.getElementById(id);
      const label = (id) => [byId(id).getAttribute('aria-label'), byId(id).getAttribute('title')];
      return {
        tagline: byId('tagline').textContent,
        settingsButton: [byId('settings-button-label').textContent, ...label('settings-button')],
        settingsTitle: byId('settings-title').textContent,
        collapse: [byId('collapse-label').textContent, ...label('collapse')],
        languageLabel: byId('language-label').textContent,
        appearanceLabel: byId('appearance-label').textContent,
        appearanceOptions: [...byId('appearance-list').children].map((o) => [o.dataset.value, o.textContent]),
        languageOptions: [...byId('language-list').children].map((o) => [o.dataset.value, o.textContent]),
        expandedLabel: byId('expanded-label').textContent,
        restoreLabel: byId('restore-label').textContent,
        retry: byId('retry').textContent,
        note: byId('note').textContent,
        fixed: [
          document.querySelector('.windowbar').getAttribute('aria-label'),
          document.querySelector('.sidebar').getAttribute('aria-label'),
          document.querySelector('.toolbar').getAttribute('aria-label'),
          byId('settings-close').getAttribute('title'),
          byId('drag-region').textContent,
          document.querySelector('.brand strong').textContent,
        ],
      };
    });
  }

  const FIXED = ['Barra de ventana', 'Navegación de escritorio', 'Herramientas de la aplicación', 'Cerrar', 'The Vessmark', 'THE VESSMARK'];
  const LANGUAGES = [['es', 'Español'], ['en', 'English']];

  const TEXT_CASES = [
    {
      locale: 'es',
      expanded: true,
      expected: {
        tagline: 'Tu comunidad',
        settingsButton: ['Ajustes de la app', null, 'Ajustes de la app'],
        settingsTitle: 'Ajustes de la app',
        collapse: ['Contraer', null, 'Contraer'],
        languageLabel: 'Idioma',
        appearanceLabel: 'Apariencia',
        appearanceOptions: [['dark', 'Oscuro'], ['light', 'Claro']],
        languageOptions: LANGUAGES,
        expandedLabel: 'Barra lateral expandida',
        restoreLabel: 'Restaurar última sección al abrir',
        retry: 'Reintentar',
        note: 'Puedes usar la navegación y los ajustes. Los contenidos y tu cuenta estarán disponibles al recuperar la conexión.',
        fixed: FIXED,
      },
    },
    {
      locale: 'en',
      expanded: false,
      expected: {
        tagline: 'Your community',
        settingsButton: ['App settings', null, 'App settings'],
        settingsTitle: 'App settings',
        collapse: ['Expand', null, 'Expand'],
        languageLabel: 'Language',
        appearanceLabel: 'Appearance',
        appearanceOptions: [['dark', 'Dark'], ['light', 'Light']],
        languageOptions: LANGUAGES,
        expandedLabel: 'Expanded sidebar',
        restoreLabel: 'Restore last section on startup',
        retry: 'Reconnect',
        note: 'You can use navigation and settings. Content and your account will be available when the connection returns.',
        fixed: FIXED,
      },
    },
    {
      locale: 'es',
      expanded: false,
      expected: { collapse: ['Expandir', null, 'Expandir'] },
    },
    {
      locale: 'en',
      expanded: true,
      expected: { collapse: ['Collapse', null, 'Collapse'] },
    },
  ];

  for (const c of TEXT_CASES) {
    test(`texts: ${c.locale}, sidebar ${c.expanded ? 'expanded' : 'collapsed'}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { locale: c.locale, sidebarExpanded: c.expanded } });
      const shown = await texts(session);
      for (const [key, value] of Object.entries(c.expected)) assert.deepEqual(shown[key], value, key);
      await session.close();
    });
  }

  const CONTROL_CASES = [
    {
      name: 'the controls show the stored preferences',
      prefs: { locale: 'en', theme: 'light', sidebarExpanded: false, restoreLastRoute: false },
      change: null,
      controls: { language: 'en', appearance: 'light', expanded: false, restore: false },
    },
    {
      name: 'language English',
      change: (page) => chooseSelect(page, 'language', 'en'),
      saved: { locale: 'en' },
      root: { lang: 'en', theme: 'dark', compact: 'false' },
      controls: { language: 'en', appearance: 'dark', expanded: true, restore: true },
    },
    {
      name: 'appearance light',
      change: (page) => chooseSelect(page, 'appearance', 'light'),
      saved: { theme: 'light' },
      root: { lang: 'es', theme: 'light', compact: 'false' },
      controls: { language: 'es', appearance: 'light', expanded: true, restore: true },
    },
    {
      name: 'expanded sidebar off',
      change: (page) => page.uncheck('#expanded'),
      saved: { sidebarExpanded: false },
      root: { lang: 'es', theme: 'dark', compact: 'true' },
      controls: { language: 'es', appearance: 'dark', expanded: false, restore: true },
    },
    {
      name: 'restore last section off',
      change: (page) => page.uncheck('#restore'),
      saved: { restoreLastRoute: false },
      root: { lang: 'es', theme: 'dark', compact: 'false' },
      controls: { language: 'es', appearance: 'dark', expanded: true, restore: false },
    },
  ];

  for (const c of CONTROL_CASES) {
    test(`settings: ${c.name}`, async () => {
      const base = c.prefs ?? { sidebarExpanded: true };
      const session = await openBooted('/index.html?state=offline', { prefs: base });
      await session.page.click('#settings-button');
      if (c.change) {
        await c.change(session.page);
        await session.waitForCall('desktop_ui_state', { count: 2 });
        await session.idle();
        assert.deepEqual(session.argsOf('desktop_ui_state').slice(1), [{ preferences: preferences({ ...base, ...c.saved }) }]);
        const state = await pageState(session);
        assert.deepEqual({ lang: state.lang, theme: state.theme, compact: state.compact }, c.root);
      }
      const controls = await session.page.evaluate(() => ({
        language: document.getElementById('language').value,
        appearance: document.getElementById('appearance').value,
        expanded: document.getElementById('expanded').checked,
        restore: document.getElementById('restore').checked,
      }));
      assert.deepEqual(controls, c.controls);
      await session.close();
    });
  }

  test('settings: the collapse button flips the sidebar and the dialog follows', async () => {
    const session = await openBooted('/index.html?state=offline', { prefs: { sidebarExpanded: true } });
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 3 });
    assert.deepEqual(
      session.argsOf('desktop_ui_state').slice(1).map((args) => args.preferences.sidebarExpanded),
      [false, true],
    );
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 4 });
    const state = await pageState(session);
    assert.equal(state.compact, 'true');
    assert.equal(await session.page.isChecked('#expanded'), false);
    await session.close();
  });

  test('settings: a failed save is ignored and the page keeps the change', async () => {
    const session = await openBooted('/index.html?state=offline');
    session.script({ desktop_ui_state: rejectWith('Invalid desktop preferences') });
    await session.page.click('#settings-button');
    await chooseSelect(session.page, 'appearance', 'light');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    await session.idle();
    assert.equal((await pageState(session)).theme, 'light');
    await session.close();
  });

  test('settings dialog: opens modally and hides the launcher view until it closes', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();

    let from = surfaceCalls(session).length;
    await session.page.click('#settings-button');
    await session.waitForCall('launcher_surface', { count: from + 1 });
    await session.idle();
    assert.equal(await session.page.evaluate(() => document.getElementById('settings').matches(':modal')), true);
    assert.deepEqual(surfaceCalls(session).slice(from).map((s) => s.visible), [false]);

    // A change while the dialog is open keeps the view hidden and carries the
    // new appearance.
    from = surfaceCalls(session).length;
    await chooseSelect(session.page, 'appearance', 'light');
    await session.waitForCall('launcher_surface', { count: from + 1 });
    assert.deepEqual(surfaceCalls(session).slice(from).map((s) => [s.visible, s.theme]), [[false, 'light']]);

    from = surfaceCalls(session).length;
    await session.page.click('#settings-close');
    await session.waitForCall('launcher_surface', { count: from + 2 });
    await session.idle();
    assert.deepEqual(surfaceCalls(session).slice(from).map((s) => [s.visible, s.theme]), [[true, 'light'], [true, 'light']]);
    assert.equal((await pageState(session)).dialogOpen, false);
    await session.close();
  });

  test('settings dialog: Escape closes it and the view comes back', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.page.click('#settings-button');
    await session.waitForCall('launcher_surface', { count: 3 });
    await session.page.keyboard.press('Escape');
    await session.waitForCall('launcher_surface', { count: 4 });
    await session.idle();
    assert.equal((await pageState(session)).dialogOpen, false);
    assert.equal(surfaceCalls(session).at(-1).visible, true);
    assert.deepEqual(session.argsOf('desktop_control').at(-1), { action: 'exit_fullscreen' }, 'Escape still reaches the key handler');
    await session.close();
  });

  test('settings dialog: without a shown launcher the view is only ever asked to stay hidden', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true, prefs: { locale: 'en' } });
    await session.page.click('[data-section="/recursos"]');
    await session.waitForCall('retry_connection');
    const from = surfaceCalls(session).length;
    await session.page.click('#settings-button');
    await session.page.click('#settings-close');
    await session.waitForCall('launcher_surface', { count: from + 3 });
    await session.idle();
    assert.deepEqual(surfaceCalls(session).slice(from).map((s) => s.visible), [false, false, false]);
    await session.close();
  });

  test('settings: the selects work from the keyboard as a listbox; Escape closes only the list', async () => {
    const session = await openBooted('/index.html?state=offline');
    const page = session.page;
    await page.click('#settings-button');
    await page.waitForFunction(() => document.activeElement?.id === 'settings-close');
    await page.keyboard.press('Tab');
    assert.deepEqual(await selectState(page, 'language'), {
      value: 'es', shown: 'Español', expanded: 'false', listShown: false, active: null, focused: true,
      options: [['es', 'Español', 'true'], ['en', 'English', 'false']],
    });
    // Down opens the list on the chosen option and moves; Escape closes the
    // list without a change, and leaves the dialog and fullscreen alone.
    await page.keyboard.press('ArrowDown');
    assert.deepEqual(
      (({ expanded, listShown, active, focused }) => ({ expanded, listShown, active, focused }))(await selectState(page, 'language')),
      { expanded: 'true', listShown: true, active: 'language-es', focused: true },
    );
    await page.keyboard.press('ArrowDown');
    assert.equal((await selectState(page, 'language')).active, 'language-en');
    const controls = session.argsOf('desktop_control').length;
    await page.keyboard.press('Escape');
    await session.idle();
    assert.deepEqual(
      (({ value, expanded, listShown, active }) => ({ value, expanded, listShown, active }))(await selectState(page, 'language')),
      { value: 'es', expanded: 'false', listShown: false, active: null },
    );
    assert.equal((await pageState(session)).dialogOpen, true);
    assert.equal(session.argsOf('desktop_control').length, controls, 'Escape on the open list reached the window');
    assert.equal(session.argsOf('desktop_ui_state').length, 1);

    // Enter opens, Down and Enter choose: the choice is saved and shown.
    for (const key of ['Enter', 'ArrowDown', 'Enter']) await page.keyboard.press(key);
    await session.waitForCall('desktop_ui_state', { count: 2 });
    const language = await selectState(page, 'language');
    assert.deepEqual([language.value, language.shown, language.expanded, language.focused], ['en', 'English', 'false', true]);
    assert.equal(session.argsOf('desktop_ui_state')[1].preferences.locale, 'en');

    // A typed letter opens the list on the option it starts; Tab takes the
    // active option and goes on to the next control.
    await page.keyboard.press('Tab');
    await page.keyboard.press('l');
    assert.equal((await selectState(page, 'appearance')).active, 'appearance-light');
    await page.keyboard.press('Tab');
    await session.waitForCall('desktop_ui_state', { count: 3 });
    assert.deepEqual(
      [(await selectState(page, 'appearance')).value, (await pageState(session)).theme, await page.evaluate(() => document.activeElement.id)],
      ['light', 'light', 'expanded'],
    );
    // A click outside closes an open list without a change.
    await page.click('#appearance');
    assert.equal((await selectState(page, 'appearance')).listShown, true);
    await page.click('#version');
    assert.equal((await selectState(page, 'appearance')).listShown, false);
    assert.equal(session.argsOf('desktop_ui_state').length, 3);
    await session.close();
  });

  test('settings dialog: Tab and Shift+Tab go round its controls and never stop on the dialog', async () => {
    const session = await openBooted('/index.html?state=offline');
    const page = session.page;
    await page.click('#settings-button');
    await page.waitForFunction(() => document.activeElement?.id === 'settings-close');
    const round = ['language', 'appearance', 'expanded', 'restore', 'settings-close'];
    const walk = async (key, presses) => {
      const stops = [];
      for (let i = 0; i < presses; i++) {
        await page.keyboard.press(key);
        stops.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
      }
      return stops;
    };
    assert.deepEqual(await walk('Tab', 10), [...round, ...round]);
    const back = ['restore', 'expanded', 'appearance', 'language', 'settings-close'];
    assert.deepEqual(await walk('Shift+Tab', 10), [...back, ...back]);
    await session.close();
  });

  test('settings dialog: width is 440px, or the viewport less 40px when narrower', async () => {
    const session = await openBooted('/index.html?state=offline');
    await session.page.click('#settings-button');
    const wide = await session.page.evaluate(() => document.getElementById('settings').getBoundingClientRect().width);
    await session.page.setViewportSize({ width: 420, height: 700 });
    const narrow = await session.page.evaluate(() => document.getElementById('settings').getBoundingClientRect().width);
    assert.deepEqual([wide, narrow], [440, 380]);
    await session.close();
  });
});
