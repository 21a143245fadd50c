// One action at a time, the cancel request beside a running action, and the
// sessions poll, which stays quiet while the start or an action runs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { SETTINGS, actions, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

// Opens the page on a paused fake clock, so that the 4 s poll runs only when
// the test moves time on.
// The jump to the paused time may fire one due poll, so tests count the
// requests made after it.
async function openPaused(options) {
  const session = await openLauncher(suite, { ...options, clock: true });
  const now = await session.page.evaluate(() => Date.now());
  await session.page.clock.pauseAt(now + 5000);
  return session;
}

const advance = async (session, ms) => {
  await session.page.clock.runFor(ms);
  await session.idle();
};

test('a second click while an action runs is dropped, not queued', async () => {
  const play = deferred();
  const session = await openLauncher(suite, { engine: { play } });
  await started(session);
  const button = session.page.locator('.vmk-play');
  await button.click();
  await waitForAction(session, 'play');
  assert.equal(await button.isDisabled(), true);
  assert.equal((await button.textContent()).trim(), 'Preparando');
  await button.click({ force: true });
  await session.page.locator('#profile').click({ force: true }).catch(() => undefined);
  await session.idle();
  const afterPlay = () => actions(session).slice(actions(session).indexOf('play'));
  assert.deepEqual(afterPlay(), ['play']);
  assert.equal(requests(session, 'play').length, 1);
  play.resolve({ pid: 4242 });
  await waitForAction(session, 'sessions', { count: requests(session, 'sessions').length + 1 });
  await session.idle();
  assert.deepEqual(afterPlay().slice(0, 2), ['play', 'sessions']);
  assert.equal(requests(session, 'play').length, 1);
  await session.close();
});

test('cancel goes out at once during an install, and a failed cancel shows its error without ending the install', async () => {
  const install = deferred();
  const session = await openLauncher(suite, {
    engine: { install, cancel: rejectWith({ code: 'SIDECAR_DOWN', message: 'El motor no esta en ejecucion.' }) },
  });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  assert.deepEqual(requests(session, 'install'), [{ action: 'install', version_id: '1.21.4' }]);
  const dialog = page.getByRole('dialog', { name: 'Preparación y descargas' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Cancelar preparación' }).click();
  await waitForAction(session, 'cancel');
  assert.deepEqual(requests(session, 'cancel'), [{ action: 'cancel' }]);
  await page.getByRole('alert').waitFor();
  assert.match(await page.getByRole('alert').textContent(), /SIDECAR_DOWN/);
  // The install still runs: its overlay is up and Play names it.
  assert.equal((await page.locator('.vmk-play').textContent()).trim(), 'Descargando');
  install.resolve({ ok: true });
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  assert.equal(await page.locator('.vmk-progress-success').first().textContent(), 'Instalación completada y verificada.');
  await session.close();
});

test('the poll asks for sessions every 4 s, never while the start sequence runs', async () => {
  const boot = deferred();
  const session = await openPaused({ engine: { bootstrap: boot } });
  await waitForAction(session, 'bootstrap');
  await advance(session, 12000);
  assert.equal(requests(session, 'sessions').length, 0);
  boot.resolve({ settings: { ...SETTINGS }, account: null });
  await waitForAction(session, 'versions');
  await session.idle();
  const before = requests(session, 'sessions').length;
  await advance(session, 4000);
  assert.equal(requests(session, 'sessions').length, before + 1);
  await advance(session, 4000);
  assert.equal(requests(session, 'sessions').length, before + 2);
  await session.close();
});

test('the poll skips its turns while an action runs and resumes after it', async () => {
  const install = deferred();
  const session = await openPaused({ engine: { install } });
  await waitForAction(session, 'versions');
  await session.idle();
  await session.page.getByRole('button', { name: 'Versiones' }).click();
  await session.page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  const before = requests(session, 'sessions').length;
  await advance(session, 12000);
  assert.equal(requests(session, 'sessions').length, before);
  install.resolve({});
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  await advance(session, 4000);
  assert.equal(requests(session, 'sessions').length, before + 1);
  await session.close();
});

test('the poll follows the running game and ignores its own failures', async () => {
  const session = await openPaused();
  await waitForAction(session, 'versions');
  await session.idle();
  const page = session.page;
  const look = async () => ({
    status: (await page.locator('.vmk-status-text').textContent()).trim(),
    play: (await page.locator('.vmk-play').textContent()).trim(),
    playDisabled: await page.locator('.vmk-play').isDisabled(),
    selectDisabled: await page.locator('#profile').isDisabled(),
  });
  session.engine.sessions = [{ pid: 4242, ready: false }, { pid: 7, ready: true }];
  await advance(session, 4000);
  assert.deepEqual(await look(), {
    status: 'PID 4242 · Proceso iniciado; esperando al juego',
    play: 'Iniciando',
    playDisabled: true,
    selectDisabled: true,
  });
  await session.emit('sidecar://event', { event: 'game.ready', data: {} });
  assert.deepEqual(await look(), { status: 'PID 4242 · Minecraft listo', play: 'Jugando', playDisabled: true, selectDisabled: true });
  session.engine.sessions = rejectWith({ code: 'BUSY', message: 'Espera a que termine la operación actual.' });
  await advance(session, 4000);
  assert.equal((await look()).play, 'Jugando');
  assert.equal(await page.locator('[role="alert"]').count(), 0);
  session.engine.sessions = [];
  await advance(session, 4000);
  assert.deepEqual(await look(), { status: 'Vanilla · Perfil local independiente', play: 'Jugar', playDisabled: false, selectDisabled: false });
  await session.close();
});
