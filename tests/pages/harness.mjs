// Test harness for the application's embedded pages.
//
// It starts the page server (the real embedded store over loopback HTTP, so
// the stored policy and MIME types apply), drives Debian's headless Chromium
// through playwright-core, and opens a page of the store with a scripted fake
// __DESKTOP_BRIDGE__ in place of the native side:
//
//   import { pageSuite, rejectWith, deferred } from '../harness.mjs';
//   const suite = pageSuite();
//   test('...', async () => {
//     const session = await suite.open('/index.html?state=offline', {
//       bridge: {
//         desktop_ui_state: { preferences, initialized: true, version: '0.4.4' },
//         launcher_component: rejectWith('boom'),
//         desktop_control: (args) => ({ maximized: false, customChrome: true, fullscreen: false }),
//       },
//     });
//     await session.idle();
//     assert.deepEqual(session.argsOf('retry_connection'), []);
//     await session.close();   // fails on any policy violation or page error
//   });
//
// Every call the page makes is recorded in order (`session.calls`). A bridge
// entry is a reply value, `rejectWith(value)`, or a function (args, session)
// returning either, possibly through a promise (`deferred()` holds a reply
// until the test settles it). Commands without an entry are rejected with
// "unscripted command <name>", as a failing native command would be.
//
// The cases of a file share one browser context and take turns on its page
// (see PageHost): each case starts on a page as a new one would be, so a case
// never relies on what another left behind.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { after, afterEach, before } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// playwright-core is installed by CTest into the build tree (see
// CMakeLists.txt); a plain `npm ci` here works too for running by hand.
const modulesRoot = process.env.VESSMARK_PAGES_NODE_MODULES ?? here;
const { chromium } = createRequire(path.join(modulesRoot, 'package.json'))('playwright-core');

// The headless shell: the same engine as the browser without its user
// interface, which would cost every page's browser context a renderer of its
// own and take about twice the processor time.
const CHROMIUM = process.env.VESSMARK_CHROMIUM ?? '/usr/bin/chromium-headless-shell';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-extensions',
  '--disable-default-apps',
];

export const DEFAULT_VIEWPORT = { width: 1280, height: 800 };

const INVOKE_BINDING = '__vessmarkHarnessInvoke';
const VIOLATION_BINDING = '__vessmarkHarnessViolation';

const REJECTION = Symbol('rejection');

// A scripted failure: the page's promise rejects with `value`.
export function rejectWith(value) {
  return { [REJECTION]: true, value };
}

// A reply the test settles later: use `d.promise` (or `d` itself) as a bridge
// entry and call `d.resolve(v)` or `d.reject(v)`.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return {
    promise,
    resolve: (value) => resolve(value),
    reject: (value) => resolve(rejectWith(value)),
    fail: (error) => reject(error),
  };
}

function findServer() {
  if (process.env.VESSMARK_PAGE_SERVER) return process.env.VESSMARK_PAGE_SERVER;
  const guess = path.resolve(here, '../../build/tests/pages/vessmark_page_server');
  if (existsSync(guess)) return guess;
  throw new Error('set VESSMARK_PAGE_SERVER to the built vessmark_page_server');
}

// Starts the page server; resolves once it listens.
export async function startServer() {
  const child = spawn(findServer(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => reject(new Error(`page server exited early with ${code}`)));
    lines.once('line', (line) => resolve(line.trim().replace(/\/$/, '')));
  });
  return {
    origin,
    url: (pagePath) => origin + (pagePath.startsWith('/') ? pagePath : '/' + pagePath),
    async close() {
      if (child.exitCode !== null) return;
      const exited = new Promise((resolve) => child.once('exit', resolve));
      child.stdin.end();
      await exited;
    },
  };
}

// `extra`: further launch options (for example a loopback `proxy`).
export async function launchBrowser(extra = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, ...extra });
}

// Where tests put screenshots and other files meant for a person to look at.
export async function artifactsDir(...parts) {
  const dir = path.join(process.env.VESSMARK_PAGES_ARTIFACTS ?? path.join(tmpdir(), 'vessmark-pages'), ...parts);
  await mkdir(dir, { recursive: true });
  return dir;
}

// Installed before any script of the page runs. `options.token` names the
// test case whose page this is: the calls and reports of a page left over
// from an earlier case on the same browser context reach nobody.
function installFakeBridge(options) {
  const token = options.token;
  const report = (entry) => {
    const send = window.__vessmarkHarnessViolation;
    if (typeof send === 'function') send(token, entry);
  };
  document.addEventListener(
    'securitypolicyviolation',
    (event) => {
      report({
        directive: event.violatedDirective,
        blocked: event.blockedURI,
        source: event.sourceFile,
        line: event.lineNumber,
        sample: event.sample,
      });
    },
    true,
  );

  const callbacks = new Map();
  let nextCallback = 1;
  const bridge = {
    invoke(command, args) {
      return window.__vessmarkHarnessInvoke(token, command, args === undefined ? {} : args).then((answer) =>
        answer.ok ? answer.value : Promise.reject(answer.error),
      );
    },
    registerCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    releaseCallback(id) {
      callbacks.delete(id);
    },
  };
  Object.defineProperty(window, '__DESKTOP_BRIDGE__', { value: Object.freeze(bridge), enumerable: false });
  Object.defineProperty(window, '__vessmarkHarness', {
    value: Object.freeze({
      deliver(id, value) {
        const fn = callbacks.get(id);
        if (typeof fn !== 'function') return false;
        fn(value);
        return true;
      },
      callbacks: () => [...callbacks.keys()],
    }),
    enumerable: false,
  });
  for (const [name, value] of Object.entries(options.globals)) window[name] = value;
}

class PageSession {
  constructor(context, page, bridge, token) {
    this.context = context;
    this.page = page;
    this.token = token;
    this.bridge = { ...bridge };
    this.release = async () => {};
    this.calls = [];
    this.violations = [];
    this.pageErrors = [];
    this.lastActivity = Date.now();
    this.waiters = new Set();
  }

  // Arguments of every call of `command`, in order.
  argsOf(command) {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  commands() {
    return this.calls.map((call) => call.command);
  }

  // Replaces or adds bridge entries for the calls still to come.
  script(entries) {
    Object.assign(this.bridge, entries);
  }

  async answer(command, args) {
    this.lastActivity = Date.now();
    this.calls.push({ command, args });
    for (const waiter of this.waiters) waiter();
    let entry = Object.hasOwn(this.bridge, command) ? this.bridge[command] : rejectWith(`unscripted command ${command}`);
    try {
      if (typeof entry === 'function') entry = entry(args, this);
      if (entry && typeof entry.then === 'function') entry = await entry;
      if (entry && typeof entry === 'object' && entry.promise && typeof entry.resolve === 'function') {
        entry = await entry.promise;
      }
    } catch (error) {
      entry = rejectWith(String(error?.message ?? error));
    }
    this.lastActivity = Date.now();
    if (entry && entry[REJECTION]) return { ok: false, error: entry.value ?? null };
    return { ok: true, value: entry === undefined ? null : entry };
  }

  // Resolves once `command` has been called `count` times in all.
  async waitForCall(command, { count = 1, timeout = 20000 } = {}) {
    const done = () => this.argsOf(command).length >= count;
    if (done()) return this.argsOf(command);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.waiters.delete(check);
        reject(new Error(`waited ${timeout} ms for call ${count} of ${command}; calls: ${this.commands().join(', ')}`));
      }, timeout);
      const check = () => {
        if (!done()) return;
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve();
      };
      this.waiters.add(check);
    });
    return this.argsOf(command);
  }

  // Resolves when the page has made no call for `quietMs` (the page's
  // reactions to a reply run within microseconds; the margin is for loaded
  // machines).
  async idle(quietMs = 250) {
    for (;;) {
      await this.page.evaluate(() => 0);
      const wait = this.lastActivity + quietMs - Date.now();
      if (wait <= 0) return;
      await new Promise((resolve) => setTimeout(resolve, wait));
    }
  }

  // Dispatches a DOM event on the page's window, as the native side does.
  async dispatch(name, detail) {
    await this.page.evaluate(
      ([eventName, eventDetail]) => {
        const event = eventDetail === undefined ? new Event(eventName) : new CustomEvent(eventName, { detail: eventDetail });
        window.dispatchEvent(event);
      },
      [name, detail],
    );
  }

  // Delivers `value` to the callback registered under `id`; false when the
  // page has no such callback (any more).
  async deliver(id, value) {
    return this.page.evaluate(([callbackId, payload]) => window.__vessmarkHarness.deliver(callbackId, payload), [id, value]);
  }

  // Delivers a named native event to every subscription the page made for it
  // (any call whose arguments carry this `event` and a numeric `handler`), as
  // {event, id, payload}. Resolves with the number of callbacks reached.
  async emit(event, payload) {
    let reached = 0;
    for (const call of this.calls) {
      const args = call.args;
      if (!args || args.event !== event || typeof args.handler !== 'number') continue;
      if (await this.deliver(args.handler, { event, id: args.handler, payload })) reached += 1;
    }
    return reached;
  }

  // Closes the page; fails when the page reported a policy violation or threw.
  async close({ allowViolations = false } = {}) {
    await this.release();
    if (!allowViolations) {
      assert.deepEqual(this.violations, [], 'content security policy violations');
    }
    assert.deepEqual(this.pageErrors, [], 'uncaught page errors');
  }
}

const CONTEXT_OPTIONS = Object.freeze({
  viewport: DEFAULT_VIEWPORT,
  colorScheme: 'dark',
  locale: 'es-ES',
  serviceWorkers: 'block',
});

// What a case may leave in a shared context's storage for the next one.
const STORAGE_TYPES = 'cookies,local_storage,indexeddb,websql,file_systems,cache_storage,service_workers';

let nextToken = 1;

// The harness's two bindings, exposed once on `context`: a call goes to the
// open session its page's token names. The page of a case already over gets
// no answer, as a closed page would not.
async function exposeHarness(context, sessions) {
  await context.exposeBinding(INVOKE_BINDING, (_source, token, command, args) => {
    const session = sessions.get(token);
    return session ? session.answer(command, args) : new Promise(() => {});
  });
  await context.exposeBinding(VIOLATION_BINDING, (_source, token, entry) => {
    sessions.get(token)?.violations.push(entry);
  });
}

// Records the page errors and policy reports of `page` in the session that
// `owner()` names at the time.
function watchPage(page, owner) {
  page.on('pageerror', (error) => owner()?.pageErrors.push(String(error?.stack ?? error)));
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy/i.test(message.text())) {
      owner()?.violations.push({ console: message.text() });
    }
  });
}

// The case's own scripts, run before any script of its page (a page or a
// whole context): the fake bridge first. Returns what removes them again.
async function addScripts(target, token, options) {
  const added = [await target.addInitScript(installFakeBridge, { token, globals: options.globals ?? {} })];
  for (const script of options.initScripts ?? []) {
    added.push(await target.addInitScript(typeof script === 'string' ? { content: script } : script));
  }
  return added;
}

function originOf(url) {
  try {
    const origin = new URL(url).origin;
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
}

// One browser context that the cases of a file take turns on. A case's page
// is a page of it that an earlier case left (navigated to about:blank, with
// the listeners and DevTools sessions that case added removed, the sizes and
// media set again and the storage of every origin it visited cleared), so
// the renderer, the scripts it has compiled and the context's set-up are
// made once per file rather than once per case. Cases that open several
// pages at once get a page each.
export class PageHost {
  constructor(browser) {
    this.browser = browser;
    this.context = null;
    this.sessions = new Map();
    this.owners = new Map(); // page -> the session on it
    this.free = [];
    this.origins = new Set();
    this.devtools = [];
    this.clearer = new Map(); // page -> DevTools session the harness clears storage through
    this.alone = new Set(); // sessions on contexts of their own
  }

  // Ends the sessions that a case left open (it failed before closing them),
  // so that the next case does not meet their pages.
  async releaseLeftovers() {
    for (const session of [...this.owners.values(), ...this.alone]) await session.release().catch(() => {});
    this.alone.clear();
  }

  async start() {
    const context = await this.browser.newContext(CONTEXT_OPTIONS);
    await exposeHarness(context, this.sessions);
    const newCDPSession = context.newCDPSession.bind(context);
    this.newCDPSession = newCDPSession;
    // A case's DevTools sessions end with the case, and with them what it
    // changed through them (animation rates, emulations).
    context.newCDPSession = async (...args) => {
      const devtools = await newCDPSession(...args);
      this.devtools.push(devtools);
      return devtools;
    };
    this.context = context;
  }

  async newPage() {
    const page = await this.context.newPage();
    page.setDefaultTimeout(60000);
    watchPage(page, () => this.owners.get(page));
    page.on('framenavigated', (frame) => {
      const origin = originOf(frame.url());
      if (origin) this.origins.add(origin);
    });
    this.clearer.set(page, await this.newCDPSession(page));
    return page;
  }

  async take() {
    while (this.free.length > 0) {
      const page = this.free.pop();
      if (!page.isClosed()) return page;
    }
    return this.newPage();
  }

  async open(server, pagePath, options) {
    if (!this.context) await this.start();
    const page = await this.take();
    await page.setViewportSize(options.viewport ?? DEFAULT_VIEWPORT);
    await page.emulateMedia({
      media: null,
      colorScheme: options.colorScheme ?? CONTEXT_OPTIONS.colorScheme,
      reducedMotion: null,
      forcedColors: null,
      contrast: null,
    });
    const clearer = this.clearer.get(page);
    for (const origin of this.origins) {
      await clearer.send('Storage.clearDataForOrigin', { origin, storageTypes: STORAGE_TYPES });
    }
    await this.context.clearCookies();

    const token = `case-${nextToken++}`;
    const session = new PageSession(this.context, page, options.bridge ?? {}, token);
    const scripts = await addScripts(page, token, options);
    const listeners = new Map(page.eventNames().map((name) => [name, page.listeners(name)]));
    this.sessions.set(token, session);
    this.owners.set(page, session);
    session.release = () => this.release(session, scripts, listeners);
    session.response = await page.goto(server.url(pagePath), { waitUntil: 'load' });
    return session;
  }

  async release(session, scripts, listeners) {
    if (!this.sessions.delete(session.token)) return;
    const page = session.page;
    for (const devtools of this.devtools.splice(0)) await devtools.detach().catch(() => {});
    for (const script of scripts) await script.dispose();
    // Windows the page opened.
    const kept = new Set([...this.owners.keys(), ...this.free]);
    for (const other of this.context.pages()) {
      if (!kept.has(other)) await other.close();
    }
    for (const name of page.eventNames()) {
      const own = listeners.get(name) ?? [];
      for (const listener of page.listeners(name)) {
        if (!own.includes(listener)) page.off(name, listener);
      }
    }
    // Leaving the document runs its unload handlers while its errors still
    // count for this case.
    let reusable = !page.isClosed();
    if (reusable) {
      try {
        await page.goto('about:blank');
      } catch {
        reusable = false;
      }
    }
    this.owners.delete(page);
    if (reusable) this.free.push(page);
    else if (!page.isClosed()) await page.close().catch(() => {});
  }
}

// A case on a context of its own (a fake clock belongs to its context for
// good).
async function openAlone(browser, server, pagePath, options) {
  const context = await browser.newContext({
    ...CONTEXT_OPTIONS,
    viewport: options.viewport ?? DEFAULT_VIEWPORT,
    colorScheme: options.colorScheme ?? CONTEXT_OPTIONS.colorScheme,
  });
  const sessions = new Map();
  await exposeHarness(context, sessions);
  const page = await context.newPage();
  const token = `case-${nextToken++}`;
  const session = new PageSession(context, page, options.bridge ?? {}, token);
  sessions.set(token, session);
  session.release = () => context.close();
  watchPage(page, () => session);
  await addScripts(context, token, options);
  if (options.clock) {
    // A paused fake clock: page time moves only through page.clock.runFor().
    const start = Date.parse('2026-01-01T00:00:00Z');
    await page.clock.install({ time: start });
    await page.clock.pauseAt(start + 1000);
  }
  page.setDefaultTimeout(60000);
  session.response = await page.goto(server.url(pagePath), { waitUntil: 'load' });
  return session;
}

// Opens `pagePath` of the store with the fake bridge, on a page of `host` (a
// PageHost), or of a context of its own when `host` is a browser or the case
// needs a clock. Options:
//   bridge      command -> reply (see above)
//   globals     window globals set before the page runs, e.g.
//               { __VESSMARK_NATIVE_KEYS__: true, __VESSMARK_PLATFORM__: 'macos' }
//   initScripts further scripts (functions or texts) run after the bridge is in
//   clock       true: a paused fake clock (page.clock.runFor moves it)
//   viewport    { width, height } (DEFAULT_VIEWPORT otherwise)
//   colorScheme 'dark' | 'light'
export async function openPage(host, server, pagePath, options = {}) {
  if (!(host instanceof PageHost)) return openAlone(host, server, pagePath, options);
  if (!options.clock) return host.open(server, pagePath, options);
  const session = await openAlone(host.browser, server, pagePath, options);
  host.alone.add(session);
  return session;
}

// Registers file-level hooks that start one server, one browser and one
// shared context for the tests of a file; `suite.open(path, options)` opens a
// page on them.
export function pageSuite() {
  const suite = {
    server: null,
    browser: null,
    host: null,
    open: (pagePath, options) => openPage(suite.host, suite.server, pagePath, options),
    url: (pagePath) => suite.server.url(pagePath),
  };
  before(async () => {
    suite.server = await startServer();
    suite.browser = await launchBrowser();
    suite.host = new PageHost(suite.browser);
  });
  afterEach(() => suite.host?.releaseLeftovers());
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}
