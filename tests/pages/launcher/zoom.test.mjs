// A 200 % page zoom of the smallest window and of the usual one: the view
// holds half as many CSS pixels each way, and every part of the page and of
// its dialogs must still be reachable (scrolled to, not cut, not covered).
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, pageSuite, rejectWith } from '../harness.mjs';
import { seriousViolations } from '../axe.mjs';
import { openLauncher, started, waitForAction } from './launcher_page.mjs';

const suite = pageSuite();

// The launcher view's sizes in window pixels, at a zoom of 2.
const VIEWS = [
  { name: 'smallest window', width: 568, height: 516 },
  { name: '1280 × 850', width: 1048, height: 766 },
];
const zoomed = (v) => ({ width: v.width / 2, height: v.height / 2 });

const MAIN_PARTS = ['.vmk-brand', '.vmk-nav button', '.vmk-eyebrow', '.vmk-heading', '.vmk-hero-paragraph', '.vmk-hero-button',
  '#profile', '.vmk-play', '.vmk-status-text'];

// The parts of `selectors` (within `root`) that cannot be reached: after
// scrolling each into view it lies outside the view, is cut by an ancestor
// that clips its overflow, or has something else over its middle.
function unreachable(page, selectors, root = 'body') {
  return page.evaluate(
    ([list, rootSelector]) => {
      const out = [];
      const inside = (r, b) => r.left >= b.left - 0.5 && r.top >= b.top - 0.5 && r.right <= b.right + 0.5 && r.bottom <= b.bottom + 0.5;
      const scope = document.querySelector(rootSelector);
      for (const selector of list) {
        const els = [...scope.querySelectorAll(selector)];
        if (els.length === 0) out.push(`${selector}: missing`);
        for (const el of els) {
          el.scrollIntoView({ block: 'center', inline: 'center' });
          const r = el.getBoundingClientRect();
          const what = `${selector} "${el.textContent.trim().slice(0, 24)}"`;
          if (r.width === 0 || r.height === 0) {
            out.push(`${what}: not displayed`);
            continue;
          }
          if (!inside(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight })) {
            out.push(`${what}: outside the view (${[r.left, r.top, r.right, r.bottom].map(Math.round)} of ${innerWidth}×${innerHeight})`);
            continue;
          }
          let cut = false;
          for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
            const style = getComputedStyle(a);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            if (!inside(r, a.getBoundingClientRect())) {
              out.push(`${what}: cut by ${a.className || a.tagName}`);
              cut = true;
              break;
            }
          }
          if (cut) continue;
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!el.contains(hit)) out.push(`${what}: covered by ${hit?.className || hit?.tagName}`);
        }
      }
      return out;
    },
    [selectors, root],
  );
}

// axe as the accessibility tests run it, with their accepted exceptions in
// the dark theme: the Account button's label, and the texts dimmed to 55 %.
const EXCEPTIONS = [
  { rule: 'label-content-name-mismatch', matches: (node) => /aria-label="(Cuenta|Account)"/.test(node.html) },
  { rule: 'color-contrast', matches: (node) => /vmk-(dim|brand-mark)/.test(node.html) && Number(node.data?.contrastRatio) >= 3 },
];
async function axeClean(page, state) {
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== 'running' || !Number.isFinite(a.effect?.getComputedTiming().endTime)),
  );
  const found = await seriousViolations(page, { exceptions: EXCEPTIONS, rules: ['landmark-one-main', 'region', 'heading-order'] });
  assert.deepEqual(found, [], state);
}

const noHorizontalScroll = (page) => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth);

for (const view of VIEWS) {
  test(`at 200 % zoom, ${view.name}: the main view, its error box and its progress panel are reachable`, async () => {
    const dir = await artifactsDir('launcher');
    const session = await openLauncher(suite, { viewport: zoomed(view), engine: { play: () => new Promise(() => {}) } });
    await started(session);
    const page = session.page;
    assert.deepEqual(await unreachable(page, MAIN_PARTS), []);
    assert.equal(await noHorizontalScroll(page), true);
    await page.screenshot({ path: path.join(dir, `zoom-${view.width}x${view.height}-main.png`), fullPage: true });
    await axeClean(page, 'main view');

    session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
    await session.emit('sidecar://status', { state: 'failed', message: 'El motor terminó.' });
    assert.deepEqual(await unreachable(page, ['.vmk-error-title', '.vmk-error button']), []);
    await page.locator('.vmk-error').getByRole('button', { name: 'Reintentar' }).waitFor();
    await axeClean(page, 'error box');
    await session.close();
  });

  test(`at 200 % zoom, ${view.name}: the progress panel over the hero is reachable`, async () => {
    const session = await openLauncher(suite, { viewport: zoomed(view), engine: { play: () => new Promise(() => {}) } });
    await started(session);
    const page = session.page;
    await page.locator('.vmk-play').click();
    await waitForAction(session, 'play');
    await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 12, total: 40, bytesDone: 3670016 } });
    assert.deepEqual(await unreachable(page, ['.vmk-progress-title', '.vmk-progress-bar', '.vmk-progress-counts', '.vmk-progress-cancel']), []);
    await session.close();
  });

  test(`at 200 % zoom, ${view.name}: every control of every dialog is reachable`, async () => {
    const dir = await artifactsDir('launcher');
    const session = await openLauncher(suite, {
      viewport: zoomed(view),
      engine: { java: [{ path: '/usr/lib/jvm/java-21/bin/java', majorVersion: 21, vendor: 'Eclipse Adoptium' }] },
    });
    await started(session);
    const page = session.page;
    for (const name of ['Versiones', 'Configuración', 'Cuenta', 'Descargas']) {
      await page.getByRole('button', { name, exact: true }).click();
      await page.getByRole('dialog').waitFor();
      await page.waitForFunction(() => document.getAnimations().length === 0);
      if (name === 'Descargas') await page.getByRole('button', { name: 'Diagnóstico del motor' }).click();
      const controls = 'button, input, [role="combobox"], [tabindex="0"], h2';
      assert.deepEqual(await unreachable(page, [controls], '[role="dialog"]'), [], name);
      await page.screenshot({ path: path.join(dir, `zoom-${view.width}x${view.height}-${name.toLowerCase()}.png`) });
      await axeClean(page, name);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    }
    await session.close();
  });
}
