// Failures where the player is: inside the open dialog, after the engine
// went down and came back, during the start's restore, and long texts.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { ACCOUNT, SETTINGS, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();
const CLIENT_ID = 'a1b2c3d4-0000-4000-8000-123456789abc';
const ENGLISH_LINE = 'The operation could not finish. Technical details are shown below.';

const NAMES = {
  es: { versions: 'Versiones', settings: 'Configuración', account: 'Cuenta', downloads: 'Descargas' },
  en: { versions: 'Versions', settings: 'Settings', account: 'Account', downloads: 'Downloads' },
};

// Each failure with the dialog that is open when it arrives.
const failures = [
  {
    name: 'a sign-in failure under the Downloads dialog',
    dialog: { es: 'Preparación y descargas', en: 'Preparation and downloads' },
    engine: {
      bootstrap: { settings: { ...SETTINGS }, account: null },
      configure: (request) => request.settings,
      login: rejectWith({ code: 'XBOX_AUTH_FAILED', message: 'Xbox rechazó la cuenta.' }),
    },
    title: { es: 'Inicio de sesión de Minecraft', en: 'Minecraft sign-in' },
    message: 'Xbox rechazó la cuenta.',
    run: async (page, names) => {
      await page.getByRole('button', { name: names.account, exact: true }).click();
      await page.getByRole('dialog').getByRole('textbox').fill(CLIENT_ID);
      await page.getByRole('dialog').locator('.vmk-account button').click();
    },
  },
  {
    name: 'an invalid Java path under the Settings dialog',
    dialog: { es: 'Configuración', en: 'Settings' },
    engine: { configure: rejectWith({ code: 'JAVA_INVALID', message: 'La ruta de Java no es válida.' }) },
    title: { es: 'JAVA_INVALID', en: 'JAVA_INVALID' },
    message: 'La ruta de Java no es válida.',
    run: async (page, names) => {
      await page.getByRole('button', { name: names.settings, exact: true }).click();
      await page.getByRole('dialog').locator('[name="javaPath"]').fill('/nowhere/java');
      await page.getByRole('dialog').locator('button[type="submit"]').click();
    },
  },
  {
    name: 'a cancelled install under the Downloads dialog that showed its progress',
    dialog: { es: 'Preparación y descargas', en: 'Preparation and downloads' },
    engine: {
      install: async (_request, session) => {
        await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 35, total: 40 } });
        return rejectWith({ code: 'CANCELLED', message: 'Operación cancelada.' });
      },
    },
    title: { es: 'CANCELLED', en: 'CANCELLED' },
    message: 'Operación cancelada.',
    run: async (page, names) => {
      await page.getByRole('button', { name: names.versions, exact: true }).click();
      await page.locator('[data-version="1.21.4"] .vmk-version-actions button').last().click();
    },
  },
  {
    name: 'a failed remove under the Versions dialog',
    dialog: { es: 'Versiones de Minecraft', en: 'Minecraft versions' },
    engine: { remove: rejectWith({ code: 'REMOVE_FAILED', message: 'No se pudo quitar la versión.' }) },
    title: { es: 'REMOVE_FAILED', en: 'REMOVE_FAILED' },
    message: 'No se pudo quitar la versión.',
    run: async (page, names) => {
      await page.getByRole('button', { name: names.versions, exact: true }).click();
      await page.locator('[data-version="1.20.1"] .vmk-version-actions button').nth(2).click();
    },
  },
  {
    name: 'a failed logout under the Account dialog',
    dialog: { es: 'Cuenta de Minecraft', en: 'Minecraft account' },
    engine: { logout: rejectWith({ code: 'CREDENTIALS_UNAVAILABLE', message: 'El almacén de claves no responde.' }) },
    title: { es: 'CREDENTIALS_UNAVAILABLE', en: 'CREDENTIALS_UNAVAILABLE' },
    message: 'El almacén de claves no responde.',
    run: async (page, names) => {
      await page.getByRole('button', { name: names.account, exact: true }).click();
      await page.getByRole('dialog').locator('.vmk-account button').click();
    },
  },
];

// The alerts of the page that a person (and a screen reader) can reach:
// neither inert nor hidden.
function reachableAlerts(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('[role="alert"]')]
      .filter((el) => !el.closest('[inert]') && el.getClientRects().length > 0)
      .map((el) => ({
        dialog: el.closest('[role="dialog"]')?.getAttribute('aria-labelledby')
          ? document.getElementById(el.closest('[role="dialog"]').getAttribute('aria-labelledby')).textContent
          : null,
        title: el.querySelector('.vmk-error-title').textContent,
        messages: [...el.querySelectorAll('.vmk-error-message')].map((p) => p.textContent),
        inView: (() => {
          const r = el.getBoundingClientRect();
          return r.top >= 0 && r.bottom <= innerHeight;
        })(),
      })),
  );
}

for (const c of failures) {
  for (const locale of ['es', 'en']) {
    test(`${c.name} is shown and announced inside it (${locale})`, async () => {
      const session = await openLauncher(suite, {
        engine: c.engine,
        globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale, theme: 'dark' } },
      });
      await started(session);
      const page = session.page;
      await c.run(page, NAMES[locale]);
      await page.waitForFunction(() => document.querySelector('[role="alert"]'));
      await session.idle();
      const messages = locale === 'en' ? [ENGLISH_LINE] : [c.message];
      if (c.title.es === 'Inicio de sesión de Minecraft') {
        messages.push(
          locale === 'en'
            ? 'Minecraft uses Microsoft and Xbox services to validate your account before checking the Java Edition license.'
            : 'Minecraft utiliza Microsoft y los servicios Xbox para validar tu cuenta antes de comprobar la licencia de Java Edition.',
        );
      }
      assert.deepEqual(await reachableAlerts(page), [{ dialog: c.dialog[locale], title: c.title[locale], messages, inView: true }]);
      // Closing the error box leaves the dialog open; closing the dialog
      // with an error shows the error on the page.
      await page.getByRole('dialog').getByRole('alert').getByRole('button', { name: locale === 'en' ? 'Close' : 'Cerrar' }).click();
      assert.deepEqual(await reachableAlerts(page), []);
      assert.equal(await page.getByRole('dialog').count(), 1);
      await session.close();
    });
  }
}

test('closing the dialog over a failure leaves the failure on the page', async () => {
  const session = await openLauncher(suite, { engine: failures[1].engine });
  await started(session);
  const page = session.page;
  await failures[1].run(page, NAMES.es);
  await page.getByRole('dialog').getByRole('alert').waitFor();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  const alerts = await reachableAlerts(page);
  assert.deepEqual(alerts.map((a) => [a.dialog, a.title]), [[null, 'JAVA_INVALID']]);
  await session.close();
});

const playDisabled = (page) => page.locator('.vmk-play').isDisabled();

test('after a failed engine status the page follows the engine back: a ready status loads it again', async () => {
  const session = await openLauncher(suite, {});
  await started(session);
  const page = session.page;
  assert.equal(await playDisabled(page), false);
  await session.emit('sidecar://status', { state: 'failed', message: 'El motor terminó.' });
  assert.deepEqual((await reachableAlerts(page)).map((a) => a.title), ['ENGINE_DOWN']);
  assert.equal(await playDisabled(page), true);
  const boots = requests(session, 'bootstrap').length;
  await session.emit('sidecar://status', { state: 'ready' });
  await waitForAction(session, 'versions', { count: 2 });
  await session.idle();
  assert.equal(requests(session, 'bootstrap').length, boots + 1);
  assert.deepEqual(await reachableAlerts(page), []);
  assert.equal(await playDisabled(page), false);
  await session.close();
});

test('an answered sessions poll after a failed engine status also brings the page back', async () => {
  const session = await openLauncher(suite, {});
  await started(session);
  const page = session.page;
  await session.emit('sidecar://status', { state: 'failed' });
  assert.equal(await playDisabled(page), true);
  const polls = requests(session, 'sessions').length;
  await waitForAction(session, 'sessions', { count: polls + 1, timeout: 10000 });
  await waitForAction(session, 'bootstrap', { count: 2 });
  await waitForAction(session, 'versions', { count: 2 });
  await session.idle();
  assert.deepEqual(await reachableAlerts(page), []);
  assert.equal(await playDisabled(page), false);
  await session.close();
});

test('while no engine answers the page stays down; a ready status during an action waits for its end', async () => {
  const remove = deferred();
  const session = await openLauncher(suite, { engine: { sessions: rejectWith({ code: 'SIDECAR_NOT_FOUND', message: 'x' }), remove } });
  await started(session);
  const page = session.page;
  await session.emit('sidecar://status', { state: 'failed', message: 'Sin motor.' });
  // Stopped and starting statuses are no sign of an engine that answers.
  await session.emit('sidecar://status', { state: 'stopped', message: 'x' });
  await session.emit('sidecar://status', { state: 'starting' });
  await session.idle();
  assert.equal(requests(session, 'bootstrap').length, 1);
  assert.deepEqual((await reachableAlerts(page)).map((a) => a.title), ['ENGINE_DOWN']);

  await page.getByRole('alert').getByRole('button', { name: 'Reintentar' }).waitFor();
  await page.getByRole('button', { name: 'Versiones', exact: true }).click();
  await page.locator('[data-version="1.20.1"] .vmk-version-actions button').nth(2).click();
  await waitForAction(session, 'remove');
  await session.emit('sidecar://status', { state: 'ready' });
  await session.idle();
  assert.equal(requests(session, 'bootstrap').length, 1, 'loaded again while the action ran');
  remove.resolve(null);
  await waitForAction(session, 'bootstrap', { count: 2 });
  await session.idle();
  assert.equal(requests(session, 'bootstrap').length, 2);
  await session.close();
});

test('during the start\'s restore the controls are busy, and nothing is left over once it ends', async () => {
  const restore = deferred();
  const session = await openLauncher(suite, {
    engine: { bootstrap: { settings: { ...SETTINGS, clientId: CLIENT_ID }, account: null }, restore },
  });
  await waitForAction(session, 'restore');
  await session.idle();
  const page = session.page;
  const controls = () =>
    page.evaluate(() => ({
      nav: [...document.querySelectorAll('.vmk-nav button')].map((b) => b.disabled),
      hero: document.querySelector('.vmk-hero-button').disabled,
      profile: document.querySelector('#profile').disabled,
      play: document.querySelector('.vmk-play').disabled,
    }));
  assert.deepEqual(await controls(), { nav: [true, false, true, true], hero: true, profile: true, play: true });
  assert.equal(await page.locator('.vmk-hero-overlay').getByRole('button', { name: 'Cancelar preparación' }).count(), 1);
  restore.resolve({ ...ACCOUNT });
  await waitForAction(session, 'versions');
  await session.idle();
  assert.deepEqual(await controls(), { nav: [false, false, false, false], hero: false, profile: false, play: false });
  assert.equal(await page.locator('.vmk-hero-overlay').count(), 0);
  assert.deepEqual(await reachableAlerts(page), []);
  await session.close();
});

test('a long unbroken error text wraps inside its box, on the page and in a dialog', async () => {
  const long = { code: 'E'.repeat(120), message: 'y'.repeat(800) };
  const session = await openLauncher(suite, { engine: { remove: rejectWith(long) }, viewport: { width: 800, height: 700 } });
  await started(session);
  const page = session.page;
  const overflow = () =>
    page.evaluate(() =>
      [...document.querySelectorAll('[role="alert"]')]
        .filter((el) => el.getClientRects().length > 0)
        .map((box) => {
          const b = box.getBoundingClientRect();
          const out = [...box.querySelectorAll('.vmk-error-title, .vmk-error-message')].filter((el) => el.getBoundingClientRect().right > b.right + 0.5);
          return { sideways: box.scrollWidth > box.clientWidth, out: out.length };
        }),
    );
  // On the page: an engine that went down with a long message.
  session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
  await session.emit('sidecar://status', { state: 'failed', message: 'x'.repeat(800) });
  await page.getByRole('alert').waitFor();
  assert.deepEqual(await overflow(), [{ sideways: false, out: 0 }], 'on the page');
  // In a dialog, then closed onto the page: a long code too.
  await page.getByRole('button', { name: 'Versiones', exact: true }).click();
  await page.locator('[data-version="1.20.1"] .vmk-version-actions button').nth(2).click();
  await page.waitForFunction(() => document.querySelector('[role="alert"] .vmk-error-title')?.textContent.startsWith('EEE'));
  assert.deepEqual((await overflow()).at(-1), { sideways: false, out: 0 }, 'in the dialog');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  assert.deepEqual(await overflow(), [{ sideways: false, out: 0 }], 'closed onto the page');
  await session.close();
});
