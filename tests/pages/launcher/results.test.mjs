// What the progress panel and the error box say after an action.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { SETTINGS, chooseOption, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const actionsCount = (session, action) => requests(session, action).length;

const suite = pageSuite();

const ENGLISH = { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'en', theme: 'dark' } };

async function verify(session) {
  const page = session.page;
  await page.getByRole('button', { name: /^(Versiones|Versions)$/ }).click();
  await page.locator('[data-version="1.20.1"]').getByRole('button', { name: /^(Verificar|Verify)$/ }).click();
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  return page.getByRole('dialog').locator('.vmk-progress-success').textContent();
}

const verifyCases = [
  { name: 'no issues', reply: { issues: [] }, globals: {}, want: 'Integridad verificada.' },
  { name: 'three issues', reply: { issues: [{}, {}, {}] }, globals: {}, want: '3 archivos necesitan reparación. Pulsa Instalar / Reparar.' },
  { name: 'no issues in English', reply: { issues: [] }, globals: ENGLISH, want: 'Integrity verified.' },
  { name: 'one issue in English', reply: { issues: ['x'] }, globals: ENGLISH, want: '1 files need repair. Choose Install / Repair.' },
];

for (const c of verifyCases) {
  test(`verify with ${c.name}`, async () => {
    const session = await openLauncher(suite, { engine: { verify: c.reply }, globals: c.globals });
    await started(session);
    assert.equal(await verify(session), c.want);
    await session.close();
  });
}

test('the success line and the last progress stay after the action and clear when the next one starts', async () => {
  const second = deferred();
  let installs = 0;
  const session = await openLauncher(suite, {
    engine: {
      install: () => {
        installs += 1;
        return installs === 1 ? {} : second;
      },
    },
  });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'done', done: 10, total: 10 } });
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  const panel = page.getByRole('dialog', { name: 'Preparación y descargas' }).locator('.vmk-progress');
  const look = () =>
    panel.evaluate((el) => ({
      title: el.querySelector('.vmk-progress-title').textContent,
      success: el.querySelector('.vmk-progress-success')?.textContent ?? null,
      bar: el.querySelectorAll('progress').length,
    }));
  assert.deepEqual(await look(), { title: 'Operación completada', success: 'Instalación completada y verificada.', bar: 0 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install', { count: 2 });
  const panel2 = page.getByRole('dialog', { name: 'Preparación y descargas' }).locator('.vmk-progress');
  await panel2.waitFor();
  assert.deepEqual(
    await panel2.evaluate((el) => ({
      title: el.querySelector('.vmk-progress-title').textContent,
      success: el.querySelector('.vmk-progress-success')?.textContent ?? null,
      bar: el.querySelectorAll('progress').length,
    })),
    { title: 'Preparando', success: null, bar: 1 },
  );
  second.resolve({});
  await session.close();
});

const errorCases = [
  {
    name: 'a launcher error in Spanish',
    globals: {},
    rejection: { code: 'BUSY', message: 'Espera a que termine la operación actual.' },
    want: { title: 'BUSY', messages: ['Espera a que termine la operación actual.'], details: 'Información técnica' },
  },
  {
    name: 'a launcher error in English shows the fixed English line',
    globals: ENGLISH,
    rejection: { code: 'BUSY', message: 'Espera a que termine la operación actual.', details: { held: 'install' } },
    want: { title: 'BUSY', messages: ['The operation could not finish. Technical details are shown below.'], details: 'Technical details' },
  },
  {
    name: 'the Xbox sign-in failure gets its own title and line',
    globals: {},
    rejection: { code: 'XBOX_AUTH_FAILED', message: 'La cuenta no tiene perfil de Xbox.' },
    want: {
      title: 'Inicio de sesión de Minecraft',
      messages: [
        'La cuenta no tiene perfil de Xbox.',
        'Minecraft utiliza Microsoft y los servicios Xbox para validar tu cuenta antes de comprobar la licencia de Java Edition.',
      ],
      details: 'Información técnica',
    },
  },
  {
    name: 'the Xbox sign-in failure in English',
    globals: ENGLISH,
    rejection: { code: 'XBOX_AUTH_FAILED', message: 'La cuenta no tiene perfil de Xbox.' },
    want: {
      title: 'Minecraft sign-in',
      messages: [
        'The operation could not finish. Technical details are shown below.',
        'Minecraft uses Microsoft and Xbox services to validate your account before checking the Java Edition license.',
      ],
      details: 'Technical details',
    },
  },
  {
    name: 'a text rejection',
    globals: {},
    rejection: 'invalid args `request` for command `launcher_engine`: missing field `version_id`',
    want: { title: 'Error', messages: ['invalid args `request` for command `launcher_engine`: missing field `version_id`'], details: 'Información técnica' },
  },
];

for (const c of errorCases) {
  test(`error box: ${c.name}`, async () => {
    const session = await openLauncher(suite, { engine: { remove: rejectWith(c.rejection) }, globals: c.globals });
    await started(session);
    const page = session.page;
    await page.getByRole('button', { name: /^(Versiones|Versions)$/ }).click();
    await page.locator('[data-version="1.20.1"]').getByRole('button', { name: /^(Quitar|Remove)$/ }).click();
    await page.getByRole('alert').waitFor();
    const box = await page.getByRole('alert').evaluate((el) => ({
      title: el.querySelector('.vmk-error-title').textContent,
      messages: [...el.querySelectorAll('.vmk-error-message')].map((p) => p.textContent),
      details: el.querySelector('.vmk-disclosure-toggle').textContent,
      json: el.querySelector('pre').textContent,
    }));
    const { json, ...shown } = box;
    assert.deepEqual(shown, c.want);
    const expectedJson = typeof c.rejection === 'string' ? { message: c.rejection } : c.rejection;
    assert.equal(json, JSON.stringify(expectedJson, null, 2));
    await session.close();
  });
}

// Run in this order on one page: logout comes last but one, so that login
// finds no account.
const cancelCases = [
  { busy: 'install', phase: null, visible: true },
  { busy: 'install', phase: 'launch', visible: false },
  { busy: 'verify', phase: 'assets', visible: true },
  { busy: 'play', phase: 'libraries', visible: true },
  { busy: 'play', phase: 'launch', visible: false },
  { busy: 'configure', phase: null, visible: false },
  { busy: 'versions', phase: null, visible: false },
  { busy: 'remove', phase: null, visible: false },
  { busy: 'diagnostics', phase: null, visible: false },
  { busy: 'logout', phase: null, visible: false },
  { busy: 'login', phase: null, visible: true },
];

const versionButton = (page, id, name) => page.locator(`[data-version="${id}"]`).getByRole('button', { name, exact: true });

const starters = {
  install: (page) => versionButton(page, '1.21.4', 'Instalar').click(),
  verify: (page) => versionButton(page, '1.20.1', 'Verificar').click(),
  remove: (page) => versionButton(page, '1.20.1', 'Quitar').click(),
  versions: (page) => page.getByRole('button', { name: 'Actualizar versiones' }).click(),
  play: (page) => page.locator('.vmk-play').click(),
  configure: (page) => chooseOption(page.locator('#profile'), 'Selecciona una versión'),
  logout: (page) => page.getByRole('button', { name: 'Desconectar cuenta' }).click(),
  login: async (page) => {
    await page.getByRole('textbox', { name: 'Client ID público de tu aplicación Microsoft' }).fill('a1b2c3d4-0000-4000-8000-123456789abc');
    await page.getByRole('button', { name: 'Conectar con Microsoft' }).click();
  },
  diagnostics: async (page) => {
    await page.getByRole('button', { name: 'Diagnóstico del motor' }).click();
    await page.getByRole('button', { name: 'Actualizar registro' }).click();
  },
};

const dialogFor = {
  install: 'Versiones',
  verify: 'Versiones',
  remove: 'Versiones',
  versions: 'Versiones',
  logout: 'Cuenta',
  login: 'Cuenta',
  diagnostics: 'Descargas',
};

test('the cancel button shows only while a cancellable step is being prepared', async () => {
  let pending = null;
  const hold = () => {
    pending = deferred();
    return pending;
  };
  // The connect flow's configure (with a client id) answers at once.
  const engine = { configure: (request) => (request.settings.clientId ? request.settings : hold()) };
  for (const action of ['install', 'verify', 'play', 'remove', 'diagnostics', 'logout', 'login']) engine[action] = hold;
  // The start's catalogue request answers at once; the refresh is held.
  let catalogues = 0;
  engine.versions = () => (++catalogues === 1 ? { versions: [{ id: '1.21.4' }, { id: '1.20.1' }] } : hold());
  const session = await openLauncher(suite, { engine });
  await started(session);
  const page = session.page;
  for (const c of cancelCases) {
    const label = `${c.busy} with phase ${c.phase}`;
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    if (dialogFor[c.busy]) await page.getByRole('button', { name: dialogFor[c.busy], exact: true }).click();
    const count = actionsCount(session, c.busy);
    await starters[c.busy](page);
    await waitForAction(session, c.busy, { count: count + 1 });
    if (c.phase) await session.emit('sidecar://event', { event: 'progress', data: { phase: c.phase, done: 1, total: 2 } });
    const overlay = page.locator('.vmk-hero-overlay');
    await overlay.waitFor();
    const shown = await overlay.getByRole('button', { name: 'Cancelar preparación' }).count();
    assert.equal(shown === 1, c.visible, label);
    const replies = { play: { pid: 1 }, configure: { ...SETTINGS, selectedVersion: '' } };
    pending.resolve(replies[c.busy] ?? null);
    await page.waitForFunction(() => !document.querySelector('.vmk-hero-overlay'));
    await session.idle();
    if (await page.locator('[role="dialog"]').count()) await page.keyboard.press('Escape');
  }
  await session.close();
});

test('progress titles without a progress event: idle, busy and playing', async () => {
  const play = deferred();
  const session = await openLauncher(suite, { engine: { play } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Descargas' }).click();
  const title = page.getByRole('dialog').locator('.vmk-progress-title');
  assert.equal(await title.textContent(), 'Sin descargas activas');
  assert.equal(await page.getByRole('dialog').locator('progress').count(), 0);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  await page.locator('.vmk-play').click();
  await waitForAction(session, 'play');
  assert.equal(await page.locator('.vmk-hero-overlay .vmk-progress-title').textContent(), 'Preparando Minecraft');
  assert.equal(await page.locator('.vmk-hero-overlay progress').evaluate((b) => b.matches(':indeterminate')), true);
  play.resolve({});
  await session.close();
});
