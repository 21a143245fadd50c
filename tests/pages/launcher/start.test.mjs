// The start sequence: subscriptions, bootstrap, installed list, restore of a
// remembered account, catalogue, and what a failure on the way leaves.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { ACCOUNT, LISTEN, SETTINGS, openLauncher, ownActions, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

const alertText = (session) => session.page.evaluate(() => document.querySelector('[role="alert"]')?.textContent ?? null);
const playDisabled = (session) => session.page.locator('.vmk-play').isDisabled();

test('subscribes to the three engine events in order, then bootstraps, lists installed versions and the catalogue', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const listens = session.argsOf(LISTEN);
  assert.deepEqual(
    listens.map((a) => [a.event, a.target]),
    [
      ['sidecar://event', { kind: 'Webview', label: 'vessmark-client' }],
      ['sidecar://stderr', { kind: 'Webview', label: 'vessmark-client' }],
      ['sidecar://status', { kind: 'Webview', label: 'vessmark-client' }],
    ],
  );
  assert.ok(listens.every((a) => Number.isInteger(a.handler)));
  const firstEngineCall = session.calls.findIndex((c) => c.command === 'launcher_engine');
  assert.equal(session.calls.slice(0, firstEngineCall).filter((c) => c.command === LISTEN).length, 3);
  assert.deepEqual(ownActions(session), ['bootstrap', 'installed', 'versions']);
  assert.deepEqual(session.argsOf('launcher_engine')[0], { request: { action: 'bootstrap' } });
  assert.equal(await playDisabled(session), false);
  assert.equal(await alertText(session), null);
  await session.close();
});

test('a bootstrap failure shows its error, keeps Play disabled, and dismissing it reloads the page', async () => {
  let boots = 0;
  const session = await openLauncher(suite, {
    engine: {
      bootstrap: () => {
        boots += 1;
        return boots === 1 ? rejectWith({ code: 'SIDECAR_NOT_FOUND', message: 'No se encontro el motor.', details: { tried: ['/opt/x'] } }) : undefined;
      },
    },
  });
  await waitForAction(session, 'bootstrap');
  await session.page.getByRole('alert').waitFor();
  const text = await alertText(session);
  assert.match(text, /SIDECAR_NOT_FOUND/);
  assert.match(text, /No se encontro el motor\./);
  assert.equal(await playDisabled(session), true);
  assert.deepEqual(ownActions(session), ['bootstrap']);
  // The header's controls are usable again (the start is over) but Play is not.
  assert.equal(await session.page.getByRole('button', { name: 'Versiones' }).isDisabled(), false);
  session.engine.bootstrap = { settings: { ...SETTINGS }, account: { ...ACCOUNT } };
  await session.page.getByRole('alert').getByRole('button', { name: 'Reintentar' }).click();
  await waitForAction(session, 'bootstrap', { count: 2 });
  await started(session);
  assert.equal(await alertText(session), null);
  assert.equal(await playDisabled(session), false);
  await session.close();
});

test('a plain-text rejection is shown with its text as the message', async () => {
  const refusal = 'Command launcher_engine not allowed by ACL';
  const session = await openLauncher(suite, { engine: { bootstrap: rejectWith(refusal) } });
  await session.page.getByRole('alert').waitFor();
  const box = await session.page.evaluate(() => ({
    title: document.querySelector('.vmk-error-title')?.textContent,
    message: document.querySelector('.vmk-error-message')?.textContent,
  }));
  assert.deepEqual(box, { title: 'Error', message: refusal });
  await session.close();
});

test('a failure of the installed list ends the start before the page is ready', async () => {
  const session = await openLauncher(suite, { engine: { installed: rejectWith({ code: 'SIDECAR_TIMEOUT', message: 'El motor no respondio.' }) } });
  await session.page.getByRole('alert').waitFor();
  await session.idle();
  assert.deepEqual(ownActions(session), ['bootstrap', 'installed']);
  assert.equal(await playDisabled(session), true);
  assert.equal(await session.page.getByRole('alert').locator('.vmk-error-head button').textContent(), 'Reintentar');
  await session.close();
});

test('a catalogue failure after the page is ready leaves Play usable and offers Close', async () => {
  const session = await openLauncher(suite, { engine: { versions: rejectWith({ code: 'SIDECAR_DOWN', message: 'El motor no esta en ejecucion.' }) } });
  await session.page.getByRole('alert').waitFor();
  assert.equal(await playDisabled(session), false);
  await session.page.getByRole('alert').getByRole('button', { name: 'Cerrar' }).click();
  assert.equal(await alertText(session), null);
  await session.idle();
  assert.deepEqual(ownActions(session), ['bootstrap', 'installed', 'versions']);
  await session.close();
});

const restoreCases = [
  {
    name: 'an empty client id never restores',
    clientId: '',
    account: null,
    restore: { ...ACCOUNT },
    wantActions: ['bootstrap', 'installed', 'versions'],
    wantAccountLabel: 'Cuenta',
    wantAlert: null,
  },
  {
    name: 'a client id without an account restores; a null reply leaves the account empty without an error',
    clientId: 'a1b2c3d4-0000-4000-8000-123456789abc',
    account: null,
    restore: null,
    wantActions: ['bootstrap', 'installed', 'restore', 'versions'],
    wantAccountLabel: 'Cuenta',
    wantAlert: null,
  },
  {
    name: 'a restored account is shown',
    clientId: 'a1b2c3d4-0000-4000-8000-123456789abc',
    account: null,
    restore: { name: 'Alex', uuid: 'ec561538-f3fd-461d-aff5-086b22154bce', expiresAt: 1 },
    wantActions: ['bootstrap', 'installed', 'restore', 'versions'],
    wantAccountLabel: 'Alex',
    wantAlert: null,
  },
  {
    name: 'an account from the bootstrap needs no restore',
    clientId: 'a1b2c3d4-0000-4000-8000-123456789abc',
    account: { ...ACCOUNT },
    restore: null,
    wantActions: ['bootstrap', 'installed', 'versions'],
    wantAccountLabel: 'Steve',
    wantAlert: null,
  },
  {
    name: 'a failed restore shows its error and the start goes on',
    clientId: 'a1b2c3d4-0000-4000-8000-123456789abc',
    account: null,
    restore: rejectWith({ code: 'XBOX_AUTH_FAILED', message: 'Xbox rechazo la cuenta.' }),
    wantActions: ['bootstrap', 'installed', 'restore', 'versions'],
    wantAccountLabel: 'Cuenta',
    wantAlert: /Inicio de sesión de Minecraft.*Xbox rechazo la cuenta\..*Minecraft utiliza Microsoft y los servicios Xbox/,
  },
];

for (const c of restoreCases) {
  test(`restore at start: ${c.name}`, async () => {
    const session = await openLauncher(suite, {
      engine: {
        bootstrap: { settings: { ...SETTINGS, clientId: c.clientId }, account: c.account },
        restore: c.restore,
      },
    });
    await started(session);
    assert.deepEqual(ownActions(session), c.wantActions);
    const accountButton = session.page.getByRole('button', { name: 'Cuenta', exact: true });
    assert.equal((await accountButton.textContent()).trim(), c.wantAccountLabel);
    const alert = await alertText(session);
    if (c.wantAlert === null) assert.equal(alert, null);
    else assert.match(alert, c.wantAlert);
    await session.close();
  });
}

test('while the start runs every control but Downloads is disabled and no progress overlay covers the hero', async () => {
  const boot = deferred();
  const session = await openLauncher(suite, { engine: { bootstrap: boot } });
  await waitForAction(session, 'bootstrap');
  const page = session.page;
  const enabled = async (name) => !(await page.getByRole('button', { name, exact: true }).isDisabled());
  assert.deepEqual(
    [await enabled('Versiones'), await enabled('Descargas'), await enabled('Configuración'), await enabled('Cuenta'), await enabled('Elige tu versión')],
    [false, true, false, false, false],
  );
  assert.equal(await page.locator('#profile').isDisabled(), true);
  assert.equal(await page.locator('.vmk-hero-overlay').count(), 0);
  boot.resolve({ settings: { ...SETTINGS }, account: null });
  await started(session);
  assert.equal(await enabled('Versiones'), true);
  await session.close();
});
