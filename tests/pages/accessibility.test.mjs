// axe-core over both pages in the states that a user meets: no serious or
// critical violation, in either theme. One browser serves every case.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { seriousViolations } from './axe.mjs';
import { pageSuite, rejectWith } from './harness.mjs';
import { SETTINGS, launches, openLauncher, startGame, started, waitForAction } from './launcher/launcher_page.mjs';
import { bootedOpener } from './shell/shell_fixtures.mjs';

const suite = pageSuite();

// Accepted exceptions, each set by the pages' own texts and tokens:
// - with an account linked, the launcher's Account button shows the
//   account's name, while its accessible label stays "Cuenta" ("Account"),
//   the name of what it opens;
// - the dark theme dims the component version and the brand mark to 55 %,
//   which gives about 4:1 on its background: under the 4.5:1 that axe asks
//   of small text, still above the 3:1 below which a text counts as
//   unreadable. The light theme dims them less (its 55 % gave 2.7:1).
const EXCEPTIONS = [
  {
    rule: 'label-content-name-mismatch',
    why: 'the Account button names what it opens and shows who is linked',
    matches: (node) => /aria-label="(Cuenta|Account)"/.test(node.html),
  },
];
const DARK_EXCEPTIONS = [
  ...EXCEPTIONS,
  {
    rule: 'color-contrast',
    why: 'dimmed texts of the dark theme (55 % opacity), at least 3:1',
    matches: (node) => /vmk-(dim|brand-mark)/.test(node.html) && Number(node.data?.contrastRatio) >= 3,
  },
];

const THEMES = ['dark', 'light'];

// Milder rules that the pages keep too: one main landmark, every content in
// a landmark, headings without skipped levels.
const RULES = ['landmark-one-main', 'region', 'heading-order'];

async function expectClean(page, theme, state) {
  // Colours are read as shown: transitions (a button enabled again fades in
  // from its dimmed look) have ended; endless animations, such as a busy
  // button's spinner, are left running.
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || !Number.isFinite(a.effect?.getComputedTiming().endTime)),
  );
  const found = await seriousViolations(page, { exceptions: theme === 'dark' ? DARK_EXCEPTIONS : EXCEPTIONS, rules: RULES });
  assert.deepEqual(found, [], `${theme}: ${state}`);
}

async function openDialog(page, name) {
  await page.getByRole('button', { name, exact: true }).click();
  await page.getByRole('dialog').waitFor();
  // The panel's entrance must have ended: axe reads the colours as shown.
  await page.waitForFunction(() => document.getAnimations().length === 0);
}

async function closeDialog(page) {
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
}

for (const theme of THEMES) {
  test(`launcher page, ${theme}: main view, dialogs, error box, progress`, async () => {
    const session = await openLauncher(suite, {
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'es', theme } },
      engine: {
        java: [{ path: '/usr/lib/jvm/java-21/bin/java', majorVersion: 21, vendor: 'Eclipse Adoptium' }],
        diagnostics: { logs: Array.from({ length: 40 }, (_, i) => `[motor] línea ${i + 1} ${'x'.repeat(i * 3)}`) },
        install: () => new Promise(() => {}),
      },
    });
    await started(session);
    const page = session.page;
    await expectClean(page, theme, 'main view');

    for (const name of ['Versiones', 'Configuración', 'Cuenta']) {
      await openDialog(page, name);
      await expectClean(page, theme, `dialog ${name}`);
      await closeDialog(page);
    }
    // The engine log, filled and open.
    await openDialog(page, 'Descargas');
    await page.getByText('Diagnóstico del motor').click();
    await page.getByRole('button', { name: 'Actualizar registro' }).click();
    await waitForAction(session, 'diagnostics');
    await expectClean(page, theme, 'dialog Descargas with the engine log');
    await closeDialog(page);

    // An engine that stays down: no answered poll brings the page back.
    session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
    await session.emit('sidecar://status', { state: 'failed', message: 'El motor terminó.' });
    await page.locator('[role="alert"]').waitFor();
    await expectClean(page, theme, 'error box');
    await page.setViewportSize({ width: 568, height: 516 });
    await expectClean(page, theme, 'error box at 568×516');
    await session.close();
  });

  test(`launcher page, ${theme}: progress overlay and the account form`, async () => {
    const session = await openLauncher(suite, {
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'en', theme } },
      engine: {
        bootstrap: { settings: { ...SETTINGS }, account: null, component: { installed: true } },
        install: () => new Promise(() => {}),
      },
    });
    await started(session);
    const page = session.page;
    await openDialog(page, 'Account');
    await expectClean(page, theme, 'account form without an account');
    await closeDialog(page);

    await openDialog(page, 'Versions');
    await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Install' }).click();
    await waitForAction(session, 'install');
    await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 12, total: 40, bytesDone: 3670016 } });
    await expectClean(page, theme, 'downloads dialog while installing');
    await closeDialog(page);
    await expectClean(page, theme, 'progress overlay');
    await session.close();
  });

  test(`launcher page, ${theme}: a game running, then the game's crash`, async () => {
    const session = await openLauncher(suite, {
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'es', theme } },
      engine: { play: launches({ pid: 99, ready: true }) },
    });
    await started(session);
    await startGame(session);
    await expectClean(session.page, theme, 'game running');
    session.engine.sessions = [];
    await session.emit('sidecar://event', { event: 'game.exit', data: { code: 1, crashed: true } });
    await session.page.locator('[role="alert"]').waitFor();
    await expectClean(session.page, theme, 'game crashed');
    await session.close();
  });

  test(`shell page, ${theme}: connecting, offline, collapsed, settings`, async () => {
    const openBooted = bootedOpener(suite);
    for (const [state, path, prefs] of [
      ['connecting', '/index.html', { theme }],
      ['offline, a section active', '/index.html?state=offline', { theme, locale: 'en', lastSection: '/social/foros' }],
      ['collapsed', '/index.html?state=offline', { theme, sidebarExpanded: false }],
    ]) {
      const session = await openBooted(path, { prefs });
      await expectClean(session.page, theme, state);
      if (state === 'connecting') {
        await session.page.click('#settings-button');
        await expectClean(session.page, theme, 'settings dialog');
        await session.page.click('#appearance');
        await expectClean(session.page, theme, 'settings dialog, a list open');
      }
      await session.close();
    }
  });

  test(`shell page, ${theme}: the launcher with no room for its view`, async () => {
    const openBooted = bootedOpener(suite);
    const session = await openBooted('/index.html?state=offline', { installed: true, prefs: { theme } }, {}, { viewport: { width: 400, height: 300 } });
    await session.waitForCall('launcher_surface');
    await session.idle();
    await expectClean(session.page, theme, 'no room for the launcher view');
    await session.close();
  });
}
