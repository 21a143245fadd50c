// The controls the page draws itself: its selects (a combobox with a
// listbox of its own), the checkbox and the number fields, and the Settings
// form's own messages in place of the engine's validity bubble.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, pageSuite } from '../harness.mjs';
import { SETTINGS, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

const JAVAS = [
  { path: '/usr/lib/jvm/java-21/bin/java', majorVersion: 21, vendor: 'Eclipse Adoptium' },
  { path: '/usr/lib/jvm/java-17/bin/java', majorVersion: 17, vendor: 'Microsoft' },
];

async function openSettings(page, name = 'Configuración') {
  await page.getByRole('button', { name, exact: true }).click();
  const dialog = page.getByRole('dialog', { name });
  await dialog.waitFor();
  return dialog;
}

// What a screen reader is told about a select: its state and, while open,
// the active option and the one that is chosen.
function comboState(combobox) {
  return combobox.evaluate((el) => {
    const list = document.getElementById(el.getAttribute('aria-controls'));
    const active = el.getAttribute('aria-activedescendant');
    return {
      focused: document.activeElement === el,
      expanded: el.getAttribute('aria-expanded'),
      listShown: list.getClientRects().length > 0,
      active: active ? document.getElementById(active)?.textContent : null,
      selected: [...list.querySelectorAll('[role="option"][aria-selected="true"]')].map((o) => o.textContent),
      shown: el.textContent,
    };
  });
}

test('no control of the page is the engine\'s own: no native select, and the checkbox and number fields are drawn by the page', async () => {
  const session = await openLauncher(suite, { engine: { java: JAVAS } });
  await started(session);
  const page = session.page;
  assert.equal(await page.locator('select').count(), 0);
  await openSettings(page);
  await waitForAction(session, 'java');
  const looks = await page.evaluate(() =>
    [...document.querySelectorAll('[role="dialog"] input, [role="dialog"] select')].map((el) => [el.name, el.tagName, getComputedStyle(el).appearance]),
  );
  assert.deepEqual(looks, [
    ['minMemoryMb', 'INPUT', 'none'],
    ['maxMemoryMb', 'INPUT', 'none'],
    ['javaPath', 'INPUT', 'none'],
    ['width', 'INPUT', 'none'],
    ['height', 'INPUT', 'none'],
    ['fullscreen', 'INPUT', 'none'],
    ['gameDir', 'INPUT', 'none'],
  ]);
  // The page's checkbox still says and toggles its state.
  const box = page.getByRole('checkbox', { name: 'Pantalla completa' });
  assert.equal(await box.isChecked(), false);
  await box.press('Space');
  assert.equal(await box.isChecked(), true);
  await session.close();
});

test('the dock\'s select works from the keyboard as a listbox, and the chosen version is saved', async () => {
  const session = await openLauncher(suite, {
    engine: { installed: ['1.20.1', '1.21.4', '1.19.4'], configure: (request) => request.settings },
  });
  await started(session);
  const page = session.page;
  const combo = page.getByRole('combobox', { name: 'Instalación / perfil' });
  await combo.focus();
  assert.deepEqual(await comboState(combo), {
    focused: true, expanded: 'false', listShown: false, active: null, selected: ['Vanilla · 1.20.1'], shown: 'Vanilla · 1.20.1',
  });
  // Down opens the list on the chosen option; Down and End move; Escape
  // closes it without a change.
  await page.keyboard.press('ArrowDown');
  assert.deepEqual(await comboState(combo), {
    focused: true, expanded: 'true', listShown: true, active: 'Vanilla · 1.20.1', selected: ['Vanilla · 1.20.1'], shown: 'Vanilla · 1.20.1',
  });
  await page.keyboard.press('ArrowDown');
  assert.equal((await comboState(combo)).active, 'Vanilla · 1.21.4');
  await page.keyboard.press('End');
  assert.equal((await comboState(combo)).active, 'Vanilla · 1.19.4');
  await page.keyboard.press('Home');
  assert.equal((await comboState(combo)).active, 'Selecciona una versión');
  await page.keyboard.press('Escape');
  await session.idle();
  assert.deepEqual(await comboState(combo), {
    focused: true, expanded: 'false', listShown: false, active: null, selected: ['Vanilla · 1.20.1'], shown: 'Vanilla · 1.20.1',
  });
  assert.equal(requests(session, 'configure').length, 0);
  assert.equal(requests(session, 'exit_fullscreen').length, 0, 'Escape on the open list also left fullscreen');

  // Enter chooses the active option.
  await page.keyboard.press('Enter');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await waitForAction(session, 'configure');
  await session.idle();
  assert.deepEqual(requests(session, 'configure').map((r) => r.settings.selectedVersion), ['1.21.4']);
  assert.deepEqual(await comboState(combo), {
    focused: true, expanded: 'false', listShown: false, active: null, selected: ['Vanilla · 1.21.4'], shown: 'Vanilla · 1.21.4',
  });
  // A click opens it; a click on an option chooses it; a click outside
  // closes it without a change.
  await combo.click();
  await page.getByRole('option', { name: 'Vanilla · 1.19.4' }).click();
  await waitForAction(session, 'configure', { count: 2 });
  assert.equal(requests(session, 'configure')[1].settings.selectedVersion, '1.19.4');
  await combo.click();
  assert.equal((await comboState(combo)).expanded, 'true');
  await page.locator('.vmk-status').click();
  assert.equal((await comboState(combo)).expanded, 'false');
  await session.idle();
  assert.equal(requests(session, 'configure').length, 2);
  await session.close();
});

test('Escape on the open Java list closes the list, not the Settings dialog', async () => {
  const session = await openLauncher(suite, { engine: { java: JAVAS, configure: (request) => request.settings } });
  await started(session);
  const page = session.page;
  const dialog = await openSettings(page);
  await waitForAction(session, 'java');
  await session.idle();
  const combo = dialog.getByRole('combobox', { name: 'Java' });
  await combo.focus();
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal((await comboState(combo)).active, 'Java 21 · Eclipse Adoptium · /usr/lib/jvm/java-21/bin/java');
  await page.keyboard.press('Escape');
  assert.equal((await comboState(combo)).expanded, 'false');
  assert.equal(await page.getByRole('dialog').count(), 1);
  // Space opens, Up moves, Space chooses; the path field follows.
  await page.keyboard.press(' ');
  await page.keyboard.press('End');
  await page.keyboard.press(' ');
  assert.equal(await dialog.locator('[name="javaPath"]').inputValue(), '/usr/lib/jvm/java-17/bin/java');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  await session.close();
});

test('the opened list is drawn in the page\'s colours in both themes', async () => {
  const dir = await artifactsDir('launcher');
  for (const [theme, panel, text] of [
    ['dark', 'rgb(26, 23, 33)', 'rgb(248, 247, 251)'],
    ['light', 'rgb(255, 255, 255)', 'rgb(27, 22, 37)'],
  ]) {
    const session = await openLauncher(suite, {
      engine: { installed: ['1.20.1', '1.21.4'] },
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'es', theme } },
    });
    await started(session);
    const page = session.page;
    await page.getByRole('combobox', { name: 'Instalación / perfil' }).click();
    const list = page.getByRole('listbox');
    await list.waitFor();
    const look = await list.evaluate((el) => {
      const s = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return { background: s.backgroundColor, colour: s.color, inView: r.top >= 0 && r.bottom <= innerHeight };
    });
    // Each option is visible: not covered by the Play button or the status line.
    const covered = await page.evaluate(() =>
      [...document.querySelectorAll('[role="option"]')].filter((o) => {
        const r = o.getBoundingClientRect();
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return !o.contains(hit);
      }).length,
    );
    assert.deepEqual({ ...look, covered }, { background: panel, colour: text, inView: true, covered: 0 }, theme);
    await page.screenshot({ path: path.join(dir, `${theme}-es-select-open.png`) });
    await session.close();
  }
});

// The Settings form refuses a value with the page's own message beside the
// field, in the page's language, and puts the focus there.
// The message is the field's description only: its name stays the label, so
// that a screen reader says the message once.
const refusals = [
  { locale: 'es', field: 'minMemoryMb', label: 'RAM mínima (MB)', value: '600', message: 'Usa 512 más un múltiplo de 256.' },
  { locale: 'en', field: 'minMemoryMb', label: 'Minimum RAM (MB)', value: '600', message: 'Use 512 plus a multiple of 256.' },
  { locale: 'es', field: 'maxMemoryMb', label: 'RAM máxima (MB)', value: '65792', message: 'El máximo es 65536.' },
  { locale: 'en', field: 'width', label: 'Width', value: '639', message: 'The minimum is 640.' },
  { locale: 'es', field: 'width', label: 'Ancho', value: '1280.5', message: 'Usa un número entero.' },
  { locale: 'en', field: 'height', label: 'Height', value: '', message: 'The minimum is 480.' },
];

test('a refused setting gets the page\'s own message in the page\'s language', async () => {
  for (const c of refusals) {
    const session = await openLauncher(suite, {
      engine: { configure: (request) => request.settings },
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: c.locale, theme: 'dark' } },
    });
    await started(session);
    const page = session.page;
    const dialog = await openSettings(page, c.locale === 'en' ? 'Settings' : 'Configuración');
    const input = dialog.locator(`[name="${c.field}"]`);
    await input.fill(c.value);
    await dialog.locator('button[type="submit"]').click();
    await session.idle();
    const got = await input.evaluate((el) => ({
      focused: document.activeElement === el,
      invalid: el.getAttribute('aria-invalid'),
      description: (el.getAttribute('aria-describedby') ?? '')
        .split(' ')
        .map((id) => document.getElementById(id)?.textContent)
        .join(' '),
    }));
    assert.deepEqual(got, { focused: true, invalid: 'true', description: c.message }, `${c.field} ${c.value} (${c.locale})`);
    const named = dialog.getByRole('spinbutton', { name: c.label, exact: true });
    assert.equal(await named.count(), 1, `${c.field}: its name is not "${c.label}" alone`);
    assert.equal(await named.getAttribute('name'), c.field);
    assert.equal(requests(session, 'configure').length, 0);
    // Mended, the message goes and the form is sent.
    await input.fill(String(SETTINGS[c.field]));
    assert.equal(await input.getAttribute('aria-invalid'), null);
    await dialog.locator('button[type="submit"]').click();
    await waitForAction(session, 'configure');
    await session.close();
  }
});
