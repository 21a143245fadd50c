// The shell page's files as the store serves them: types, the page's policy,
// the document's shape (no inline script or style anywhere) and the logo.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, test } from 'node:test';
import { pageSuite } from '../harness.mjs';
import { shellBridge } from './shell_fixtures.mjs';

const suite = pageSuite();

describe('shell page: served files', () => {
  async function get(path) {
    const response = await fetch(suite.url(path));
    return { response, bytes: Buffer.from(await response.arrayBuffer()) };
  }

  const TYPE_CASES = [
    { path: '/index.html', type: 'text/html', policy: true },
    { path: '/', type: 'text/html', policy: true },
    { path: '/index.html?state=offline', type: 'text/html', policy: true },
    { path: '/shell.js', type: 'text/javascript', policy: false },
    { path: '/shell.css', type: 'text/css', policy: false },
    { path: '/icon.png', type: 'image/png', policy: false },
  ];

  for (const c of TYPE_CASES) {
    test(`store: ${c.path} is served as ${c.type}`, async () => {
      const { response } = await get(c.path);
      assert.equal(response.status, 200);
      assert.equal(response.headers.get('content-type'), c.type);
      assert.equal(response.headers.has('content-security-policy'), c.policy);
    });
  }

  test('store: the offline query reaches the page, not the lookup', async () => {
    const plain = await get('/index.html');
    const offline = await get('/index.html?state=offline');
    assert.ok(plain.bytes.equals(offline.bytes));
  });

  test('store: the document begins with "<!DOCTYPE html" and is UTF-8', async () => {
    const { bytes } = await get('/index.html');
    assert.equal(bytes.subarray(0, 14).toString('latin1'), '<!DOCTYPE html');
    assert.doesNotThrow(() => new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  });

  test('store: the page policy admits the shell script by self and allows no inline code', async () => {
    const { response } = await get('/index.html');
    const policy = response.headers.get('content-security-policy');
    const directives = Object.fromEntries(
      policy.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...sources]) => [name, sources]),
    );
    assert.ok(directives['script-src'].includes("'self'"));
    assert.ok(!directives['script-src'].includes("'unsafe-inline'"));
    assert.deepEqual(directives['style-src'], ["'self'"]);
    const script = (await get('/shell.js')).bytes;
    const hash = `'sha256-${createHash('sha256').update(script).digest('base64')}'`;
    if (directives['script-src'].length > 1) assert.ok(directives['script-src'].includes(hash), 'shell.js hash in script-src');
  });

  test('store: the logo is a 512 × 512 RGBA PNG', async () => {
    const { bytes } = await get('/icon.png');
    assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])));
    assert.equal(bytes.subarray(12, 16).toString('latin1'), 'IHDR');
    assert.deepEqual(
      { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20), depth: bytes[24], colour: bytes[25] },
      { width: 512, height: 512, depth: 8, colour: 6 },
    );
  });

  test('store: the document has no inline script, style or handler, links its style and ends with its script', async () => {
    const html = (await get('/index.html')).bytes.toString('utf8');
    const session = await suite.open('/index.html?state=offline', { bridge: shellBridge() });
    const shape = await session.page.evaluate((source) => {
      const doc = new DOMParser().parseFromString(source, 'text/html');
      const all = [...doc.querySelectorAll('*')];
      return {
        inlineScripts: [...doc.querySelectorAll('script')].filter((s) => !s.src || s.textContent.trim() !== '').length,
        scripts: [...doc.querySelectorAll('script')].map((s) => s.getAttribute('src')),
        styleElements: doc.querySelectorAll('style').length,
        styleAttributes: all.filter((el) => el.hasAttribute('style')).length,
        handlers: all.flatMap((el) => [...el.attributes].map((a) => a.name)).filter((name) => name.startsWith('on')),
        lastInBody: doc.body.lastElementChild.outerHTML,
        stylesheets: [...doc.head.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.getAttribute('href')),
        title: doc.title,
        lang: doc.documentElement.getAttribute('lang'),
        logos: [...doc.querySelectorAll('img')].map((img) => [img.getAttribute('src'), img.width, img.height, img.getAttribute('alt')]),
      };
    }, html);
    assert.deepEqual(shape, {
      inlineScripts: 0,
      scripts: ['shell.js'],
      styleElements: 0,
      styleAttributes: 0,
      handlers: [],
      lastInBody: '<script src="shell.js"></script>',
      stylesheets: ['shell.css'],
      title: 'The Vessmark',
      lang: 'es',
      logos: [['icon.png', 38, 38, ''], ['icon.png', 100, 100, 'The Vessmark']],
    });
    await session.close();
  });
});
