// The sidebar: which rows and headings it shows in each language, its active
// row and the toolbar title.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { SHELL_SECTIONS, bootedOpener, navOutline, pageState } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: sidebar', () => {
  const openBooted = bootedOpener(suite);

  const FULL_ES = ['/*', '/recursos', '/servidores', '#Social', '/social', '/social/foros', '/social/grupos',
    '/social/mensajes', '#Servicios', '/hosting', '/freelance', '/tienda', '/launchers'];

  const SIDEBAR_CASES = [
    { name: 'all sections with both headings', prefs: {}, outline: FULL_ES, title: 'Inicio' },
    {
      name: 'English headings',
      prefs: { locale: 'en', lastSection: '/hosting' },
      outline: ['/', '/recursos', '/servidores', '#Social', '/social', '/social/foros', '/social/grupos',
        '/social/mensajes', '#Services', '/hosting*', '/freelance', '/tienda', '/launchers'],
      title: 'Hosting',
    },
    {
      name: 'no "Social" heading without /social, even with the forums shown',
      prefs: { sections: ['/', '/social/foros', '/social/grupos', '/hosting'] },
      outline: ['/*', '/social/foros', '/social/grupos', '#Servicios', '/hosting', '/launchers'],
      title: 'Inicio',
    },
    {
      name: 'no "Servicios" heading without /hosting',
      prefs: { sections: ['/social', '/freelance', '/tienda'], lastSection: '/tienda' },
      outline: ['#Social', '/social', '/freelance', '/tienda*', '/launchers'],
      title: 'Tienda',
    },
    {
      name: 'Launchers is shown even when it is not among the sections',
      prefs: { sections: ['/'] },
      outline: ['/*', '/launchers'],
      title: 'Inicio',
    },
    {
      name: 'rows follow the table order, not the order of the preferences',
      prefs: { sections: ['/tienda', '/social', '/recursos', '/'] , lastSection: '/recursos' },
      outline: ['/', '/recursos*', '#Social', '/social', '/tienda', '/launchers'],
      title: 'Recursos',
    },
    {
      name: 'a last section without a row marks nothing active and titles "Inicio"',
      prefs: { lastSection: '/launchers/vessmark-client' },
      outline: FULL_ES.map((row) => row.replace('*', '')),
      title: 'Inicio',
    },
    {
      name: 'the same in English titles "Home"',
      prefs: { locale: 'en', lastSection: '/launchers/vessmark-client', sections: ['/', '/launchers/vessmark-client'] },
      outline: ['/', '/launchers'],
      title: 'Home',
    },
    {
      name: 'a hidden last section is still the toolbar title',
      prefs: { sections: ['/'], lastSection: '/social/mensajes' },
      outline: ['/', '/launchers'],
      title: 'Mensajes',
    },
    {
      name: 'Launchers as last section is active while not among the sections',
      prefs: { sections: ['/'], lastSection: '/launchers', locale: 'en' },
      outline: ['/', '/launchers*'],
      title: 'Launchers',
    },
  ];

  for (const c of SIDEBAR_CASES) {
    test(`sidebar: ${c.name}`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: c.prefs });
      const state = await pageState(session);
      assert.deepEqual(navOutline(state), c.outline);
      assert.equal(state.sectionTitle, c.title);
      for (const item of state.nav) {
        if (item.heading !== undefined) assert.equal(item.className, 'nav-heading');
        else assert.equal(item.current, item.active ? 'page' : null, `aria-current of ${item.section}`);
      }
      await session.close();
    });
  }

  // The offline start shows the installed launcher whatever the last
  // section: the toolbar and the sidebar name what is shown, and a section
  // chosen afterwards takes over again.
  const LAUNCHER_START_CASES = [
    { lastSection: '/social', locale: 'es' },
    { lastSection: '/', locale: 'en' },
    { lastSection: '/launchers/vessmark-client', locale: 'es' },
  ];
  for (const c of LAUNCHER_START_CASES) {
    test(`sidebar: the offline start with the launcher and the last section ${c.lastSection} names the launchers`, async () => {
      const session = await openBooted('/index.html?state=offline', { installed: true, prefs: { lastSection: c.lastSection, locale: c.locale } });
      await session.waitForCall('launcher_surface');
      const state = await pageState(session);
      assert.equal(state.sectionTitle, 'Launchers');
      assert.deepEqual(state.nav.filter((item) => item.active).map((item) => [item.section, item.current]), [['/launchers', 'page']]);
      await session.close();
    });
  }

  test('sidebar: leaving the shown launcher for a section names that section', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true, prefs: { lastSection: '/social' } });
    await session.waitForCall('launcher_surface');
    await session.page.click('[data-section="/tienda"]');
    await session.waitForCall('retry_connection');
    const state = await pageState(session);
    assert.equal(state.sectionTitle, 'Tienda');
    assert.deepEqual(state.nav.filter((item) => item.active).map((item) => item.section), ['/tienda']);
    await session.close();
  });

  for (const locale of ['es', 'en']) {
    test(`sidebar: every row carries its glyph and its ${locale} label as title, read once as its accessible name`, async () => {
      const session = await openBooted('/index.html?state=offline', { prefs: { locale } });
      const glyphs = ['⌂', '◇', '▤', '◔', '☷', '▱', '♧', '▣', '▢', '▥', '♧'];
      const rows = (await pageState(session)).nav.filter((item) => item.section);
      assert.deepEqual(
        rows.map((row) => [row.section, row.glyph, row.label, row.title, row.aria]),
        SHELL_SECTIONS.map(([path, es, en], i) => {
          const label = locale === 'en' ? en : es;
          return [path, glyphs[i], label, label, null];
        }),
      );
      const hidden = await session.page.$$eval('#sections .nav-icon', (icons) => icons.map((icon) => icon.getAttribute('aria-hidden')));
      assert.deepEqual(new Set(hidden), new Set(['true']));
      await session.close();
    });
  }
});
