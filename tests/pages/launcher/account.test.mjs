// The account dialog: connecting a Microsoft account and disconnecting it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { ACCOUNT, SETTINGS, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();
const CLIENT_ID = 'a1b2c3d4-0000-4000-8000-123456789abc';

async function openAccount(session) {
  await session.page.getByRole('button', { name: 'Cuenta', exact: true }).click();
  const dialog = session.page.getByRole('dialog', { name: 'Cuenta de Minecraft' });
  await dialog.waitFor();
  return dialog;
}

test('connecting saves the client id, switches to Downloads and signs in', async () => {
  const login = deferred();
  const session = await openLauncher(suite, {
    engine: { bootstrap: { settings: { ...SETTINGS }, account: null }, configure: (request) => request.settings, login },
  });
  await started(session);
  const page = session.page;
  const dialog = await openAccount(session);
  const connect = dialog.getByRole('button', { name: 'Conectar con Microsoft' });
  assert.equal(await connect.isDisabled(), true);
  const input = dialog.getByRole('textbox', { name: 'Client ID público de tu aplicación Microsoft' });
  assert.equal(await input.getAttribute('placeholder'), '00000000-0000-0000-0000-000000000000');
  await input.fill(`  ${CLIENT_ID} `);
  assert.equal(await input.inputValue(), CLIENT_ID);
  await input.fill('   ');
  assert.equal(await connect.isDisabled(), true);
  await input.fill(CLIENT_ID);
  await connect.click();
  await waitForAction(session, 'login');
  assert.deepEqual(requests(session, 'configure'), [{ action: 'configure', settings: { ...SETTINGS, clientId: CLIENT_ID } }]);
  await page.getByRole('dialog', { name: 'Preparación y descargas' }).waitFor();
  assert.equal(await page.locator('.vmk-hero-overlay').getByRole('button', { name: 'Cancelar preparación' }).count(), 1);
  login.resolve({ name: 'Alex', uuid: 'ec561538-f3fd-461d-aff5-086b22154bce', expiresAt: 2 });
  await session.idle();
  const accountButton = page.getByRole('button', { name: 'Cuenta', exact: true });
  assert.equal((await accountButton.textContent()).trim(), 'Alex');
  assert.equal(await accountButton.locator('.vmk-linked').count(), 1);
  await session.close();
});

test('a refused configure stops the connect flow before the sign-in', async () => {
  const session = await openLauncher(suite, {
    engine: {
      bootstrap: { settings: { ...SETTINGS }, account: null },
      configure: rejectWith({ code: 'SETTINGS_INVALID', message: 'Client ID no valido.' }),
    },
  });
  await started(session);
  const dialog = await openAccount(session);
  await dialog.getByRole('textbox').fill('zz');
  await dialog.getByRole('button', { name: 'Conectar con Microsoft' }).click();
  await session.page.getByRole('alert').waitFor();
  await session.idle();
  assert.equal(requests(session, 'login').length, 0);
  assert.equal(await session.page.getByRole('dialog', { name: 'Cuenta de Minecraft' }).count(), 1);
  await session.close();
});

// A Settings edit that was refused and left behind is no part of the sign-in:
// the account dialog starts from the saved settings.
test('connecting after an abandoned, refused Settings edit saves only the client id and signs in', async () => {
  const saved = { ...SETTINGS };
  const session = await openLauncher(suite, {
    engine: {
      bootstrap: { settings: saved, account: null },
      configure: (request) =>
        request.settings.javaPath === null ? request.settings : rejectWith({ code: 'JAVA_INVALID', message: 'Selecciona un ejecutable Java local existente.' }),
      login: { name: 'Alex', uuid: 'ec561538-f3fd-461d-aff5-086b22154bce' },
    },
  });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Configuración', exact: true }).click();
  const settings = page.getByRole('dialog', { name: 'Configuración' });
  await settings.locator('[name="javaPath"]').fill('/nowhere/bin/java');
  await settings.getByRole('button', { name: 'Guardar configuración' }).click();
  await waitForAction(session, 'configure');
  await settings.getByRole('alert').waitFor();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));

  const dialog = await openAccount(session);
  await dialog.getByRole('textbox', { name: 'Client ID público de tu aplicación Microsoft' }).fill(CLIENT_ID);
  await dialog.getByRole('button', { name: 'Conectar con Microsoft' }).click();
  await waitForAction(session, 'login');
  await session.idle();
  assert.deepEqual(requests(session, 'configure').map((r) => r.settings.javaPath), ['/nowhere/bin/java', null]);
  assert.deepEqual(requests(session, 'configure')[1].settings, { ...saved, clientId: CLIENT_ID });
  assert.equal((await page.getByRole('button', { name: 'Cuenta', exact: true }).textContent()).trim(), 'Alex');
  await session.close();
});

test('the registration help names its addresses as plain text', async () => {
  const session = await openLauncher(suite, { engine: { bootstrap: { settings: { ...SETTINGS }, account: null } } });
  await started(session);
  const dialog = await openAccount(session);
  const help = dialog.locator('.vmk-help');
  assert.equal(
    await help.textContent(),
    'Registra una aplicación pública de escritorio, redirect http://localhost:53682/callback y solicita aprobación en https://aka.ms/mce-reviewappid. No uses un client_secret. Guía: docs/VESSMARK-CLIENT.md.',
  );
  assert.equal(await dialog.locator('a').count(), 0);
  await session.close();
});

test('a linked account shows its name and id and can be disconnected', async () => {
  const session = await openLauncher(suite, { engine: { logout: null } });
  await started(session);
  const dialog = await openAccount(session);
  assert.equal(await dialog.locator('.vmk-account-name').textContent(), ACCOUNT.name);
  assert.equal(await dialog.locator('.vmk-account-uuid').textContent(), ACCOUNT.uuid);
  await dialog.getByRole('button', { name: 'Desconectar cuenta' }).click();
  await waitForAction(session, 'logout');
  await session.idle();
  assert.equal(await dialog.getByRole('button', { name: 'Conectar con Microsoft' }).count(), 1);
  assert.equal((await session.page.getByRole('button', { name: 'Cuenta', exact: true }).textContent()).trim(), 'Cuenta');
  assert.equal(await session.page.locator('.vmk-play').isDisabled(), true);
  await session.close();
});
