// axe-core over a page of a session: the serious and critical violations of
// the page as it is rendered now (and those of the rules asked for), less the
// accepted exceptions.
//
//   const found = await seriousViolations(session.page, { exceptions });
//   assert.deepEqual(found, []);
//
// axe runs through the DevTools protocol (page.evaluate), which the page's
// content security policy does not govern, so the page itself is unchanged.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modulesRoot = process.env.VESSMARK_PAGES_NODE_MODULES ?? here;
const AXE_SOURCE = readFileSync(createRequire(path.join(modulesRoot, 'package.json')).resolve('axe-core/axe.min.js'), 'utf8');

const SEVERE = new Set(['serious', 'critical']);

// An exception: { rule, why, matches(node) } where node is axe's result node
// ({ target, html, any: [{ data }] }); a node it matches is not reported.
// `rules`: further rules whose violations count at any impact.
export async function seriousViolations(page, { exceptions = [], rules = [] } = {}) {
  // Given as text, the source runs as a script of its own (the policy forbids
  // the page an eval of it).
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.evaluate(AXE_SOURCE);
  const results = await page.evaluate(async () => {
    const run = await window.axe.run(document, { resultTypes: ['violations'] });
    return run.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => ({
        target: n.target.join(' '),
        html: n.html,
        impact: n.impact,
        data: n.any.concat(n.all, n.none).map((c) => c.data).find((d) => d && typeof d === 'object') ?? null,
      })),
    }));
  });
  const found = [];
  for (const violation of results) {
    for (const node of violation.nodes) {
      if (!SEVERE.has(node.impact ?? violation.impact) && !rules.includes(violation.id)) continue;
      if (exceptions.some((e) => e.rule === violation.id && e.matches(node))) continue;
      found.push(`${violation.id} (${node.impact ?? violation.impact}): ${node.target} ${node.html.slice(0, 120)}${node.data?.contrastRatio ? ` contrast ${node.data.contrastRatio}` : ''}`);
    }
  }
  return found;
}
