// Language and theme: the appearance handed over by the native side, the
// stored theme and changes made by other documents.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { openLauncher, started } from './launcher_page.mjs';

const suite = pageSuite();

async function look(session) {
  return session.page.evaluate(() => ({
    classes: document.documentElement.className,
    scheme: document.documentElement.style.colorScheme,
    lang: document.documentElement.lang,
    stored: localStorage.getItem('vmk_theme'),
    play: document.querySelector('.vmk-play')?.textContent,
  }));
}

const cases = [
  {
    name: 'nothing stored and no appearance: dark and Spanish',
    options: {},
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: null, play: 'Jugar' },
  },
  {
    name: 'light stored under the fallback key only: light',
    options: { storage: { theme: 'light' } },
    want: { classes: 'light', scheme: 'light', lang: 'es', stored: null, play: 'Jugar' },
  },
  {
    name: 'the launcher key wins over the fallback key',
    options: { storage: { vmk_theme: 'dark', theme: 'light' } },
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: 'dark', play: 'Jugar' },
  },
  {
    name: 'a stored value other than light means dark',
    options: { storage: { vmk_theme: 'sepia' } },
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: 'sepia', play: 'Jugar' },
  },
  {
    name: 'an appearance switches to English and light and stores the theme',
    options: { globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'en', theme: 'light' } } },
    want: { classes: 'light', scheme: 'light', lang: 'en', stored: 'light', play: 'Play' },
  },
  {
    name: 'the appearance wins over a stored theme',
    options: {
      storage: { vmk_theme: 'light' },
      globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'es', theme: 'dark' } },
    },
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: 'dark', play: 'Jugar' },
  },
  {
    name: 'an appearance with an unknown locale is ignored entirely',
    options: { globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'fr', theme: 'light' } } },
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: null, play: 'Jugar' },
  },
  {
    name: 'an appearance with an unknown theme is ignored entirely',
    options: { globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'en', theme: 'blue' } } },
    want: { classes: 'dark', scheme: 'dark', lang: 'es', stored: null, play: 'Jugar' },
  },
];

for (const c of cases) {
  test(c.name, async () => {
    const session = await openLauncher(suite, c.options);
    await started(session);
    assert.deepEqual(await look(session), c.want);
    await session.close();
  });
}

test('a later appearance event changes language and theme; an invalid one changes nothing', async () => {
  const session = await openLauncher(suite);
  await started(session);
  await session.dispatch('launcher:appearance', { locale: 'en', theme: 'light' });
  assert.deepEqual(await look(session), { classes: 'light', scheme: 'light', lang: 'en', stored: 'light', play: 'Play' });
  for (const detail of [undefined, null, { locale: 'es' }, { locale: 'EN', theme: 'dark' }, { locale: 'es', theme: 'Dark' }]) {
    await session.dispatch('launcher:appearance', detail);
  }
  assert.deepEqual(await look(session), { classes: 'light', scheme: 'light', lang: 'en', stored: 'light', play: 'Play' });
  await session.dispatch('launcher:appearance', { locale: 'es', theme: 'dark' });
  assert.deepEqual(await look(session), { classes: 'dark', scheme: 'dark', lang: 'es', stored: 'dark', play: 'Jugar' });
  await session.close();
});

test('a theme stored by another document is applied without being stored again', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const fire = (key, newValue) =>
    session.page.evaluate(([k, v]) => window.dispatchEvent(new StorageEvent('storage', { key: k, newValue: v })), [key, newValue]);
  await fire('vmk_theme', 'light');
  assert.equal((await look(session)).classes, 'light');
  await fire('theme', 'anything');
  assert.equal((await look(session)).classes, 'dark');
  await fire('theme', 'light');
  assert.equal((await look(session)).classes, 'light');
  await fire('unrelated', 'dark');
  assert.equal((await look(session)).classes, 'light');
  assert.equal((await look(session)).stored, null);
  await session.close();
});

test('storage that throws counts as empty and is never shown', async () => {
  const session = await openLauncher(suite, {
    initScripts: [
      `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });`,
    ],
    globals: { __VESSMARK_LAUNCHER_APPEARANCE__: { locale: 'en', theme: 'light' } },
  });
  await started(session);
  const state = await session.page.evaluate(() => ({
    classes: document.documentElement.className,
    alert: document.querySelector('[role="alert"]')?.textContent ?? null,
  }));
  assert.deepEqual(state, { classes: 'light', alert: null });
  await session.close();
});
