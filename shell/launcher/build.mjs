// Builds the launcher page into one folder: index.html, the classic script
// app.js (one IIFE, its legal comments linked into app.js.LEGAL.txt), the two
// style sheets, the text face, the artwork and the licence notices.
//
//   node build.mjs --out <folder>
import { build, transform } from 'esbuild';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// The text face's files (app.css names them), from their npm package.
const FONT_PACKAGE = '@fontsource-variable/inter';
const FONT_FILES = ['inter-latin-wght-normal.woff2', 'inter-latin-ext-wght-normal.woff2'];

export const OUTPUT_FILES = [
  'index.html',
  'app.js',
  'app.css',
  'tokens.css',
  'logo.png',
  'banner-dark.png',
  'banner-dark.webp',
  'banner-light.png',
  'banner-light.webp',
  ...FONT_FILES,
  'app.js.LEGAL.txt',
  'THIRD-PARTY-NOTICES.txt',
  'UI-THIRD-PARTY-NOTICES.txt',
  'NODE-LICENSE.txt',
];

function parseArgs(argv) {
  const i = argv.indexOf('--out');
  return { out: resolve(i >= 0 && argv[i + 1] ? argv[i + 1] : join(here, 'dist')) };
}

// The packages whose code ended up in the bundle, and the font package whose
// files the page ships, with their licence texts.
function uiNotices(metafile) {
  const packages = new Map([[FONT_PACKAGE, join(here, 'node_modules', ...FONT_PACKAGE.split('/'))]]);
  for (const input of Object.keys(metafile.inputs)) {
    const parts = input.split(/[\\/]/);
    const at = parts.lastIndexOf('node_modules');
    if (at < 0) continue;
    const name = parts[at + 1].startsWith('@') ? `${parts[at + 1]}/${parts[at + 2]}` : parts[at + 1];
    const dir = join(here, ...parts.slice(0, at + 1), ...name.split('/'));
    packages.set(name, dir);
  }
  const sections = [];
  for (const name of [...packages.keys()].sort()) {
    const dir = packages.get(name);
    const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    const licenceFile = ['LICENSE', 'LICENSE.md', 'LICENSE.txt', 'license', 'license.md', 'LICENCE'].find((f) =>
      existsSync(join(dir, f)),
    );
    const text = licenceFile ? readFileSync(join(dir, licenceFile), 'utf8').trim() : `License: ${pkg.license}`;
    sections.push(`${pkg.name} ${pkg.version} (${pkg.license})\n${'-'.repeat(40)}\n${text}\n`);
  }
  return (
    'Vessmark Client launcher page: third-party notices\n' +
    '==================================================\n\n' +
    'The launcher page bundles the following packages; of ' +
    FONT_PACKAGE +
    ' it ships the font files ' +
    FONT_FILES.join(' and ') +
    '.\n\n' +
    sections.join('\n')
  );
}

async function main() {
  const { out } = parseArgs(process.argv.slice(2));
  mkdirSync(out, { recursive: true });
  for (const f of OUTPUT_FILES) rmSync(join(out, f), { force: true });

  const result = await build({
    entryPoints: [join(here, 'src/main.tsx')],
    outfile: join(out, 'app.js'),
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['es2020'],
    minify: true,
    legalComments: 'linked',
    jsx: 'automatic',
    define: {
      'process.env.NODE_ENV': '"production"',
      // The page names the paths of the platform it is built for, as the
      // desktop built beside it judges them.
      __VESSMARK_PATH_STYLE__: JSON.stringify(process.platform === 'win32' ? 'windows' : 'posix'),
    },
    metafile: true,
    logLevel: 'warning',
    absWorkingDir: here,
  });
  if (!existsSync(join(out, 'app.js.LEGAL.txt'))) {
    writeFileSync(join(out, 'app.js.LEGAL.txt'), 'The bundled script carries no legal comments.\n');
  }
  writeFileSync(join(out, 'UI-THIRD-PARTY-NOTICES.txt'), uiNotices(result.metafile));

  const tailwind = join(here, 'node_modules', '.bin', 'tailwindcss');
  execFileSync(
    tailwind,
    ['-c', join(here, 'tailwind.config.cjs'), '-i', join(here, 'src/styles/tokens.css'), '-o', join(out, 'tokens.css'), '--minify'],
    { stdio: ['ignore', 'pipe', 'pipe'], cwd: here, env: { ...process.env, BROWSERSLIST_IGNORE_OLD_DATA: '1' } },
  );
  const appCss = await transform(readFileSync(join(here, 'src/styles/app.css'), 'utf8'), {
    loader: 'css',
    minify: true,
    target: ['chrome100'],
  });
  writeFileSync(join(out, 'app.css'), appCss.code);

  copyFileSync(join(here, 'src/index.html'), join(out, 'index.html'));
  for (const f of ['logo.png', 'banner-dark.png', 'banner-dark.webp', 'banner-light.png', 'banner-light.webp']) {
    copyFileSync(join(here, 'assets', f), join(out, f));
  }
  for (const f of FONT_FILES) {
    copyFileSync(join(here, 'node_modules', ...FONT_PACKAGE.split('/'), 'files', f), join(out, f));
  }
  copyFileSync(join(here, 'notices/THIRD-PARTY-NOTICES.txt'), join(out, 'THIRD-PARTY-NOTICES.txt'));
  copyFileSync(join(here, 'notices/NODE-LICENSE.txt'), join(out, 'NODE-LICENSE.txt'));

  const missing = OUTPUT_FILES.filter((f) => !existsSync(join(out, f)));
  if (missing.length > 0) throw new Error(`launcher page build is missing ${missing.join(', ')}`);
}

main().catch((e) => {
  console.error(e instanceof Error ? e.message : e);
  process.exit(1);
});
