// The sidebar in small windows and under keyboard focus, and the settings
// dialog's selects as the page draws them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageSuite } from '../harness.mjs';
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

  for (const [theme, surface] of [
    ['dark', 'rgb(21, 19, 27)'],
    ['light', 'rgb(252, 250, 255)'],
  ]) {
    test(`the settings dialog's selects are the page's own, ${theme}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { theme } });
      await session.page.click('#settings-button');
      const selects = await session.page.$$eval('#settings select', (list) =>
        list.map((el) => {
          const style = getComputedStyle(el);
          return { appearance: style.appearance, background: style.backgroundColor, chevron: style.backgroundImage !== 'none', border: style.borderTopWidth };
        }),
      );
      const drawn = { appearance: 'none', background: surface, chevron: true, border: '1px' };
      assert.deepEqual(selects, [drawn, drawn]);
      await session.close();
    });
  }
});
