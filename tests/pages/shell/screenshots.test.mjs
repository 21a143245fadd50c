// Screenshots of the shell page in each theme and language, online and
// offline, collapsed and with the settings dialog open, for a person to look
// at. They go to the build tree's artifacts folder.
import { test } from 'node:test';
import path from 'node:path';
import { artifactsDir, pageSuite } from '../harness.mjs';
import { shellBridge, windowState } from './shell_fixtures.mjs';

const suite = pageSuite();

const CASES = [];
for (const theme of ['dark', 'light']) {
  for (const locale of ['es', 'en']) {
    CASES.push({ name: `${theme}-${locale}-connecting`, path: '/index.html', prefs: { theme, locale } });
    CASES.push({ name: `${theme}-${locale}-offline`, path: '/index.html?state=offline', prefs: { theme, locale, lastSection: '/social/foros' } });
    CASES.push({ name: `${theme}-${locale}-collapsed`, path: '/index.html?state=offline', prefs: { theme, locale, sidebarExpanded: false }, state: windowState(true) });
    CASES.push({ name: `${theme}-${locale}-settings`, path: '/index.html?state=offline', prefs: { theme, locale }, settings: true });
  }
}

test('screenshots of the shell page', async (t) => {
  const dir = await artifactsDir('shell');
  for (const c of CASES) {
    await t.test(c.name, async () => {
      const session = await suite.open(c.path, { bridge: shellBridge({ prefs: c.prefs, state: c.state }) });
      await session.waitForCall('desktop_control');
      await session.idle();
      if (c.settings) {
        await session.page.click('#settings-button');
        await session.idle();
      }
      await session.page.screenshot({ path: path.join(dir, `${c.name}.png`) });
      await session.close();
    });
  }
});
