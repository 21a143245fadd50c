// The look in both themes and languages (screenshots for a person to check),
// the narrow layout and the reduced-motion setting.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { artifactsDir, pageSuite, rejectWith } from '../harness.mjs';
import { SETTINGS, openLauncher, settle, started, waitForAction } from './launcher_page.mjs';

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
      // The panel's entrance has ended: the screenshot shows it whole.
      await page.waitForFunction(() => document.getAnimations().length === 0);
      await shot(`dialog-${name.toLowerCase()}`);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
    }
    session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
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

// What of `selectors` is cut: outside the view, or beyond the box of an
// ancestor that clips its overflow (a scrolling one may hold more than it
// shows). Elements that are not displayed count as missing.
function cutParts(page, selectors) {
  return page.evaluate((list) => {
    const out = [];
    const inside = (r, box) => r.left >= box.left - 0.5 && r.top >= box.top - 0.5 && r.right <= box.right + 0.5 && r.bottom <= box.bottom + 0.5;
    const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    for (const selector of list) {
      const els = [...document.querySelectorAll(selector)];
      if (els.length === 0) out.push(`${selector}: missing`);
      for (const el of els) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 || r.height === 0) out.push(`${selector}: not displayed`);
        else if (!inside(r, view)) out.push(`${selector}: outside the view (${Math.round(r.top)}..${Math.round(r.bottom)} of ${innerHeight})`);
        for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
          const style = getComputedStyle(a);
          if (['visible', 'auto', 'scroll'].includes(style.overflowY) && style.overflowX !== 'hidden') continue;
          const b = a.getBoundingClientRect();
          if (!inside(r, b)) out.push(`${selector}: cut by ${a.className || a.tagName} (${[r.left, r.top, r.right, r.bottom].map(Math.round)} in ${[b.left, b.top, b.right, b.bottom].map(Math.round)})`);
        }
      }
    }
    return out;
  }, selectors);
}

const MAIN_PARTS = ['.vmk-header', '.vmk-brand', '.vmk-nav button', '.vmk-eyebrow', '.vmk-heading', '.vmk-hero-paragraph',
  '.vmk-hero-button', '.vmk-dock', '#profile', '.vmk-play', '.vmk-status-text'];

// The launcher view's sizes: the smallest window (800 × 600) with the sidebar
// expanded, collapsed and in fullscreen, then wider and taller windows.
const VIEWS = [
  { name: 'smallest window', width: 568, height: 516 },
  { name: 'smallest window, sidebar collapsed', width: 724, height: 516 },
  { name: 'smallest window, fullscreen', width: 568, height: 544 },
  { name: '1280 × 600', width: 1048, height: 516 },
  { name: '1280 × 800', width: 1048, height: 716 },
  { name: '1280 × 850', width: 1048, height: 766 },
  { name: '1920 × 1080', width: 1688, height: 996 },
];

test('every view size shows the whole page; an error box comes after the status line, in view and over nothing', async () => {
  const session = await openLauncher(suite, {});
  await started(session);
  const page = session.page;
  for (const view of VIEWS) {
    await page.setViewportSize(view);
    assert.deepEqual(await cutParts(page, MAIN_PARTS), [], view.name);
    const { scroll, statusBottom, dockBottom, statusTop } = await page.evaluate(() => ({
      scroll: document.documentElement.scrollHeight - innerHeight,
      statusBottom: document.querySelector('.vmk-status').getBoundingClientRect().bottom,
      statusTop: document.querySelector('.vmk-status').getBoundingClientRect().top,
      dockBottom: document.querySelector('.vmk-dock').getBoundingClientRect().bottom,
    }));
    assert.ok(scroll <= 0, `${view.name}: the page is ${scroll} px taller than the view`);
    assert.ok(statusBottom <= view.height && dockBottom <= statusTop, `${view.name}: the dock reaches the bottom`);
  }

  // Where the error box lies: after the status line and over no part of
  // the page (the hero's heading and button, the dock), fully in the view.
  const placeOfError = () =>
    page.evaluate((parts) => {
      const box = document.querySelector('.vmk-error').getBoundingClientRect();
      const status = document.querySelector('.vmk-status').getBoundingClientRect();
      const meets = (r) => r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
      const under = parts.filter((selector) => [...document.querySelectorAll(selector)].some((el) => meets(el.getBoundingClientRect())));
      // (Scrolled to, the box may stand a fraction of a pixel off: a page
      // scrolls by whole pixels.)
      const inView = box.top >= -1 && box.bottom <= innerHeight + 1;
      return { afterStatus: box.top >= status.bottom, under, inView };
    }, MAIN_PARTS);

  // An engine that stays down: the sessions poll gets no answer, so the
  // page keeps the failure. It appears in the smallest view, which then
  // scrolls to it.
  await page.setViewportSize(VIEWS[0]);
  session.engine.sessions = rejectWith({ code: 'SIDECAR_DOWN', message: 'x' });
  await session.emit('sidecar://status', { state: 'failed', message: 'El motor terminó. '.repeat(12) });
  await page.locator('[role="alert"]').waitFor();
  await session.idle();
  assert.deepEqual(await placeOfError(), { afterStatus: true, under: [], inView: true }, 'when it appears');
  // The longest box: the technical details open.
  await page.locator('.vmk-error-details .vmk-disclosure-toggle').click();
  for (const view of VIEWS) {
    await page.setViewportSize(view);
    await page.locator('.vmk-error').evaluate((el) => el.scrollIntoView({ block: 'nearest' }));
    assert.deepEqual(await placeOfError(), { afterStatus: true, under: [], inView: true }, view.name);
    const box = await page.locator('.vmk-error').evaluate((el) => ({ scrolls: el.scrollHeight > el.clientHeight, height: el.getBoundingClientRect().height }));
    assert.ok(box.height <= 220.5, `${view.name}: the error box is ${box.height} px high`);
    assert.ok(box.height >= 100, `${view.name}: the error box shrank to ${box.height} px`);
  }
  await session.close();
});

test('the progress overlay fits the hero of the smallest window', async () => {
  const session = await openLauncher(suite, { viewport: { width: 568, height: 516 }, engine: { install: () => new Promise(() => {}) } });
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Versiones' }).click();
  await page.locator('[data-version="1.21.4"]').getByRole('button', { name: 'Instalar' }).click();
  await waitForAction(session, 'install');
  await session.emit('sidecar://event', { event: 'progress', data: { phase: 'libraries', done: 12, total: 40, bytesDone: 3670016 } });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  assert.deepEqual(await cutParts(page, ['.vmk-progress-logo', '.vmk-progress-title', '.vmk-progress-bar', '.vmk-progress-counts', '.vmk-progress-cancel', '.vmk-play']), []);
  await page.screenshot({ path: path.join(await artifactsDir('launcher'), 'dark-es-568x516-progress.png') });
  await session.close();
});

test('the Client ID field spans the Account dialog and holds a whole id', async () => {
  const id = '5f8c2e1a-3b7d-4c9e-a6f0-1d2b3c4e5f60';
  for (const viewport of [{ width: 568, height: 516 }, { width: 1048, height: 716 }]) {
    const session = await openLauncher(suite, {
      viewport,
      engine: { bootstrap: { settings: { ...SETTINGS }, account: null, component: { installed: true } } },
    });
    await started(session);
    const page = session.page;
    await page.getByRole('button', { name: 'Cuenta', exact: true }).click();
    const field = page.getByRole('textbox', { name: 'Client ID público de tu aplicación Microsoft' });
    await field.fill(id);
    const got = await field.evaluate((input) => {
      const body = input.closest('.vmk-dialog-body');
      const style = getComputedStyle(body);
      return {
        width: Math.round(input.getBoundingClientRect().width),
        room: Math.round(body.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)),
        overflows: input.scrollWidth > input.clientWidth,
      };
    });
    assert.deepEqual(got, { width: got.room, room: got.room, overflows: false }, `at ${viewport.width} × ${viewport.height}`);
    await session.close();
  }
});

// The dialog's two layers: their opacity and the running animations, or
// "gone" once they left the document.
function dialogLayers(page) {
  return page.evaluate(() => {
    const opacity = (selector) => {
      const el = document.querySelector(selector);
      return el ? Number(getComputedStyle(el).opacity) : 'gone';
    };
    return { backdrop: opacity('.vmk-dialog-backdrop'), panel: opacity('.vmk-dialog'), animations: document.getAnimations().length };
  });
}

// The document's timeline stands still (every animation and transition holds
// its first frame): what the dialog shows when it opens and when it closes.
test('with reduced motion the dialog appears and goes at once; otherwise it fades', async () => {
  for (const reducedMotion of ['reduce', 'no-preference']) {
    const session = await openLauncher(suite, {});
    const page = session.page;
    await started(session);
    // Set while the page is open: the dialogs follow the change.
    await page.emulateMedia({ reducedMotion });
    const devtools = await page.context().newCDPSession(page);
    await devtools.send('Animation.enable');
    await devtools.send('Animation.setPlaybackRate', { playbackRate: 0 });
    await page.getByRole('button', { name: 'Versiones', exact: true }).click();
    await settle(page);
    const opened = await dialogLayers(page);
    await page.keyboard.press('Escape');
    await settle(page);
    const closed = await dialogLayers(page);
    if (reducedMotion === 'reduce') {
      assert.deepEqual({ opened, closed }, {
        opened: { backdrop: 1, panel: 1, animations: 0 },
        closed: { backdrop: 'gone', panel: 'gone', animations: 0 },
      });
    } else {
      assert.ok(opened.backdrop < 0.5 && opened.panel < 0.5 && opened.animations > 0, `opened ${JSON.stringify(opened)}`);
      assert.ok(closed.panel !== 'gone' && closed.animations > 0, `closed ${JSON.stringify(closed)}`);
    }
    await session.close();
  }
});

test('the selects are the page\'s own in both themes; the dock\'s has no border', async () => {
  for (const [theme, surface] of [
    ['dark', 'rgb(21, 19, 27)'],
    ['light', 'rgb(252, 250, 255)'],
  ]) {
    const session = await openLauncher(suite, { globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'es', theme } } });
    await started(session);
    const page = session.page;
    const look = (locator) =>
      locator.evaluate((el) => {
        const style = getComputedStyle(el);
        return { appearance: style.appearance, background: style.backgroundColor, chevron: style.backgroundImage !== 'none', border: style.borderTopWidth };
      });
    const dock = await look(page.locator('#profile'));
    await page.getByRole('button', { name: 'Configuración', exact: true }).click();
    const java = await look(page.getByRole('combobox', { name: 'Java' }));
    assert.deepEqual({ dock, java }, {
      dock: { appearance: 'none', background: surface, chevron: true, border: '0px' },
      java: { appearance: 'none', background: surface, chevron: true, border: '1px' },
    }, theme);
    await session.close();
  }
});

// The page's own Inter draws its texts, the Latin and the Latin Extended
// faces alike, and its notice file names the package with the font's licence.
test('the texts are drawn in the bundled Inter, which the notices list', async () => {
  const session = await openLauncher(suite, {});
  await started(session);
  const page = session.page;
  const got = await page.evaluate(async () => {
    const heading = document.querySelector('.vmk-heading');
    // "ő" lies in the Latin Extended face only.
    await Promise.all([document.fonts.load('750 36px Inter', 'Tu próximo'), document.fonts.load('400 16px Inter', 'ő')]);
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter');
    return {
      family: getComputedStyle(heading).fontFamily.split(',')[0].trim(),
      loaded: faces.filter((f) => f.status === 'loaded').map((f) => f.weight).sort(),
      heading: document.fonts.check('750 36px Inter', heading.textContent),
    };
  });
  assert.deepEqual(got, { family: 'Inter', loaded: ['100 900', '100 900'], heading: true });
  const files = await page.evaluate(() =>
    performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.woff2')).sort(),
  );
  assert.deepEqual(files, ['/launcher/inter-latin-ext-wght-normal.woff2', '/launcher/inter-latin-wght-normal.woff2']);
  const notices = await (await fetch(suite.url('/launcher/UI-THIRD-PARTY-NOTICES.txt'))).text();
  assert.match(notices, /@fontsource-variable\/inter \S+ \(OFL-1\.1\)/);
  assert.match(notices, /inter-latin-wght-normal\.woff2 and inter-latin-ext-wght-normal\.woff2/);
  assert.match(notices, /SIL OPEN FONT LICENSE Version 1\.1/);
  await session.close();
});
