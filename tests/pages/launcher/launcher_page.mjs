// Shared set-up of the launcher page tests: a fake native side for the
// launcher's one command and the event service, scripted per test.
import { rejectWith } from '../harness.mjs';

export const PAGE = '/launcher/index.html';
export const LISTEN = 'plugin:event|listen';
export const UNLISTEN = 'plugin:event|unlisten';

export const SETTINGS = Object.freeze({
  gameDir: '/home/ana/.local/share/com.vessmark.desktop/launchers/vessmark-client/vessmark-minecraft',
  javaPath: null,
  selectedVersion: '1.20.1',
  minMemoryMb: 1024,
  maxMemoryMb: 4096,
  width: 1280,
  height: 720,
  fullscreen: false,
  clientId: '',
});

export const ACCOUNT = Object.freeze({ name: 'Steve', uuid: '069a79f4-44e9-4726-a5be-fca90e38aaf5', expiresAt: 1900000000000 });

// Replies of a launcher whose start goes well: 1.20.1 installed and selected,
// an account linked, no game running.
export function engineReplies(overrides = {}) {
  return {
    bootstrap: { settings: { ...SETTINGS }, account: { ...ACCOUNT }, component: { installed: true } },
    installed: ['1.20.1'],
    versions: { versions: [{ id: '1.21.4' }, { id: '1.20.1' }] },
    sessions: [],
    java: [],
    toggle_fullscreen: null,
    exit_fullscreen: null,
    cancel: null,
    ...overrides,
  };
}

// The bridge entries of a launcher page: `launcher_engine` answers by action
// from `engine` (a value, `rejectWith(...)` or a function of the request), the
// event service hands out listener ids.
export function launcherBridge(engine) {
  let nextListener = 100;
  return {
    launcher_engine: (args, session) => {
      const action = args?.request?.action;
      const table = session.engine ?? engine;
      if (!Object.hasOwn(table, action)) return rejectWith({ code: 'UNSCRIPTED', message: `unscripted action ${action}` });
      const entry = table[action];
      return typeof entry === 'function' ? entry(args.request, session) : entry;
    },
    [LISTEN]: () => nextListener++,
    [UNLISTEN]: null,
  };
}

// Opens the launcher page. Options: engine (overrides of engineReplies),
// storage (local storage entries set before the page runs), and any option
// of the harness's openPage.
export async function openLauncher(suite, options = {}) {
  const { engine: overrides, storage, initScripts = [], ...rest } = options;
  const engine = engineReplies(overrides);
  const scripts = [...initScripts];
  if (storage) {
    scripts.unshift({
      content: `(() => { const s = ${JSON.stringify(storage)}; for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v); })();`,
    });
  }
  const session = await suite.open(PAGE, { ...rest, bridge: launcherBridge(engine), initScripts: scripts });
  session.engine = engine;
  for (const name of ['emit', 'dispatch']) {
    const original = session[name].bind(session);
    session[name] = async (...args) => {
      const result = await original(...args);
      await settle(session.page);
      return result;
    };
  }
  return session;
}

// The engine actions that the page requested, in order.
export function actions(session) {
  return session.argsOf('launcher_engine').map((a) => a.request.action);
}

// The same without the sessions poll, whose turns depend on timing.
export function ownActions(session) {
  return actions(session).filter((a) => a !== 'sessions');
}

export function requests(session, action) {
  return session
    .argsOf('launcher_engine')
    .map((a) => a.request)
    .filter((r) => r.action === action);
}

// Waits until the start sequence's last request ("versions") has been made
// and the page has settled.
export async function started(session) {
  await waitForAction(session, 'versions');
  await session.idle();
}

export async function waitForAction(session, action, { count = 1, timeout = 20000 } = {}) {
  const deadline = Date.now() + timeout;
  while (requests(session, action).length < count) {
    if (Date.now() > deadline) {
      throw new Error(`waited ${timeout} ms for ${count} × ${action}; actions: ${actions(session).join(', ')}`);
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  await settle(session.page);
}

// Lets React render what the last reply or event changed: it renders state
// changes made outside its own event handlers in a later task, posted through
// a message channel, which a paused fake clock does not hold back.
export function settle(page) {
  return page.evaluate(async () => {
    for (let i = 0; i < 2; i += 1) {
      await new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
      });
    }
  });
}

// Resolves once no dialog is in the document (closing ones animate out first).
export async function dialogsGone(page) {
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), null, { timeout: 20000 });
}

// Presses Play and waits until the page has asked for the running sessions.
export async function startGame(session) {
  const before = requests(session, 'sessions').length;
  await session.page.locator('.vmk-play').click();
  await waitForAction(session, 'sessions', { count: before + 1 });
  await session.idle();
}

// A "play" reply that also makes the following sessions requests report the
// game, so that the poll cannot see a game before Play was pressed.
export function launches(game) {
  return (_request, session) => {
    session.engine.sessions = [game];
    return { pid: game.pid };
  };
}

// The options of one of the page's selects (a combobox and its listbox), as
// [value, label], whether its list is open or not.
export async function optionsOf(combobox) {
  const list = await combobox.getAttribute('aria-controls');
  return combobox.page().locator(`[id="${list}"] [role="option"]`).evaluateAll((os) => os.map((o) => [o.dataset.value, o.textContent]));
}

// Opens the select and clicks the option labelled `label`.
export async function chooseOption(combobox, label) {
  await combobox.click();
  const list = await combobox.getAttribute('aria-controls');
  await combobox.page().locator(`[id="${list}"]`).getByRole('option', { name: label, exact: true }).click();
}

// The label the select shows.
export async function shownOption(combobox) {
  return (await combobox.textContent()).trim();
}
