// The look in both themes and languages (screenshots for a person to check),
// the narrow layout and the reduced-motion setting.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, pageSuite } from '../harness.mjs';
import { openLauncher, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

const looks = [
  { locale: 'es', theme: 'dark' },
  { locale: 'es', theme: 'light' },
  { locale: 'en', theme: 'dark' },
  { locale: 'en', theme: 'light' },
];

for (const look of looks) {
  test(`screenshots: ${look.theme}, ${look.locale}`, async () => {
    const dir = await artifactsDir('launcher');
    const session = await openLauncher(suite, {
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: look },
      engine: { java: [{ path: '/usr/lib/jvm/java-21/bin/java', majorVersion: 21, vendor: 'Eclipse Adoptium' }] },
    });
    await started(session);
    const page = session.page;
    const shot = (name) => page.screenshot({ path: path.join(dir, `${look.theme}-${look.locale}-${name}.png`) });
    await shot('main');
    const names = look.locale === 'en' ? ['Versions', 'Settings', 'Account', 'Downloads'] : ['Versiones', 'Configuración', 'Cuenta', 'Descargas'];
    for (const name of names) {
      await page.getByRole('button', { name, exact: true }).click();
      await page.getByRole('dialog').waitFor();
      await page.waitForTimeout(300);
      await shot(`dialog-${name.toLowerCase()}`);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    }
    await session.emit('sidecar://status', { state: 'failed', message: 'El motor termino.' });
    await shot('error');
    await session.close();
  });
}

test('progress overlay screenshot', async () => {
  const dir = await artifactsDir('launcher');
  const session = await openLauncher(suite, { engine: { install: () => new Promise(() => {}) } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 12, total: 40, bytesDone: 3670016 } });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  await page.screenshot({ path: path.join(dir, 'dark-es-progress.png') });
  await session.close();
});

test('at 850 px the header shows icons only and the brand mark is hidden; wider it shows both', async () => {
  for (const [width, wantLabels, wantMark] of [
    [850, false, false],
    [851, true, true],
  ]) {
    const session = await openLauncher(suite, { viewport: { width, height: 700 } });
    await started(session);
    const page = session.page;
    const got = await page.evaluate(() => ({
      labels: [...document.querySelectorAll('.vmk-nav-label')].map((el) => el.getBoundingClientRect().width > 1),
      mark: getComputedStyle(document.querySelector('.vmk-brand-mark')).display !== 'none',
      header: document.querySelector('.vmk-header').getBoundingClientRect().height,
    }));
    assert.deepEqual(got.labels, [wantLabels, wantLabels, wantLabels, wantLabels], `labels at ${width}`);
    assert.equal(got.mark, wantMark, `brand mark at ${width}`);
    assert.equal(got.header, width <= 850 ? 78 : 94);
    // The buttons keep their accessible names when the labels are hidden.
    for (const name of ['Versiones', 'Descargas', 'Configuración', 'Cuenta']) {
      assert.equal(await page.getByRole('button', { name, exact: true }).count(), 1, `${name} at ${width}`);
    }
    if (width === 850) await page.screenshot({ path: path.join(await artifactsDir('launcher'), 'dark-es-850.png') });
    await session.close();
  }
});

test('with reduced motion nothing animates', async () => {
  const session = await openLauncher(suite, { engine: { play: () => new Promise(() => {}) } });
  await started(session);
  const page = session.page;
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.locator('.vmk-play').click();
  await page.locator('.vmk-hero-overlay progress').waitFor();
  const styles = await page.evaluate(() => {
    const bar = document.querySelector('.vmk-hero-overlay progress');
    const button = document.querySelector('.vmk-play');
    return { barAnimation: getComputedStyle(bar).animationName, buttonTransition: getComputedStyle(button).transitionDuration };
  });
  assert.deepEqual(styles, { barAnimation: 'none', buttonTransition: '0s' });
  await session.close();
});
