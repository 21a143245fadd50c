// Where the shell page places the launcher view: each sidebar and fullscreen
// layout, after a collapse and on a resize.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { deferred, pageSuite, rejectWith } from '../harness.mjs';
import { bootedOpener, pageState, surfaceCalls, windowState } from './shell_fixtures.mjs';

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

  const inert = (session) => session.page.evaluate(() => document.querySelector('main').inert);
  const card = async (session) => {
    const state = await pageState(session);
    return [state.title, state.description];
  };
  const OFFLINE_CARD = ['Sin conexión', 'Tu interfaz de escritorio está disponible incluso sin conexión a internet.'];

  // A small window with large text (800 × 600 at twice the text size is 400
  // × 300 CSS pixels): the content area beside the expanded sidebar is
  // under the 200 px that the view needs. The view stays hidden, the card
  // says why and stays usable; collapsing the sidebar makes room.
  const ROOM_CASES = [
    {
      name: 'expanded sidebar, Spanish',
      prefs: { sidebarExpanded: true },
      card: ['Vessmark Client necesita más espacio', 'Contrae la barra lateral o agranda la ventana para mostrarlo.'],
    },
    {
      name: 'expanded sidebar, English',
      prefs: { sidebarExpanded: true, locale: 'en' },
      card: ['Vessmark Client needs more room', 'Collapse the sidebar or make the window larger to show it.'],
    },
    { name: 'collapsed sidebar, too short', prefs: { sidebarExpanded: false }, viewport: { width: 400, height: 260 }, card: ['Vessmark Client necesita más espacio', 'Agranda la ventana para mostrarlo.'] },
  ];
  for (const c of ROOM_CASES) {
    test(`launcher bounds: no room for the view, ${c.name}`, async () => {
      const viewport = c.viewport ?? { width: 400, height: 300 };
      const session = await openBooted('/index.html?state=offline', { installed: true, prefs: c.prefs }, {}, { viewport });
      await session.waitForCall('launcher_surface');
      await session.idle();
      assert.deepEqual(surfaceCalls(session).map((s) => s.visible), [false]);
      assert.deepEqual(await card(session), c.card);
      assert.equal(await inert(session), false, 'the card under a hidden view is inert');
      // The card keeps inside the content area: nothing of it runs under the
      // sidebar or out of the window's side.
      const spill = await session.page.evaluate(() => {
        const content = document.querySelector('main').getBoundingClientRect();
        return [...document.querySelectorAll('.status-card, .status-card *')]
          .filter((el) => {
            const r = el.getBoundingClientRect();
            return r.width > 0 && (r.left < content.left - 0.5 || r.right > content.right + 0.5);
          })
          .map((el) => el.id || el.tagName);
      });
      assert.deepEqual(spill, []);
      await session.close();
    });
  }

  test('launcher bounds: collapsing the sidebar makes room, and the card comes back', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true }, {}, { viewport: { width: 400, height: 300 } });
    await session.waitForCall('launcher_surface');
    await session.idle();
    await session.page.click('#collapse');
    await session.waitForCall('launcher_surface', { count: 3 });
    await session.idle();
    const last = surfaceCalls(session).at(-1);
    assert.deepEqual(last, { visible: true, x: 76, y: 84, width: 324, height: 216, locale: 'es', theme: 'dark' });
    assert.deepEqual(await card(session), OFFLINE_CARD);
    assert.equal(await inert(session), true);
    await session.close();
  });

  test('launcher bounds: a shown view that a shrinking window leaves no room for is hidden, and comes back', async () => {
    const session = await openBooted('/index.html?state=offline', { installed: true }, {}, { viewport: { width: 1280, height: 850 } });
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    assert.equal(await inert(session), true);
    await session.page.setViewportSize({ width: 400, height: 300 });
    await session.waitForCall('launcher_surface', { count: 3 });
    await session.idle();
    assert.equal(surfaceCalls(session).at(-1).visible, false);
    assert.equal(await inert(session), false);
    assert.equal((await card(session))[0], 'Vessmark Client necesita más espacio');
    await session.page.setViewportSize({ width: 1000, height: 640 });
    await session.waitForCall('launcher_surface', { count: 4 });
    await session.idle();
    assert.deepEqual(surfaceCalls(session).at(-1), { visible: true, x: 232, y: 84, width: 768, height: 556, locale: 'es', theme: 'dark' });
    assert.deepEqual(await card(session), OFFLINE_CARD);
    assert.equal(await inert(session), true);
    await session.close();
  });

  test('launcher bounds: the content turns inert only once the view is shown; a refused show leaves it usable and hides the view', async () => {
    const shown = deferred();
    const session = await openBooted('/index.html?state=offline', { installed: true }, { launcher_surface: () => shown });
    await session.waitForCall('launcher_surface');
    assert.equal(await inert(session), false, 'inert before the view is shown');
    shown.resolve(null);
    await session.waitForCall('launcher_surface', { count: 2 });
    await session.idle();
    assert.equal(await inert(session), true);

    // The native side refuses the next placement (whatever its reason): the
    // content is usable again and the view is told to hide.
    session.script({ launcher_surface: (args) => (args.surface.visible ? rejectWith('Invalid launcher surface bounds') : null) });
    await session.page.setViewportSize({ width: 1000, height: 640 });
    await session.waitForCall('launcher_surface', { count: 4 });
    await session.idle();
    assert.deepEqual(surfaceCalls(session).slice(-2).map((s) => s.visible), [true, false]);
    assert.equal(await inert(session), false);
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
