// The sidebar in small windows and under keyboard focus, and the settings
// dialog's selects as the page draws them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import path from 'node:path';
import { artifactsDir, pageSuite } from '../harness.mjs';
import { bootedOpener } from './shell_fixtures.mjs';

const suite = pageSuite();

// Where the section buttons fall outside the sections list's box (its
// padding box: what the scrolling list shows without scrolling).
function hiddenSections(page) {
  return page.evaluate(() => {
    const list = document.getElementById('sections');
    const box = list.getBoundingClientRect();
    const out = [];
    if (list.scrollHeight > list.clientHeight) out.push(`the list scrolls: ${list.scrollHeight} > ${list.clientHeight}`);
    for (const button of list.querySelectorAll('button')) {
      const r = button.getBoundingClientRect();
      if (r.top < box.top || r.bottom > box.bottom) out.push(`${button.getAttribute('title')} ${Math.round(r.top)}..${Math.round(r.bottom)}`);
    }
    for (const button of document.querySelectorAll('.sidebar-footer button')) {
      if (button.getBoundingClientRect().bottom > innerHeight) out.push(`${button.id} below the window`);
    }
    return out;
  });
}

describe('shell page: look', () => {
  const openBooted = bootedOpener(suite);

  // The smallest window in both languages, and a usual one.
  const FITS = [];
  for (const sidebarExpanded of [true, false]) {
    for (const locale of ['es', 'en']) FITS.push({ viewport: { width: 800, height: 600 }, locale, sidebarExpanded });
    FITS.push({ viewport: { width: 1280, height: 850 }, locale: 'es', sidebarExpanded });
  }
  for (const { viewport, locale, sidebarExpanded } of FITS) {
    {
      {
        test(`all eleven sections show at ${viewport.width} × ${viewport.height}, ${locale}, ${sidebarExpanded ? 'expanded' : 'collapsed'}`, async () => {
          const session = await openBooted('/index.html?state=offline', { prefs: { locale, sidebarExpanded } }, {}, { viewport });
          assert.equal(await session.page.locator('#sections button').count(), 11);
          assert.deepEqual(await hiddenSections(session.page), []);
          await session.close();
        });
      }
    }
  }

  test('the focus outline of every section button shows whole', async () => {
    for (const sidebarExpanded of [true, false]) {
      const session = await openBooted('/index.html?state=offline', { prefs: { sidebarExpanded } }, {}, { viewport: { width: 800, height: 600 } });
      const page = session.page;
      const cut = [];
      // Tab walks from the window buttons through every section button.
      for (let i = 0; i < 20; i += 1) {
        await page.keyboard.press('Tab');
        const seen = await page.evaluate(() => {
          const el = document.activeElement;
          if (!el || !el.closest('#sections')) return null;
          const style = getComputedStyle(el);
          const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
          const r = el.getBoundingClientRect();
          const box = document.getElementById('sections').getBoundingClientRect();
          const ok = style.outlineStyle !== 'none' && reach >= 5 &&
            r.left - reach >= box.left && r.right + reach <= box.right && r.top - reach >= box.top && r.bottom + reach <= box.bottom;
          return { label: el.getAttribute('title'), ok };
        });
        if (seen && !seen.ok) cut.push(seen.label);
      }
      assert.deepEqual(cut, [], sidebarExpanded ? 'expanded' : 'collapsed');
      await session.close();
    }
  });

  // The window bar is the window's top edge: the ring of a focused window
  // button is drawn whole inside the window.
  test('the focus ring of every window button shows whole', async () => {
    const session = await openBooted('/index.html?state=offline');
    const page = session.page;
    const seen = [];
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      seen.push(
        await page.evaluate(() => {
          const el = document.activeElement;
          const style = getComputedStyle(el);
          const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
          const r = el.getBoundingClientRect();
          const whole = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 &&
            r.left - reach >= 0 && r.top - reach >= 0 && r.right + reach <= innerWidth && r.bottom + reach <= innerHeight;
          return [el.getAttribute('data-control'), whole];
        }),
      );
    }
    assert.deepEqual(seen, [['minimize', true], ['toggle_maximize', true], ['close', true]]);
    await session.close();
  });

  // The selects and their opened lists are drawn by the page in the theme's
  // colours (a screenshot of each for a person to look at).
  for (const [theme, surface, elevated, text] of [
    ['dark', 'rgb(21, 19, 27)', 'rgb(26, 23, 33)', 'rgb(248, 247, 251)'],
    ['light', 'rgb(252, 250, 255)', 'rgb(255, 255, 255)', 'rgb(27, 22, 37)'],
  ]) {
    test(`the settings dialog's selects and their lists are the page's own, ${theme}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { theme } });
      const page = session.page;
      await page.click('#settings-button');
      assert.equal(await page.locator('#settings select').count(), 0, 'a select of the engine');
      const selects = await page.$$eval('#settings [role="combobox"]', (list) =>
        list.map((el) => {
          const style = getComputedStyle(el);
          return { appearance: style.appearance, background: style.backgroundColor, chevron: style.backgroundImage !== 'none', border: style.borderTopWidth };
        }),
      );
      const drawn = { appearance: 'none', background: surface, chevron: true, border: '1px' };
      assert.deepEqual(selects, [drawn, drawn]);
      for (const id of ['language', 'appearance']) {
        await page.click(`#${id}`);
        const list = await page.evaluate((id) => {
          const el = document.getElementById(`${id}-list`);
          const style = getComputedStyle(el);
          const r = el.getBoundingClientRect();
          // Every option shows, over whatever lies under the list.
          const covered = [...el.children].filter((o) => {
            const b = o.getBoundingClientRect();
            return !o.contains(document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2));
          }).length;
          return { background: style.backgroundColor, colour: style.color, inView: r.top >= 0 && r.bottom <= innerHeight, covered };
        }, id);
        assert.deepEqual(list, { background: elevated, colour: text, inView: true, covered: 0 }, id);
        await page.screenshot({ path: path.join(await artifactsDir('shell'), `${theme}-settings-${id}-open.png`) });
        await page.keyboard.press('Escape');
      }
      await session.close();
    });
  }
});
