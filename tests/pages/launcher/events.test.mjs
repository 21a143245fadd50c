// The engine's events: error lines, game exit, engine status and progress.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { openLauncher, startGame, started, waitForAction, launches } from './launcher_page.mjs';

const suite = pageSuite();

async function openDownloadsLog(page) {
  await page.getByRole('button', { name: 'Descargas' }).click();
  const dialog = page.getByRole('dialog', { name: 'Preparación y descargas' });
  await dialog.waitFor();
  await dialog.getByRole('button', { name: 'Diagnóstico del motor' }).click();
  return dialog;
}

const logLines = (page) => page.locator('.vmk-log').evaluate((el) => (el.textContent === '' ? [] : el.textContent.split('\n')));

test('error lines are kept to the newest 150; diagnostics replaces them and later lines are appended', async () => {
  const session = await openLauncher(suite, {
    engine: { diagnostics: { status: { state: 'ready' }, logs: ['diag 1', 'diag 2'], credentialStore: { Ok: 'ok' } } },
  });
  await started(session);
  const page = session.page;
  for (let i = 1; i <= 151; i += 1) await session.emit('sidecar://stderr', { line: `line ${i}` });
  const dialog = await openDownloadsLog(page);
  const lines = await logLines(page);
  assert.equal(lines.length, 150);
  assert.equal(lines[0], 'line 2');
  assert.equal(lines[149], 'line 151');
  await dialog.getByRole('button', { name: 'Actualizar registro' }).click();
  await waitForAction(session, 'diagnostics');
  await session.idle();
  assert.deepEqual(await logLines(page), ['diag 1', 'diag 2']);
  await session.emit('sidecar://stderr', { line: '' });
  await session.emit('sidecar://stderr', { line: '[protocolo] linea ilegible: {' });
  assert.deepEqual(await logLines(page), ['diag 1', 'diag 2', '', '[protocolo] linea ilegible: {']);
  await session.close();
});

test('engine texts are shown as text, never as markup', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  const hostile = '<img src=x id=injected onerror="window.__owned=1">';
  await session.emit('sidecar://stderr', { line: hostile });
  await session.emit('sidecar://event', { event: 'game.exit', data: { code: 1, crashed: true, error: hostile } });
  await openDownloadsLog(page);
  assert.deepEqual(await logLines(page), [hostile]);
  assert.equal(await page.locator('#injected').count(), 0);
  assert.equal(await page.evaluate(() => window.__owned ?? null), null);
  await session.close();
});

const exitCases = [
  { name: 'a clean exit only clears the game', data: { code: 0, crashed: false }, alert: null, play: 'Jugar' },
  {
    name: 'a crash without an error text names Minecraft',
    data: { code: 1, crashed: true },
    alert: { title: 'GAME_EXIT', message: 'Minecraft · exit 1' },
    play: 'Reintentar',
  },
  {
    name: 'a crash with an error text names it',
    data: { code: 137, crashed: true, error: 'Java se quedo sin memoria' },
    alert: { title: 'GAME_EXIT', message: 'Java se quedo sin memoria · exit 137' },
    play: 'Reintentar',
  },
];

for (const c of exitCases) {
  test(`game exit: ${c.name}`, async () => {
    const session = await openLauncher(suite, { engine: { play: launches({ pid: 99, ready: true }) } });
    await started(session);
    const page = session.page;
    await startGame(session);
    assert.equal((await page.locator('.vmk-status-text').textContent()).trim(), 'PID 99 · Minecraft listo');
    session.engine.sessions = [];
    await session.emit('sidecar://event', { event: 'game.exit', data: c.data });
    const alert = await page.evaluate(() => {
      const box = document.querySelector('[role="alert"]');
      return box
        ? { title: box.querySelector('.vmk-error-title').textContent, message: box.querySelector('.vmk-error-message').textContent }
        : null;
    });
    assert.deepEqual(alert, c.alert);
    assert.equal((await page.locator('.vmk-play').textContent()).trim(), c.play);
    assert.equal(await page.locator('.vmk-play').isDisabled(), false);
    assert.equal((await page.locator('.vmk-status-text').textContent()).trim(), 'Vanilla · Perfil local independiente');
    await session.close();
  });
}

const statusCases = [
  { name: 'failed without a message', payload: { state: 'failed', tried: ['/a'] }, message: 'Engine stopped' },
  { name: 'failed with a message', payload: { state: 'failed', message: 'El motor termino (codigo 3).', tried: [] }, message: 'El motor termino (codigo 3).' },
];

for (const c of statusCases) {
  test(`engine status ${c.name}: ENGINE_DOWN, the game is cleared and Play stays off until the engine is back`, async () => {
    const session = await openLauncher(suite, { engine: { play: launches({ pid: 1, ready: true }) } });
    await started(session);
    const page = session.page;
    await startGame(session);
    // The engine that went down answers no sessions poll, which keeps
    // running and may ask between the event and the checks below (an
    // answer would bring the page back).
    session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
    await session.emit('sidecar://status', c.payload);
    const box = page.getByRole('alert');
    assert.equal(await box.locator('.vmk-error-title').textContent(), 'ENGINE_DOWN');
    assert.equal(await box.locator('.vmk-error-message').textContent(), c.message);
    assert.equal((await page.locator('.vmk-play').textContent()).trim(), 'Jugar');
    assert.equal(await page.locator('.vmk-play').isDisabled(), true);
    assert.equal(await box.locator('.vmk-error-head button').textContent(), 'Reintentar');
    // A later start does not make the page usable again (an engine that is
    // ready again does: failures.test.mjs).
    await session.emit('sidecar://status', { state: 'starting', executable: '/x', game_dir: '/g' });
    assert.equal(await page.locator('.vmk-play').isDisabled(), true);
    await session.close();
  });
}

const ignored = [
  {
    name: 'game.started, unknown events and game.ready without a game',
    channel: 'sidecar://event',
    payloads: [
      { event: 'game.started', data: { pid: 5 } },
      { event: 'game.ready', data: {} },
      { event: 'something.else', data: {} },
    ],
  },
  {
    name: 'starting, ready and stopped statuses',
    channel: 'sidecar://status',
    payloads: [
      { state: 'starting', executable: '/x', game_dir: '/g' },
      { state: 'ready', pid: 2, executable: '/x', game_dir: '/g', node: 'v20' },
      { state: 'stopped', message: 'Detenido.' },
    ],
  },
];

for (const c of ignored) {
  test(`${c.name} change nothing`, async () => {
    const session = await openLauncher(suite);
    await started(session);
    const before = await session.page.locator('#root').innerHTML();
    for (const payload of c.payloads) await session.emit(c.channel, payload);
    assert.equal(await session.page.locator('#root').innerHTML(), before);
    await session.close();
  });
}

const progressCases = [
  {
    name: 'a counted phase with bytes',
    data: { phase: 'libraries', done: 12, total: 40, bytesDone: 3670016 },
    want: { title: 'Verificando bibliotecas', bar: { max: '40', value: 12, indeterminate: false }, counts: '12 / 40 archivos de esta etapa · 3.5 MB' },
  },
  {
    name: 'no total and no bytes',
    data: { phase: 'assets', done: 3, total: 0, bytesDone: 0 },
    want: { title: 'Verificando recursos', bar: { max: null, value: null, indeterminate: true }, counts: '3 / … archivos de esta etapa' },
  },
  {
    name: 'a missing total, done above nothing',
    data: { phase: 'client-jar', done: 5 },
    want: { title: 'Descargando Minecraft', bar: { max: null, value: null, indeterminate: true }, counts: '5 / … archivos de esta etapa' },
  },
  {
    name: 'done beyond the total is capped on the bar',
    data: { phase: 'natives', done: 9, total: 4 },
    want: { title: 'Preparando dependencias nativas', bar: { max: '4', value: 4, indeterminate: false }, counts: '9 / 4 archivos de esta etapa' },
  },
  {
    name: 'a phase without a title shows its raw name',
    data: { phase: 'mods-sync', done: 1, total: 2 },
    want: { title: 'mods-sync', bar: { max: '2', value: 1, indeterminate: false }, counts: '1 / 2 archivos de esta etapa' },
  },
];

for (const c of progressCases) {
  test(`progress: ${c.name}`, async () => {
    const install = deferred();
    const session = await openLauncher(suite, { engine: { install } });
    await started(session);
    const page = session.page;
    await page.getByRole('button', { name: 'Versiones' }).click();
    await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
    await waitForAction(session, 'install');
    await session.emit('sidecar://event', { event: 'progress', data: c.data });
    const panel = page.locator('.vmk-hero-overlay .vmk-progress');
    const got = await panel.evaluate((el) => {
      const bar = el.querySelector('progress');
      return {
        title: el.querySelector('.vmk-progress-title').textContent,
        bar: bar && { max: bar.getAttribute('max'), value: bar.hasAttribute('value') ? bar.value : null, indeterminate: bar.matches(':indeterminate') },
        counts: el.querySelector('.vmk-progress-counts')?.textContent ?? null,
      };
    });
    assert.deepEqual(got, c.want);
    install.resolve({});
    await session.close();
  });
}

test('a progress event outside an action still replaces the progress; Spanish and English titles', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'java', done: 1, total: 1 } });
  await page.getByRole('button', { name: 'Descargas' }).click();
  const panel = page.getByRole('dialog').locator('.vmk-progress');
  assert.equal(await panel.locator('.vmk-progress-title').textContent(), 'Preparando Java');
  assert.equal(await panel.locator('progress').count(), 0);
  await session.dispatch('launcher:appearance', { locale: 'en', theme: 'dark' });
  assert.equal(await panel.locator('.vmk-progress-title').textContent(), 'Preparing Java');
  assert.equal(await panel.locator('.vmk-progress-counts').textContent(), '1 / 1 files in this stage');
  await session.close();
});
