// The dock: when Play may be pressed, what it says, and the status line.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { ACCOUNT, SETTINGS, chooseOption, dialogsGone, optionsOf, shownOption, openLauncher, requests, startGame, started, waitForAction, launches } from './launcher_page.mjs';

const suite = pageSuite();

const dock = async (page) => ({
  enabled: !(await page.locator('.vmk-play').isDisabled()),
  label: (await page.locator('.vmk-play').textContent()).trim(),
  status: (await page.locator('.vmk-status-text').textContent()).trim(),
});

const enablement = [
  {
    name: 'everything in place',
    engine: {},
    want: { enabled: true, label: 'Jugar', status: 'Vanilla · Perfil local independiente' },
  },
  {
    name: 'no account linked',
    engine: { bootstrap: { settings: { ...SETTINGS }, account: null } },
    want: { enabled: false, label: 'Jugar', status: 'Conecta una cuenta con Minecraft Java para jugar.' },
  },
  {
    name: 'no version selected',
    engine: { bootstrap: { settings: { ...SETTINGS, selectedVersion: '' }, account: { ...ACCOUNT } } },
    want: { enabled: false, label: 'Jugar', status: 'Instala y selecciona una versión.' },
  },
  // A selected version whose files are not there is no profile to play: the
  // status line asks for one, as the dock and Play do.
  {
    name: 'the selected version is not installed',
    engine: { bootstrap: { settings: { ...SETTINGS, selectedVersion: '1.19.4' }, account: { ...ACCOUNT } } },
    want: { enabled: false, label: 'Jugar', status: 'Instala y selecciona una versión.' },
  },
  {
    name: 'nothing installed',
    engine: { installed: [] },
    want: { enabled: false, label: 'Jugar', status: 'Instala y selecciona una versión.' },
  },
];

for (const c of enablement) {
  test(`Play: ${c.name}`, async () => {
    const session = await openLauncher(suite, { engine: c.engine });
    await started(session);
    assert.deepEqual(await dock(session.page), c.want);
    await session.close();
  });
}

test('removing the selected version leaves the dock, Play and the status line asking for a version', async () => {
  let installed = ['1.20.1', '1.21.4'];
  const session = await openLauncher(suite, {
    engine: {
      installed: () => installed,
      remove: (request) => {
        installed = installed.filter((id) => id !== request.version_id);
        return null;
      },
    },
  });
  await started(session);
  const page = session.page;
  assert.deepEqual(await dock(page), { enabled: true, label: 'Jugar', status: 'Vanilla · Perfil local independiente' });
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.20.1"]').getByRole('button', { name: 'Quitar', exact: true }).click();
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  await page.keyboard.press('Escape');
  await dialogsGone(page);
  assert.equal(await shownOption(page.getByRole('combobox', { name: 'Instalación / perfil' })), 'Selecciona una versión');
  assert.deepEqual(await dock(page), { enabled: false, label: 'Jugar', status: 'Instala y selecciona una versión.' });
  await session.close();
});

test('Play sends the selected version, then asks for the sessions', async () => {
  const session = await openLauncher(suite, { engine: { play: launches({ pid: 31337, ready: false }) } });
  await started(session);
  await startGame(session);
  assert.deepEqual(requests(session, 'play'), [{ action: 'play', version_id: '1.20.1' }]);
  assert.deepEqual(await dock(session.page), { enabled: false, label: 'Iniciando', status: 'PID 31337 · Proceso iniciado; esperando al juego' });
  await session.close();
});

test('a failed play offers a retry; the next action clears it', async () => {
  const session = await openLauncher(suite, {
    engine: { play: rejectWith({ code: 'AUTH_REQUIRED', message: 'Vincula una cuenta Microsoft con Minecraft Java para jugar.' }) },
  });
  await started(session);
  const page = session.page;
  await page.locator('.vmk-play').click();
  await page.getByRole('alert').waitFor();
  assert.equal((await dock(page)).label, 'Reintentar');
  assert.equal((await dock(page)).enabled, true);
  assert.equal(await page.locator('.vmk-error-title').textContent(), 'AUTH_REQUIRED');
  session.engine.play = { pid: 5 };
  session.engine.sessions = [];
  await page.locator('.vmk-play').click();
  await waitForAction(session, 'sessions');
  await session.idle();
  assert.equal((await dock(page)).label, 'Jugar');
  assert.equal(await page.locator('[role="alert"]').count(), 0);
  await session.close();
});

test('a play whose follow-up sessions request fails counts as a failed play', async () => {
  const session = await openLauncher(suite, {
    engine: { play: { pid: 5 }, sessions: rejectWith({ code: 'SIDECAR_TIMEOUT', message: 'Sin respuesta.' }) },
  });
  await started(session);
  const page = session.page;
  await page.locator('.vmk-play').click();
  await page.getByRole('alert').waitFor();
  assert.equal(await page.locator('.vmk-error-title').textContent(), 'SIDECAR_TIMEOUT');
  assert.equal((await dock(page)).label, 'Reintentar');
  await session.close();
});

const busyLabels = [
  { name: 'install', start: (page) => page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click(), label: 'Descargando' },
  { name: 'verify', start: (page) => page.locator('[data-version="1.20.1"]').getByRole('button', { name: 'Verificar' }).click(), label: 'Verificando' },
];

for (const c of busyLabels) {
  test(`while busy with ${c.name} the dock is locked and Play says ${c.label}`, async () => {
    const pending = deferred();
    const session = await openLauncher(suite, { engine: { [c.name]: pending } });
    await started(session);
    const page = session.page;
    await page.getByRole('button', { name: 'Versiones' }).click();
    await c.start(page);
    await waitForAction(session, c.name);
    assert.deepEqual(await dock(page), { enabled: false, label: c.label, status: 'Vanilla · Perfil local independiente' });
    assert.equal(await page.locator('#profile').isDisabled(), true);
    await page.keyboard.press('Escape');
    await dialogsGone(page);
    const header = {};
    for (const name of ['Versiones', 'Descargas', 'Configuración', 'Cuenta']) {
      header[name] = !(await page.getByRole('button', { name, exact: true }).isDisabled());
    }
    assert.deepEqual(header, { Versiones: false, Descargas: true, Configuración: false, Cuenta: false });
    pending.resolve({ issues: [] });
    await session.close();
  });
}

test('while playing, Play says Preparando until the launch phase, then Iniciando', async () => {
  const play = deferred();
  const session = await openLauncher(suite, { engine: { play } });
  await started(session);
  const page = session.page;
  await page.locator('.vmk-play').click();
  await waitForAction(session, 'play');
  assert.equal((await dock(page)).label, 'Preparando');
  assert.equal(await page.locator('.vmk-hero-overlay .vmk-progress-title').textContent(), 'Preparando Minecraft');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'assets', done: 1, total: 9 } });
  assert.equal((await dock(page)).label, 'Preparando');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'launch', done: 0, total: 0 } });
  assert.equal((await dock(page)).label, 'Iniciando');
  play.resolve({ pid: 1 });
  await session.close();
});

test('choosing a version in the dock saves it through configure', async () => {
  const session = await openLauncher(suite, {
    engine: {
      installed: ['1.20.1', '1.21.4'],
      configure: (request) => request.settings,
    },
  });
  await started(session);
  const page = session.page;
  const options = await optionsOf(page.locator('#profile'));
  assert.deepEqual(options, [
    ['', 'Selecciona una versión'],
    ['1.20.1', 'Vanilla · 1.20.1'],
    ['1.21.4', 'Vanilla · 1.21.4'],
  ]);
  await chooseOption(page.locator('#profile'), 'Vanilla · 1.21.4');
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  assert.deepEqual(requests(session, 'configure'), [{ action: 'configure', settings: { ...SETTINGS, selectedVersion: '1.21.4' } }]);
  assert.equal(await shownOption(page.locator('#profile')), 'Vanilla · 1.21.4');
  await chooseOption(page.locator('#profile'), 'Selecciona una versión');
  await waitForAction(session, 'configure', { count: 2 });
  assert.equal(requests(session, 'configure')[1].settings.selectedVersion, '');
  await session.close();
});
