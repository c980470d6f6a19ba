#!/usr/bin/env node
// Time from the moment the launcher has served the page (navigation
// responseEnd) to the first frame with the board drawn, over several fresh
// loads through a launcher. The budget is 200 ms.
//   node bench/page_paint.mjs [launcher path] [loads, default 10] [page.html ...]
// The launcher defaults to build/native/vorbelune (or $VORBELUNE_LAUNCHER);
// tests/page/fake_launcher.mjs works too. The page defaults to
// game/Vorbelune.html; with several pages (an older build beside the current
// one, say) the loads alternate between them through the one launcher (it
// reads its page afresh on every request) and the one browser, so all are
// measured under the same load. Pin the run to a CPU set with taskset to
// compare on equal terms.
import { startLauncher, launchBrowser, launcherPath, PAGE, sleep } from '../tests/page/harness.mjs';
import { resolve, join, dirname } from 'node:path';
import { copyFileSync, readFileSync, writeFileSync, rmSync, mkdirSync } from 'node:fs';

const launcher = process.argv[2] ? resolve(process.argv[2]) : launcherPath();
const loads = Number(process.argv[3]) || 10;
const pages = process.argv.slice(4).map((p) => resolve(p));
if (!pages.length) pages.push(PAGE);

const stat = (a) => {
  const s = a.filter((x) => Number.isFinite(x)).sort((x, y) => x - y);
  if (!s.length) return 'not reported';
  return `median ${s[s.length >> 1].toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

const runs = pages.map((page) => ({ page, save: null, paint: [], fcp: [] }));
const L = await startLauncher(launcher, { page: pages[0] });
const B = await launchBrowser({ viewport: { width: 1920, height: 1080 } });
try {
  const tab = await B.context.newPage();
  for (let k = 0; k < loads; k++) {
    for (const run of runs) {
      // Alternate a fresh start (no save yet) and a restore of this page's
      // own save from its previous load, the two ways the page begins.
      copyFileSync(run.page, join(L.dir, 'Vorbelune.html'));
      rmSync(L.dataFile, { force: true });
      if (k % 2 === 1 && run.save) {
        mkdirSync(dirname(L.dataFile), { recursive: true });
        writeFileSync(L.dataFile, run.save);
      }
      await tab.goto(L.url);
      await tab.waitForFunction(() => window.__vorbelunePaintedAt !== undefined);
      const r = await tab.evaluate(() => {
        const nav = performance.getEntriesByType('navigation')[0];
        const fc = performance.getEntriesByName('first-contentful-paint')[0];
        const mark = (name) => (performance.getEntriesByName(name)[0]?.startTime ?? NaN) - nav.responseEnd;
        return { paint: window.__vorbelunePaintedAt - nav.responseEnd, fcp: fc ? fc.startTime - nav.responseEnd : NaN,
          script: mark('vorbelune-script'), data: mark('vorbelune-data') };
      });
      if (process.env.VERBOSE) console.log(run.page, JSON.stringify(r));
      run.paint.push(r.paint);
      run.fcp.push(r.fcp);
      // Leaving flushes the save; give the launcher a moment to write it.
      await tab.goto('about:blank');
      await sleep(300);
      try { run.save = readFileSync(L.dataFile, 'utf8'); } catch { run.save = null; }
    }
  }
  console.log(`launcher: ${launcher}`);
  let over = false;
  for (const run of runs) {
    const worst = Math.max(...run.paint);
    over ||= !(worst < 200);
    console.log(`page: ${run.page}`);
    console.log(`  board painted after the page was served, ${loads} loads: ${stat(run.paint)}`);
    console.log(`  first contentful paint after the page was served (when Chromium reports it): ${stat(run.fcp)}`);
    console.log(`  budget 200 ms: ${worst < 200 ? 'within' : 'OVER'}`);
  }
  process.exitCode = over ? 1 : 0;
} finally {
  await B.close();
  await L.stop();
}
