// The Versions dialog: the list, its search and the actions of each row.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { SETTINGS, openLauncher, ownActions, requests, startGame, started, waitForAction, launches } from './launcher_page.mjs';

const suite = pageSuite();

async function openVersions(session) {
  await session.page.getByRole('button', { name: 'Versiones' }).click();
  const dialog = session.page.getByRole('dialog', { name: 'Versiones de Minecraft' });
  await dialog.waitFor();
  return dialog;
}

const rowsOf = (dialog) =>
  dialog.locator('.vmk-version-row').evaluateAll((rows) =>
    rows.map((row) => ({
      id: row.querySelector('strong').textContent,
      subtitle: row.querySelector('.vmk-version-name span').textContent,
      buttons: [...row.querySelectorAll('button')].map((b) => b.textContent || b.getAttribute('aria-label')),
    })),
  );

test('installed versions come first with their actions, then the catalogue; the search filters by substring', async () => {
  const session = await openLauncher(suite, {
    engine: {
      bootstrap: { settings: { ...SETTINGS, selectedVersion: '' }, account: null },
      installed: ['1.20.1'],
      versions: { versions: [{ id: '1.21.4' }, { id: '1.20.1' }] },
    },
  });
  await started(session);
  const dialog = await openVersions(session);
  assert.deepEqual(await rowsOf(dialog), [
    { id: '1.20.1', subtitle: 'Archivos descargados', buttons: ['Usar', 'Verificar', 'Quitar', 'Reparar'] },
    { id: '1.21.4', subtitle: 'Vanilla · Mojang', buttons: ['Instalar'] },
  ]);
  const search = dialog.getByRole('searchbox', { name: 'Buscar versión' });
  assert.equal(await search.getAttribute('placeholder'), '1.21…');
  const cases = [
    ['1.21', ['1.21.4']],
    ['x', []],
    ['1.2', ['1.20.1', '1.21.4']],
    ['.1', ['1.20.1']],
    ['', ['1.20.1', '1.21.4']],
  ];
  for (const [text, want] of cases) {
    await search.fill(text);
    assert.deepEqual((await rowsOf(dialog)).map((r) => r.id), want, `search ${JSON.stringify(text)}`);
  }
  await session.close();
});

test('the selected version shows a check in place of Use; Use selects another installed version', async () => {
  const session = await openLauncher(suite, {
    engine: { installed: ['1.20.1', '1.19.4'], configure: (request) => request.settings },
  });
  await started(session);
  const dialog = await openVersions(session);
  const first = (id) => dialog.locator(`[data-version="${id}"] button`).first();
  assert.equal(await first('1.20.1').textContent(), '');
  assert.equal(await first('1.20.1').locator('svg').count(), 1);
  assert.equal(await dialog.locator('[data-version="1.19.4"] button').first().textContent(), 'Usar');
  await dialog.locator('[data-version="1.19.4"]').getByRole('button', { name: 'Usar' }).click();
  await waitForAction(session, 'configure');
  await session.idle();
  assert.equal(requests(session, 'configure')[0].settings.selectedVersion, '1.19.4');
  assert.equal(await session.page.getByRole('dialog', { name: 'Versiones de Minecraft' }).count(), 1);
  assert.equal(await dialog.locator('[data-version="1.19.4"] button').first().textContent(), '');
  await session.close();
});

const rowActions = [
  {
    name: 'Instalar opens Downloads and installs',
    row: '1.21.4',
    button: 'Instalar',
    want: { action: 'install', version_id: '1.21.4' },
    dialog: 'Preparación y descargas',
    refreshes: true,
  },
  {
    name: 'Verificar opens Downloads and verifies',
    row: '1.20.1',
    button: 'Verificar',
    want: { action: 'verify', version_id: '1.20.1' },
    dialog: 'Preparación y descargas',
    refreshes: true,
  },
  {
    name: 'Reparar installs again and keeps the dialog',
    row: '1.20.1',
    button: 'Reparar',
    want: { action: 'install', version_id: '1.20.1' },
    dialog: 'Versiones de Minecraft',
    refreshes: true,
  },
  {
    name: 'Quitar removes and keeps the dialog',
    row: '1.20.1',
    button: 'Quitar',
    want: { action: 'remove', version_id: '1.20.1' },
    dialog: 'Versiones de Minecraft',
    refreshes: true,
  },
];

for (const c of rowActions) {
  test(`row action: ${c.name}`, async () => {
    const session = await openLauncher(suite, { engine: { install: {}, verify: { issues: [] }, remove: {} } });
    await started(session);
    const dialog = await openVersions(session);
    await dialog.locator(`[data-version="${c.row}"]`).getByRole('button', { name: c.button, exact: true }).click();
    await waitForAction(session, c.want.action);
    await waitForAction(session, 'installed', { count: 2 });
    await session.idle();
    assert.deepEqual(requests(session, c.want.action), [c.want]);
    await session.page.getByRole('dialog', { name: c.dialog }).waitFor();
    assert.deepEqual(ownActions(session).slice(3), [c.want.action, 'installed']);
    await session.close();
  });
}

test('the refresh button reloads the catalogue through an action; a game running locks the rows', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const dialog = await openVersions(session);
  session.engine.versions = { versions: [{ id: '1.21.5' }] };
  await dialog.getByRole('button', { name: 'Actualizar versiones' }).click();
  await waitForAction(session, 'versions', { count: 2 });
  await session.idle();
  assert.deepEqual((await rowsOf(dialog)).map((r) => r.id), ['1.20.1', '1.21.5']);
  await session.close();
});

test('with a game running the row buttons are disabled but the refresh stays usable', async () => {
  const session = await openLauncher(suite, { engine: { play: launches({ pid: 3, ready: true }) } });
  await started(session);
  await startGame(session);
  const dialog = await openVersions(session);
  const states = await dialog.locator('.vmk-version-row button').evaluateAll((bs) => bs.map((b) => b.disabled));
  assert.ok(states.length > 0 && states.every(Boolean));
  assert.equal(await dialog.getByRole('button', { name: 'Actualizar versiones' }).isDisabled(), false);
  await session.close();
});
