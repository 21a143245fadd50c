// The fullscreen keys and Escape beside an open dialog.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageSuite, rejectWith } from '../harness.mjs';
import { dialogsGone, openLauncher, requests, started } from './launcher_page.mjs';

const suite = pageSuite();

const keyRequests = (session) =>
  session
    .argsOf('launcher_engine')
    .map((a) => a.request.action)
    .filter((a) => a === 'toggle_fullscreen' || a === 'exit_fullscreen');

const presses = [
  { name: 'F11 toggles', keys: ['F11'], want: ['toggle_fullscreen'] },
  { name: 'Meta+Control+F toggles', keys: ['Meta+Control+F'], want: ['toggle_fullscreen'] },
  { name: 'Meta+Control+f toggles', keys: ['Meta+Control+f'], want: ['toggle_fullscreen'] },
  { name: 'Control+F alone does nothing', keys: ['Control+f'], want: [] },
  { name: 'Meta+F alone does nothing', keys: ['Meta+f'], want: [] },
  { name: 'Escape leaves fullscreen', keys: ['Escape'], want: ['exit_fullscreen'] },
  { name: 'each press sends one request', keys: ['F11', 'F11', 'Escape'], want: ['toggle_fullscreen', 'toggle_fullscreen', 'exit_fullscreen'] },
];

test('fullscreen keys without a dialog', async () => {
  const session = await openLauncher(suite);
  await started(session);
  for (const c of presses) {
    const before = keyRequests(session).length;
    for (const key of c.keys) await session.page.keyboard.press(key);
    await session.idle();
    assert.deepEqual(keyRequests(session).slice(before), c.want, c.name);
  }
  await session.close();
});

test('a held key sends one request', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  await page.keyboard.down('F11');
  await page.keyboard.down('F11');
  await page.keyboard.down('F11');
  await page.keyboard.up('F11');
  await session.idle();
  assert.deepEqual(keyRequests(session), ['toggle_fullscreen']);
  await session.close();
});

test('a key whose default another handler prevented is left alone', async () => {
  const session = await openLauncher(suite, {
    initScripts: [`document.addEventListener('keydown', (e) => { if (e.key === 'F11') e.preventDefault(); });`],
  });
  await started(session);
  await session.page.keyboard.press('F11');
  await session.page.keyboard.press('Escape');
  await session.idle();
  assert.deepEqual(keyRequests(session), ['exit_fullscreen']);
  await session.close();
});

test('with a dialog open F11 still toggles, and Escape closes the dialog without leaving fullscreen', async () => {
  const session = await openLauncher(suite);
  await started(session);
  const page = session.page;
  await page.getByRole('button', { name: 'Descargas' }).click();
  await page.getByRole('dialog').waitFor();
  await page.keyboard.press('F11');
  await session.idle();
  assert.deepEqual(keyRequests(session), ['toggle_fullscreen']);
  await page.keyboard.press('Escape');
  await dialogsGone(page);
  await session.idle();
  assert.deepEqual(keyRequests(session), ['toggle_fullscreen']);
  await page.keyboard.press('Escape');
  await session.idle();
  assert.deepEqual(keyRequests(session), ['toggle_fullscreen', 'exit_fullscreen']);
  await session.close();
});

test('fullscreen requests go out during an action and their failures are dropped', async () => {
  const session = await openLauncher(suite, {
    engine: {
      toggle_fullscreen: rejectWith({ code: 'INTERNAL', message: 'Main window unavailable' }),
      play: () => new Promise(() => {}),
    },
  });
  await started(session);
  const page = session.page;
  await page.locator('.vmk-play').click();
  await page.keyboard.press('F11');
  await session.idle();
  assert.equal(requests(session, 'toggle_fullscreen').length, 1);
  assert.equal(await page.locator('[role="alert"]').count(), 0);
  await session.close();
});
