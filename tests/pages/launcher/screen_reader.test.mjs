// What a keyboard and a screen reader get: the collapsed sections as real
// disclosure buttons, a named progress bar, and the focus kept on a control
// when the one that had it goes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { openLauncher, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

function disclosure(page, name) {
  return page.getByRole('button', { name, exact: true }).evaluate((el) => {
    const content = document.getElementById(el.getAttribute('aria-controls'));
    return { expanded: el.getAttribute('aria-expanded'), contentShown: Boolean(content) && content.getClientRects().length > 0 };
  });
}

test('"Información técnica" and "Diagnóstico del motor" are disclosure buttons that say whether they are open', async () => {
  const session = await openLauncher(suite, { engine: { remove: rejectWith({ code: 'REMOVE_FAILED', message: 'x' }) } });
  await started(session);
  const page = session.page;
  session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
  await session.emit('sidecar://status', { state: 'failed', message: 'El motor terminó.' });
  assert.deepEqual(await disclosure(page, 'Información técnica'), { expanded: 'false', contentShown: false });
  await page.getByRole('button', { name: 'Información técnica' }).focus();
  await page.keyboard.press('Enter');
  assert.deepEqual(await disclosure(page, 'Información técnica'), { expanded: 'true', contentShown: true });
  assert.match(await page.getByRole('alert').locator('pre').textContent(), /"code": "ENGINE_DOWN"/);
  await page.keyboard.press(' ');
  assert.deepEqual(await disclosure(page, 'Información técnica'), { expanded: 'false', contentShown: false });

  await page.getByRole('button', { name: 'Descargas', exact: true }).click();
  await page.getByRole('dialog').waitFor();
  assert.deepEqual(await disclosure(page, 'Diagnóstico del motor'), { expanded: 'false', contentShown: false });
  await page.getByRole('button', { name: 'Diagnóstico del motor' }).click();
  assert.deepEqual(await disclosure(page, 'Diagnóstico del motor'), { expanded: 'true', contentShown: true });
  assert.equal(await page.getByRole('button', { name: 'Actualizar registro' }).isVisible(), true);
  await session.close();
});

test('the progress bar is named after the step it shows, in both places', async () => {
  const session = await openLauncher(suite, { engine: { install: () => new Promise(() => {}) } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Versiones', exact: true }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 12, total: 40 } });
  // The Downloads dialog's bar and the hero's (behind the dialog, inert).
  assert.equal(await page.getByRole('dialog').getByRole('progressbar', { name: 'Verificando bibliotecas' }).count(), 1);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  assert.equal(await page.locator('.vmk-hero-overlay').getByRole('progressbar', { name: 'Verificando bibliotecas' }).count(), 1);
  await session.close();
});

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'the document';
    if (el.tagName === 'INPUT') return el.name;
    if (el.tagName === 'BUTTON') return el.getAttribute('aria-label') || el.textContent.trim();
    return el.className.split(' ').find((c) => c.startsWith('vmk-'));
  });

test('after a logout the focus goes to the Client ID field, not to the document', async () => {
  const logout = deferred();
  const session = await openLauncher(suite, { engine: { logout } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Cuenta', exact: true }).click();
  const disconnect = page.getByRole('button', { name: 'Desconectar cuenta' });
  await disconnect.focus();
  await page.keyboard.press('Enter');
  await waitForAction(session, 'logout');
  logout.resolve(null);
  await session.idle();
  await page.getByRole('textbox', { name: 'Client ID público de tu aplicación Microsoft' }).waitFor();
  assert.equal(await focused(page), 'clientId');
  await session.close();
});

test('when the cancel button goes, the focus stays in the Downloads dialog or on the progress panel', async () => {
  // In the Downloads dialog: the install ends.
  {
    const install = deferred();
    const session = await openLauncher(suite, { engine: { install } });
    await started(session);
    const page = session.page;
    await page.getByRole('button', { name: 'Versiones', exact: true }).click();
    await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
    await waitForAction(session, 'install');
    await page.getByRole('dialog').getByRole('button', { name: 'Cancelar preparación' }).focus();
    install.resolve(null);
    await waitForAction(session, 'installed', { count: 2 });
    await session.idle();
    assert.equal(await page.getByRole('button', { name: 'Cancelar preparación' }).count(), 0);
    assert.equal(await focused(page), 'Diagnóstico del motor');
    await session.close();
  }
  // Over the hero: the game's launch step begins.
  {
    const session = await openLauncher(suite, { engine: { play: () => new Promise(() => {}) } });
    await started(session);
    const page = session.page;
    await page.locator('.vmk-play').click();
    await waitForAction(session, 'play');
    await page.getByRole('button', { name: 'Cancelar preparación' }).focus();
    await session.emit('sidecar://event', { event: 'progress', data: { phase: 'launch', done: 0 } });
    await session.idle();
    assert.equal(await page.getByRole('button', { name: 'Cancelar preparación' }).count(), 0);
    assert.equal(await focused(page), 'vmk-progress');
    await session.close();
  }
});

test('a control disabled while its own action runs gets the focus back afterwards', async () => {
  const diagnostics = deferred();
  const session = await openLauncher(suite, { engine: { diagnostics } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Descargas', exact: true }).click();
  await page.getByRole('button', { name: 'Diagnóstico del motor' }).click();
  const refresh = page.getByRole('button', { name: 'Actualizar registro' });
  await refresh.focus();
  await page.keyboard.press('Enter');
  await waitForAction(session, 'diagnostics');
  diagnostics.resolve({ logs: ['linea'] });
  await session.idle();
  assert.equal(await refresh.isDisabled(), false);
  assert.equal(await focused(page), 'Actualizar registro');
  await session.close();
});
