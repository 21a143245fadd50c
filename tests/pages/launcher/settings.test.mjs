// The Settings dialog: the form's limits, the Java choice and saving.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite, rejectWith } from '../harness.mjs';
import { SETTINGS, chooseOption, dialogsGone, optionsOf, shownOption, openLauncher, requests, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

const JAVAS = [
  { path: '/usr/lib/jvm/java-21/bin/java', majorVersion: 21, vendor: 'Eclipse Adoptium' },
  { path: '/usr/lib/jvm/java-17/bin/java', majorVersion: 17, vendor: 'Microsoft' },
];

async function openSettings(session) {
  await session.page.getByRole('button', { name: 'Configuración', exact: true }).click();
  const dialog = session.page.getByRole('dialog', { name: 'Configuración' });
  await dialog.waitFor();
  return dialog;
}

const field = (dialog, name) => dialog.locator(`[name="${name}"]`);

const limits = [
  { name: 'the defaults pass', values: {}, sent: true },
  { name: 'a minimum off the 256 steps from 512', values: { minMemoryMb: '600' }, sent: false },
  { name: 'a minimum below 512', values: { minMemoryMb: '256', maxMemoryMb: '4096' }, sent: false },
  { name: 'a maximum off the steps from the minimum', values: { minMemoryMb: '1024', maxMemoryMb: '4000' }, sent: false },
  { name: 'a maximum above 65536', values: { maxMemoryMb: '65792' }, sent: false },
  { name: 'a maximum below the minimum', values: { minMemoryMb: '2048', maxMemoryMb: '1792' }, sent: false },
  { name: 'a maximum of exactly 65536', values: { maxMemoryMb: '65536' }, sent: true },
  { name: 'a width of 639', values: { width: '639' }, sent: false },
  { name: 'a width of 7681', values: { width: '7681' }, sent: false },
  { name: 'a fractional width', values: { width: '1280.5' }, sent: false },
  { name: 'a height of 4321', values: { height: '4321' }, sent: false },
  { name: 'a height of 479', values: { height: '479' }, sent: false },
  { name: 'the smallest window', values: { width: '640', height: '480' }, sent: true },
  { name: 'an emptied width becomes 0 and is refused', values: { width: '' }, sent: false },
];

test('the form sends only settings within its limits', async () => {
  const session = await openLauncher(suite, { engine: { configure: (request) => request.settings } });
  await started(session);
  const dialog = await openSettings(session);
  for (const c of limits) {
    for (const [name, value] of Object.entries({ minMemoryMb: '1024', maxMemoryMb: '4096', width: '1280', height: '720' })) {
      await field(dialog, name).fill(value);
    }
    for (const [name, value] of Object.entries(c.values)) await field(dialog, name).fill(value);
    const before = requests(session, 'configure').length;
    await dialog.getByRole('button', { name: 'Guardar configuración' }).click();
    await session.idle();
    assert.equal(requests(session, 'configure').length - before, c.sent ? 1 : 0, c.name);
  }
  // The dialog stays open after saving.
  assert.equal(await session.page.getByRole('dialog', { name: 'Configuración' }).count(), 1);
  await session.close();
});

test('saving sends the edited settings whole and takes the reply as the new settings', async () => {
  const saved = { ...SETTINGS, minMemoryMb: 2048, maxMemoryMb: 8192, width: 1920, height: 1080, fullscreen: true, gameDir: '/srv/games/vessmark-minecraft' };
  const session = await openLauncher(suite, { engine: { configure: saved } });
  await started(session);
  const dialog = await openSettings(session);
  await field(dialog, 'minMemoryMb').fill('2048');
  await field(dialog, 'maxMemoryMb').fill('8192');
  await field(dialog, 'width').fill('1920');
  await field(dialog, 'height').fill('1080');
  await field(dialog, 'fullscreen').check();
  await field(dialog, 'gameDir').fill('/srv/games/vessmark-minecraft');
  await dialog.getByRole('button', { name: 'Guardar configuración' }).click();
  await waitForAction(session, 'installed', { count: 2 });
  await session.idle();
  assert.deepEqual(requests(session, 'configure'), [{ action: 'configure', settings: saved }]);
  // Closing and opening again starts from the saved settings.
  await session.page.keyboard.press('Escape');
  await dialogsGone(session.page);
  const again = await openSettings(session);
  assert.equal(await field(again, 'gameDir').inputValue(), '/srv/games/vessmark-minecraft');
  assert.equal(await field(again, 'fullscreen').isChecked(), true);
  await session.close();
});

test('reopening after edits that were not saved starts from the saved settings', async () => {
  const session = await openLauncher(suite);
  await started(session);
  let dialog = await openSettings(session);
  await field(dialog, 'width').fill('2560');
  await session.page.keyboard.press('Escape');
  await dialogsGone(session.page);
  dialog = await openSettings(session);
  assert.equal(await field(dialog, 'width').inputValue(), '1280');
  assert.deepEqual(requests(session, 'java').length, 2);
  await session.close();
});

// The page is built for Linux here: the Java path it suggests is one of this
// platform, as the desktop judges the path by its rules.
test('the custom Java path suggests a path of the platform, with no Windows name', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const dialog = await openSettings(session);
  const path = dialog.getByRole('textbox', { name: 'Ruta Java personalizada (opcional)' });
  assert.equal(await path.getAttribute('placeholder'), '/usr/lib/jvm/…/bin/java');
  const windowsNames = await dialog.evaluate((el) =>
    [...el.querySelectorAll('*')].flatMap((node) => [node.textContent, node.getAttribute('placeholder') ?? ''])
      .filter((text) => /[A-Z]:\\|\.exe\b/.test(text)),
  );
  assert.deepEqual(windowsNames, []);
  await session.close();
});

test('the Java choice lists the detected runtimes, keeps an unknown path and clears to automatic', async () => {
  const session = await openLauncher(suite, {
    engine: {
      bootstrap: { settings: { ...SETTINGS, javaPath: '/opt/custom/bin/java' }, account: null },
      java: JAVAS,
      configure: (request) => request.settings,
    },
  });
  await started(session);
  const dialog = await openSettings(session);
  await waitForAction(session, 'java');
  await session.idle();
  const select = field(dialog, 'javaSelect');
  const options = await optionsOf(select);
  assert.deepEqual(options, [
    ['', 'Automático · runtime oficial compatible'],
    ['/usr/lib/jvm/java-21/bin/java', 'Java 21 · Eclipse Adoptium · /usr/lib/jvm/java-21/bin/java'],
    ['/usr/lib/jvm/java-17/bin/java', 'Java 17 · Microsoft · /usr/lib/jvm/java-17/bin/java'],
    ['/opt/custom/bin/java', '/opt/custom/bin/java'],
  ]);
  assert.equal(await shownOption(select), '/opt/custom/bin/java');
  const save = async () => {
    const before = requests(session, 'configure').length;
    await dialog.getByRole('button', { name: 'Guardar configuración' }).click();
    await waitForAction(session, 'configure', { count: before + 1 });
    await session.idle();
    return requests(session, 'configure').at(-1).settings.javaPath;
  };
  await chooseOption(select, 'Automático · runtime oficial compatible');
  assert.equal(await save(), null);
  await chooseOption(select, 'Java 17 · Microsoft · /usr/lib/jvm/java-17/bin/java');
  assert.equal(await field(dialog, 'javaPath').inputValue(), '/usr/lib/jvm/java-17/bin/java');
  assert.equal(await save(), '/usr/lib/jvm/java-17/bin/java');
  await field(dialog, 'javaPath').fill('/opt/other/java');
  assert.equal(await save(), '/opt/other/java');
  await field(dialog, 'javaPath').fill('');
  assert.equal(await save(), null);
  await session.close();
});

test('a failed Java detection is ignored and a failed save is shown', async () => {
  const session = await openLauncher(suite, {
    engine: {
      java: rejectWith({ code: 'BUSY', message: 'Espera a que termine la operación actual.' }),
      configure: rejectWith({ code: 'SETTINGS_INVALID', message: 'La carpeta debe terminar en vessmark-minecraft.' }),
    },
  });
  await started(session);
  const dialog = await openSettings(session);
  await waitForAction(session, 'java');
  await session.idle();
  assert.equal(await session.page.locator('[role="alert"]').count(), 0);
  await dialog.getByRole('button', { name: 'Guardar configuración' }).click();
  await session.page.getByRole('alert').waitFor();
  assert.equal(await session.page.locator('.vmk-error-title').textContent(), 'SETTINGS_INVALID');
  await session.close();
});
