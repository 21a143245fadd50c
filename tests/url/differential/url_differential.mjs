// Differential test: the URL probe against the JavaScript URL object of Node
// over a generated corpus of a few thousand inputs. Every answer must be the
// same, or be explained by one of the documented differences below.
//
//   node url_differential.mjs <url_probe> <urltestdata.json>
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

const [probe, wptData] = process.argv.slice(2);
if (!probe || !wptData) {
  console.error('usage: url_differential.mjs <url_probe> <urltestdata.json>');
  process.exit(2);
}

// A small seeded generator keeps the corpus the same on every run.
let seed = 0x5eed1234;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const schemes = ['http', 'https', 'HTTPS', 'ws', 'wss', 'ftp', 'file', 'blob:https', 'blob:http',
  'thevessmark', 'sc', 'data', 'mailto', 'javascript', 'about', 'vessmark', 'a+b-c.d'];
const separators = ['://', '://', '://', ':/', ':', ':\\\\', ':///', '://\\', ':////', ':\\/'];
const userinfos = ['', '', '', 'user@', 'user:pass@', ':pass@', '@', 'a@b@', 'us%20er:p%40ss@',
  'ü:ö@', 'a:b:c@', 'u ser@', 'u\\ser@'];
const hosts = ['site.example', 'SITE.Example', 'www.site.example', 'site.example.', 'bücher.example',
  'faß.de', 'xn--bcher-kva.example', '127.0.0.1', '0x7f.1', '0177.0.0.1', '2130706433',
  '1.2.3.256', '1.2.3', '4294967296', '[::1]', '[0:0::1]', '[::ffff:1.2.3.4]',
  '[1:2:3:4:5:6:7:8]', '[1::2::3]', '[::1', 'exa mple', 'ex%41mple', 'ex%zzample', 'localhost',
  'LOCALHOST', '', 'a..b', '%C3%BC.example', '日本.jp', 'ex^ample', 'ex|ample', 'ex<ample',
  'ümlaut-.example', 'ا.example', 'example.com%00', 'Ｇｏ.com', 'a.b.c.d.e', '0x100000000'];
const ports = ['', '', '', ':', ':80', ':443', ':21', ':8080', ':65535', ':65536', ':0', ':08080',
  ':8x'];
const paths = ['', '/', '/', '/a/b', '/a/../b', '/a/./b/', '/%2e%2E/x', '/a\\b', '/ä ö', '/a%2fb',
  '/..', '/a/b/..', '/C:/x', '/c|/x', '//double', '/ö', '/a^b', '/{}`', '/a%', '/.%2e/',
  '/launchers/vessmark-client', '/social/mensajes', '/_next/static/chunk.js'];
const queries = ['', '', '?', '?a=1&b=2', "?q=ä ö'\"<>", '?%zz', '?chat=%2D', '?a?b'];
const fragments = ['', '', '#', '#frag', '#ä `x', '#a#b', '#%41'];
const wrappers = [(s) => s, (s) => s, (s) => s, (s) => `  ${s} `, (s) => `\t${s}\n`,
  (s) => s.replace(/\//, '/\t'), (s) => `\u0000${s}\u001f`, (s) => s.replace(/:/, '\n:')];

const corpus = [];
const add = (input, base = null) => {
  if (input.isWellFormed() && (base === null || base.isWellFormed())) corpus.push({ input, base });
};

// 1. The conformance inputs.
for (const c of JSON.parse(readFileSync(wptData, 'utf8'))) {
  if (typeof c === 'object') add(c.input, c.base ?? null);
}
// 2. Absolute URLs built from parts.
for (let i = 0; i < 2600; ++i) {
  const url = pick(schemes) + pick(separators) + pick(userinfos) + pick(hosts) + pick(ports) +
    pick(paths) + pick(queries) + pick(fragments);
  add(pick(wrappers)(url));
}
// 3. Relative references against bases of every kind.
const relatives = ['', '?q', '#f', '/abs', 'rel', '../up', '//other.example/p', '\\\\other\\x',
  './a/./b', '..', 'https:rel', 'http:rel', 'file:x', 'C|/y', '/C:/z', '?', '#', 'sc:x', ' a b '];
const bases = ['https://site.example/a/b?c#d', 'file:///C:/dir/file', 'sc://h/p/q', 'mailto:x@y',
  'http://u:p@h:81/p', 'blob:https://site.example/uuid', 'thevessmark://user/abc', 'sc:opaque'];
for (const r of relatives) for (const b of bases) add(r, b);
// 4. Links of the application's scheme, as deep links arrive.
const kinds = ['user', 'card', 'messages', 'group-messages', 'USER', 'desktop-login', 'x y'];
const ids = ['abc', 'a-b_c', 'ñandú', '%C3%B1and%C3%BA', '%E4%B8%AD', '%FF', 'a/b', 'a b', '',
  '日本語', 'x'.repeat(101), '%2e%2e', '..', 'A'.repeat(43)];
for (let i = 0; i < 300; ++i) {
  add(`thevessmark://${pick(kinds)}/${pick(ids)}${pick(['', '', '?q', '#f', ':1'])}`);
}

// The probe answers all inputs in one run.
const run = spawnSync(probe, [], {
  input: corpus.map((c) => JSON.stringify(c)).join('\n') + '\n',
  maxBuffer: 256 * 1024 * 1024,
  encoding: 'utf8',
});
if (run.status !== 0) {
  console.error(`probe failed: status ${run.status}\n${run.stderr}`);
  process.exit(1);
}
const answers = run.stdout.trimEnd().split('\n').map((line) => JSON.parse(line));
if (answers.length !== corpus.length) {
  console.error(`probe answered ${answers.length} of ${corpus.length} inputs`);
  process.exit(1);
}

function nodeAnswer({ input, base }) {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    return { href: u.href, origin: u.origin, protocol: u.protocol, username: u.username,
      password: u.password, host: u.host, hostname: u.hostname, port: u.port,
      pathname: u.pathname, search: u.search, hash: u.hash };
  } catch {
    return { failure: true };
  }
}

// Differences with a known cause: the probe follows rules of the current URL
// standard that this Node release predates or gets wrong. A rule either
// rewrites the probe's answer into Node's form (the difference is explained
// when the rewritten answers agree) or recognises the case outright.
const replacePathname = (answer, pathname) => {
  let at = answer.protocol.length;
  if (answer.href.startsWith(answer.protocol + '//')) {
    const credentials = answer.username || answer.password
      ? answer.username.length + (answer.password ? answer.password.length + 1 : 0) + 1 : 0;
    at += 2 + credentials + answer.host.length;
  } else if (answer.href.startsWith(answer.protocol + '/.') && answer.pathname.startsWith('//')) {
    at += 2;
  }
  return { ...answer, pathname,
    href: answer.href.slice(0, at) + pathname + answer.href.slice(at + answer.pathname.length) };
};
const special = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:']);
const known = [
  {
    reason: 'an all-ASCII domain is only lower-cased, so an invalid "xn--" label is kept ' +
      '(Node still runs it through IDNA and fails)',
    rewrite: (c, ours, theirs) =>
      (theirs.failure && !ours.failure && /xn--/i.test(c.input + (c.base ?? '')) ? theirs : ours),
  },
  {
    reason: '"^" is in the path percent-encode set (Node leaves it as is)',
    rewrite: (c, ours) => (ours.pathname?.includes('%5E') && !c.input.includes('%5E')
      ? replacePathname(ours, ours.pathname.replaceAll('%5E', '^')) : ours),
  },
  {
    reason: 'a space that ends an opaque path before "?" or "#" is written %20 (Node keeps it)',
    rewrite: (c, ours) => (!ours.failure && !ours.pathname.startsWith('/') && ours.host === '' &&
      ours.pathname.endsWith('%20') && !c.input.includes('%20')
      ? replacePathname(ours, ours.pathname.replace(/%20$/, ' ')) : ours),
  },
  {
    reason: 'a final ".." segment of a non-special URL with a host leaves the path "/" ' +
      '(Node leaves it empty)',
    rewrite: (c, ours, theirs) => (!ours.failure && !special.has(ours.protocol) &&
      ours.host !== '' && ours.pathname === '/' && theirs.pathname === '' ? replacePathname(ours, '') : ours),
  },
  {
    reason: 'a file URL\'s first segment that only begins like a drive letter ("a:b") is ' +
      'removed by a ".." segment like any other (Node keeps it)',
    explains: (c, ours, theirs) => ours.protocol === 'file:' && theirs.protocol === 'file:' &&
      /^\/[a-z][:|][^/\\?#]/i.test(theirs.pathname) && /(\.|%2e)(\.|%2e)/i.test(c.input),
  },
];

let same = 0;
const explained = new Map();
const unexplained = [];
corpus.forEach((c, i) => {
  const ours = answers[i];
  const theirs = nodeAnswer(c);
  if (JSON.stringify(ours) === JSON.stringify(theirs)) {
    ++same;
    return;
  }
  let rewritten = ours;
  const reasons = [];
  for (const rule of known.filter((k) => k.explains)) {
    if (rule.explains(c, ours, theirs)) reasons.push(rule.reason);
  }
  if (reasons.length > 0) {
    for (const reason of reasons) explained.set(reason, (explained.get(reason) ?? 0) + 1);
    return;
  }
  for (const rule of known.filter((k) => k.rewrite)) {
    const next = rule.rewrite(c, rewritten, theirs);
    if (next !== rewritten) reasons.push(rule.reason);
    rewritten = next;
  }
  if (JSON.stringify(rewritten) === JSON.stringify(theirs)) {
    for (const reason of reasons) explained.set(reason, (explained.get(reason) ?? 0) + 1);
  } else {
    unexplained.push({ case: c, probe: ours, node: theirs });
  }
});

console.log(`${corpus.length} inputs: ${same} identical, ` +
  `${corpus.length - same - unexplained.length} explained, ${unexplained.length} unexplained`);
for (const [reason, count] of explained) console.log(`  ${count} explained by: ${reason}`);
for (const d of unexplained.slice(0, 40)) console.log(JSON.stringify(d));
process.exit(unexplained.length === 0 ? 0 : 1);
