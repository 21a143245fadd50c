// The modal dialog: focus on opening, the focus trap, Escape and backdrop
// close, the inert page behind it, and focus given back.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { dialogsGone, openLauncher, started } from './launcher_page.mjs';

const suite = pageSuite();

const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    return {
      inDialog: Boolean(el.closest('[role="dialog"]')),
      label: el.getAttribute('aria-label') || el.getAttribute('name') || el.textContent.trim(),
    };
  });

const openers = [
  { button: 'Versiones', dialog: 'Versiones de Minecraft', first: 'Cerrar', last: 'Instalar' },
  { button: 'Descargas', dialog: 'Preparación y descargas', first: 'Cerrar', last: 'Diagnóstico del motor' },
  { button: 'Configuración', dialog: 'Configuración', first: 'Cerrar', last: 'Guardar configuración' },
  { button: 'Cuenta', dialog: 'Cuenta de Minecraft', first: 'Cerrar', last: 'Desconectar cuenta' },
];

for (const c of openers) {
  test(`${c.dialog}: focus moves in, Tab and Shift+Tab stay inside, Escape closes and gives focus back`, async () => {
    const session = await openLauncher(suite);
    await started(session);
    const page = session.page;
    const opener = page.getByRole('button', { name: c.button, exact: true });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: c.dialog });
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.closest('[role="dialog"]'));
    assert.deepEqual(await focused(page), { inDialog: true, label: c.first });

    const seen = [];
    for (let i = 0; i < 14; i += 1) {
      await page.keyboard.press('Tab');
      const f = await focused(page);
      assert.equal(f?.inDialog, true, `Tab ${i + 1} left the dialog`);
      seen.push(f.label);
    }
    // Shift+Tab from the first control wraps to the last.
    await page.evaluate(() => {
      const items = [...document.querySelector('[role="dialog"]').querySelectorAll('button:not([disabled]), input, select, summary, [tabindex]:not([tabindex="-1"])')];
      items[0].focus();
    });
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focused(page), { inDialog: true, label: c.last });
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Shift+Tab');
      assert.equal((await focused(page))?.inDialog, true);
    }

    await page.keyboard.press('Escape');
    await dialogsGone(page);
    const back = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') || document.activeElement?.textContent.trim());
    assert.equal(back, c.button);
    assert.deepEqual(session.argsOf('launcher_engine').filter((a) => a.request.action === 'exit_fullscreen'), []);
    await session.close();
  });
}

test('while a dialog is open the page behind is inert and does not scroll; closing restores both', async () => {
  const session = await openLauncher(suite, { initScripts: [`document.addEventListener('DOMContentLoaded', () => { document.body.style.overflow = 'clip'; });`] });
  await started(session);
  const page = session.page;
  const look = () =>
    page.evaluate(() => ({
      rootInert: document.getElementById('root').inert,
      overflow: document.body.style.overflow,
      layersInert: [...document.querySelectorAll('[data-modal-layer]')].some((el) => el.inert),
    }));
  assert.deepEqual(await look(), { rootInert: false, overflow: 'clip', layersInert: false });
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.getByRole('dialog').waitFor();
  assert.deepEqual(await look(), { rootInert: true, overflow: 'hidden', layersInert: false });
  // A click on the page behind lands on the backdrop, which closes the dialog.
  await page.mouse.click(20, 400);
  await dialogsGone(page);
  assert.deepEqual(await look(), { rootInert: false, overflow: 'clip', layersInert: false });
  await session.close();
});

test('an element that was inert before the dialog stays inert after it', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  await page.evaluate(() => {
    const aside = document.createElement('aside');
    aside.id = 'already-inert';
    aside.inert = true;
    document.body.appendChild(aside);
  });
  await page.getByRole('button', { name: 'Descargas' }).click();
  await page.getByRole('dialog').waitFor();
  await page.getByRole('dialog').getByRole('button', { name: 'Cerrar' }).click();
  await dialogsGone(page);
  assert.deepEqual(
    await page.evaluate(() => [document.getElementById('already-inert').inert, document.getElementById('root').inert]),
    [true, false],
  );
  await session.close();
});

test('the dialog is labelled by its title and described by its description, above the page', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Cuenta', exact: true }).click();
  const info = await page.getByRole('dialog').evaluate((el) => ({
    modal: el.getAttribute('aria-modal'),
    title: document.getElementById(el.getAttribute('aria-labelledby')).textContent,
    description: document.getElementById(el.getAttribute('aria-describedby')).textContent,
    z: getComputedStyle(el.closest('[data-modal-layer]')).zIndex,
    closeLabel: el.querySelector('.vmk-dialog-close').getAttribute('aria-label'),
  }));
  assert.deepEqual(info, {
    modal: 'true',
    title: 'Cuenta de Minecraft',
    description: 'Independiente de tu sesión de The Vessmark.',
    z: '100',
    closeLabel: 'Cerrar',
  });
  await page.keyboard.press('Escape');
  await dialogsGone(page);
  await session.dispatch('launcher:appearance', { locale: 'en', theme: 'dark' });
  await page.getByRole('button', { name: 'Account', exact: true }).click();
  assert.equal(await page.getByRole('dialog').locator('.vmk-dialog-close').getAttribute('aria-label'), 'Close');
  await session.close();
});
