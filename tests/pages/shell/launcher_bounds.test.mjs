// Where the shell page places the launcher view: each sidebar and fullscreen
// layout, after a collapse and on a resize.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { bootedOpener, surfaceCalls, windowState } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: launcher bounds', () => {
  const openBooted = bootedOpener(suite);

  const BOUNDS_CASES = [
    { name: 'expanded sidebar with the window bar', expanded: true, fullscreen: false, x: 232, y: 84 },
    { name: 'collapsed sidebar with the window bar', expanded: false, fullscreen: false, x: 76, y: 84 },
    { name: 'expanded sidebar in fullscreen', expanded: true, fullscreen: true, x: 232, y: 56 },
    { name: 'collapsed sidebar in fullscreen', expanded: false, fullscreen: true, x: 76, y: 56 },
  ];

  for (const c of BOUNDS_CASES) {
    test(`launcher bounds: ${c.name}`, async () => {
      const viewport = { width: 1100, height: 700 };
      const session = await openBooted(
        '/index.html?state=offline',
        { installed: true, prefs: { sidebarExpanded: c.expanded, theme: 'light', locale: 'en' }, state: windowState(false, true, c.fullscreen) },
        {},
        { viewport },
      );
      await session.waitForCall('launcher_surface');
      assert.deepEqual(surfaceCalls(session)[0], {
        visible: true,
        x: c.x,
        y: c.y,
        width: viewport.width - c.x,
        height: viewport.height - c.y,
        locale: 'en',
        theme: 'light',
      });
      await session.close();
    });
  }

  test('launcher bounds: collapsing the sidebar moves the shown view to 76', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    await session.page.click('#collapse');
    await session.waitForCall('desktop_ui_state', { count: 2 });
    await session.idle();
    const last = surfaceCalls(session).at(-1);
    assert.deepEqual([last.visible, last.x, last.y], [true, 76, 84]);
    await session.close();
  });

  test('launcher bounds: entering and leaving fullscreen places the shown view again without a resize', async () => {
    const viewport = { width: 1100, height: 700 };
    let fullscreen = false;
    const session = await openBooted(
      '/index.html?state=offline',
      { installed: true },
      { desktop_control: () => windowState(false, true, fullscreen) },
      { viewport },
    );
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    const tops = [];
    for (const [count, now] of [[3, true], [4, false]]) {
      fullscreen = now;
      await session.page.evaluate(() => window.dispatchEvent(new Event('vessmark:window-state')));
      await session.waitForCall('launcher_surface', { count });
      const last = surfaceCalls(session).at(-1);
      tops.push([last.visible, last.y, last.height]);
    }
    assert.deepEqual(tops, [[true, 56, 700 - 56], [true, 84, 700 - 84]]);
    // A state that changes nothing places nothing.
    const asked = session.argsOf('desktop_control').length;
    await session.page.evaluate(() => window.dispatchEvent(new Event('vessmark:window-state')));
    await session.waitForCall('desktop_control', { count: asked + 1 });
    await session.idle();
    assert.equal(surfaceCalls(session).length, 4);
    await session.close();
  });

  test('launcher bounds: what the shown view covers is inert until it hides', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    const inert = () => session.page.evaluate(() => document.querySelector('main').inert);
    assert.equal(await inert(), true);
    await session.page.click('[data-section="/tienda"]');
    await session.waitForCall('retry_connection');
    await session.idle();
    assert.equal(surfaceCalls(session).at(-1).visible, false);
    assert.equal(await inert(), false);
    await session.close();
  });

  test('launcher bounds: a resize places the shown view again, a hidden one is left alone', async () => {
    const shown = await openBooted('/index.html?state=offline', { installed: true });
    await shown.waitForCall('launcher_surface', { count: 2 });
    await shown.idle();
    await shown.page.setViewportSize({ width: 1000, height: 640 });
    await shown.waitForCall('launcher_surface', { count: 3 });
    const last = surfaceCalls(shown).at(-1);
    assert.deepEqual([last.visible, last.width, last.height], [true, 1000 - 232, 640 - 84]);
    await shown.close();

    const hidden = await openBooted('/index.html?state=offline', { installed: false });
    await hidden.page.setViewportSize({ width: 1000, height: 640 });
    await hidden.idle();
    assert.deepEqual(surfaceCalls(hidden), []);
    await hidden.close();
  });
});
