// Fixture of the page bridge tests: the bridge call exactly as the desktop
// set-up builds it (printed by vessmark_print_bridge_call), a stand-in site
// served on loopback, and pages opened with the fake __DESKTOP_BRIDGE__ of
// the harness and the bridge call as their document-start script.
//
// The browser reaches every host through a loopback proxy that this fixture
// runs, so the stand-in site keeps real host names ("thevessmark.test" and
// "www.thevessmark.test") on their default port; nothing leaves the machine:
// the proxy answers only the hosts below and refuses tunnels.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, afterEach, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { PageHost, launchBrowser, openPage } from '../harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export const SITE_HOST = 'thevessmark.test';
export const SITE = `http://${SITE_HOST}`;
export const WWW_SITE = `http://www.${SITE_HOST}`;
export const OTHER = 'http://elsewhere.test';
const HOSTS = new Set([SITE_HOST, `www.${SITE_HOST}`, 'elsewhere.test']);

function findTool() {
  if (process.env.VESSMARK_PRINT_BRIDGE_CALL) return process.env.VESSMARK_PRINT_BRIDGE_CALL;
  const guess = path.resolve(here, '../../../build/tests/main/vessmark_print_bridge_call');
  if (existsSync(guess)) return guess;
  throw new Error('set VESSMARK_PRINT_BRIDGE_CALL to the built vessmark_print_bridge_call');
}

// The script the main webview runs, for the site at `siteUrl`.
export function bridgeCall(siteUrl = `${SITE}/`) {
  return execFileSync(findTool(), [siteUrl], { encoding: 'utf8' });
}

// Runs before the bridge call in every document: records what the page side
// can observe (the ready events, the previous window.open and its receiver).
function pageRecorder() {
  const record = {
    documentElementAtStart: document.documentElement !== null,
    ready: 0,
    opened: [],
    navigations: [],
    history: [],
  };
  Object.defineProperty(window, '__bridgeTest', { value: record, enumerable: false });
  window.addEventListener('vessmark:desktop-ready', (event) => {
    record.ready += 1;
    record.readyEvent = { type: event.constructor.name, bubbles: event.bubbles, cancelable: event.cancelable };
  });
  const previousOpen = window.open;
  record.previousOpen = previousOpen;
  // Strict, so that a call without a receiver shows as one.
  const openStandIn = function () {
    'use strict';
    const args = Array.from(arguments);
    record.opened.push({ args: args.map((a) => (a === undefined ? '<undefined>' : String(a))), receiverIsWindow: this === window });
    return 'window-object';
  };
  window.open = openStandIn;
  record.openStandIn = openStandIn;
}

// A minimal site document for any path; `/framed` holds a same-origin frame.
function sitePage(url) {
  const title = `site ${url.pathname}`;
  const frame = url.pathname === '/framed' ? '<iframe id="frame" src="/inner"></iframe>' : '';
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${title}</title></head>` +
    `<body><main id="content">${frame}</main></body></html>`;
}

// The loopback proxy; `requests` lists "host path?query" of every page asked for.
async function startSite() {
  const requests = [];
  const server = createServer((req, res) => {
    let url;
    try {
      url = new URL(req.url);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (!HOSTS.has(url.hostname) || url.port !== '') {
      res.writeHead(502).end();
      return;
    }
    requests.push(`${url.host} ${url.pathname}${url.search}`);
    if (url.pathname === '/favicon.ico') {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(sitePage(url));
  });
  server.on('connect', (_req, socket) => socket.end('HTTP/1.1 403 Forbidden\r\n\r\n'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    proxy: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// File-level hooks: one stand-in site, one browser and one shared context for
// the tests of a file.
// `suite.open(url, options)` opens `url` with the fake bridge (harness
// options) and the bridge call built for the stand-in site.
export function bridgeSuite() {
  const script = bridgeCall();
  const suite = {
    site: null,
    browser: null,
    host: null,
    script,
    async open(url, options = {}) {
      const server = { url: () => url };
      const session = await openPage(suite.host, server, '', {
        ...options,
        initScripts: [pageRecorder, script, ...(options.initScripts ?? [])],
      });
      return session;
    },
    requests: () => [...suite.site.requests],
  };
  before(async () => {
    suite.site = await startSite();
    suite.browser = await launchBrowser({ proxy: { server: suite.site.proxy } });
    suite.host = new PageHost(suite.browser);
  });
  afterEach(() => suite.host?.releaseLeftovers());
  after(async () => {
    await suite.browser?.close();
    await suite.site?.close();
  });
  return suite;
}

// Page side: what the test recorder saw.
export async function recorded(session, frame = session.page) {
  return frame.evaluate(() => {
    const r = window.__bridgeTest;
    return r
      ? { documentElementAtStart: r.documentElementAtStart, ready: r.ready, readyEvent: r.readyEvent, opened: r.opened,
          navigations: r.navigations, history: r.history }
      : null;
  });
}

// Cancels and records every "vessmark:navigate" from now on, as a site router
// that takes every navigation over would.
export async function takeOverNavigations(session) {
  await session.page.evaluate(() => {
    window.addEventListener('vessmark:navigate', (event) => {
      window.__bridgeTest.navigations.push({
        detail: event.detail,
        cancelable: event.cancelable,
        bubbles: event.bubbles,
        type: event.constructor.name,
      });
      event.preventDefault();
    });
  });
}

export async function takeNavigations(session) {
  return session.page.evaluate(() => window.__bridgeTest.navigations.splice(0));
}

// The URLs of the navigations the page itself asks the browser for from now
// on (also those the browser then hands elsewhere, as a deep link).
export async function watchRequestedNavigations(session) {
  const requested = [];
  const cdp = await session.context.newCDPSession(session.page);
  await cdp.send('Page.enable');
  cdp.on('Page.frameRequestedNavigation', (event) => requested.push(event.url));
  return requested;
}

// Checks what one action of a table row did, with every navigation taken
// over: the "vessmark:navigate" it offered (`row.navigation`, a detail) and
// the calls made since `callsBefore` (`row.external`: open_external's url).
export async function expectOutcome(session, row, callsBefore) {
  const navigations = (await takeNavigations(session)).map((n) => n.detail);
  assert.deepEqual(navigations, row.navigation ? [row.navigation] : [], `${row.name}: navigation`);
  await session.idle(50);
  assert.deepEqual(
    session.calls.slice(callsBefore),
    row.external ? [{ command: 'open_external', args: { url: row.external } }] : [],
    `${row.name}: calls`,
  );
}

// Resolves once `done()` holds; fails after `timeout` ms.
export async function eventually(done, { timeout = 20000, what = 'the condition' } = {}) {
  const end = Date.now() + timeout;
  while (!done()) {
    if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
