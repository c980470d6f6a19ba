#!/usr/bin/env node
// Time from the moment the launcher has served the page (navigation
// responseEnd) to the first frame with the board drawn, over several fresh
// loads through a launcher. The budget is 200 ms.
//   node bench/page_paint.mjs [launcher path] [loads, default 10]
// The launcher defaults to build/native/vorbelune (or $VORBELUNE_LAUNCHER);
// tests/page/fake_launcher.mjs works too.
import { startLauncher, launchBrowser, launcherPath } from '../tests/page/harness.mjs';
import { resolve } from 'node:path';

const launcher = process.argv[2] ? resolve(process.argv[2]) : launcherPath();
const loads = Number(process.argv[3]) || 10;
const L = await startLauncher(launcher);
const B = await launchBrowser({ viewport: { width: 1920, height: 1080 } });
try {
  const page = await B.context.newPage();
  const paint = [];
  const fcp = [];
  for (let k = 0; k < loads; k++) {
    // Alternate a fresh start and a restore, the two ways the page begins.
    if (k % 2 === 0) await page.goto('about:blank');
    await page.goto(L.url);
    await page.waitForFunction(() => window.__vorbelunePaintedAt !== undefined);
    const r = await page.evaluate(() => {
      const nav = performance.getEntriesByType('navigation')[0];
      const fc = performance.getEntriesByName('first-contentful-paint')[0];
      const mark = (name) => (performance.getEntriesByName(name)[0]?.startTime ?? NaN) - nav.responseEnd;
      return { paint: window.__vorbelunePaintedAt - nav.responseEnd, fcp: fc ? fc.startTime - nav.responseEnd : NaN,
        script: mark('vorbelune-script'), data: mark('vorbelune-data') };
    });
    paint.push(r.paint);
    if (process.env.VERBOSE) console.log(JSON.stringify(r));
    fcp.push(r.fcp);
  }
  const stat = (a) => { const s = a.filter((x) => Number.isFinite(x)).sort((x, y) => x - y);
    if (!s.length) return 'not reported'; return `median ${s[s.length >> 1].toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`; };
  console.log(`launcher: ${launcher}`);
  console.log(`board painted after the page was served, ${loads} loads: ${stat(paint)}`);
  console.log(`first contentful paint after the page was served (when Chromium reports it): ${stat(fcp)}`);
  const worst = Math.max(...paint);
  console.log(`budget 200 ms: ${worst < 200 ? 'within' : 'OVER'}`);
  process.exitCode = worst < 200 ? 0 : 1;
} finally {
  await B.close();
  await L.stop();
}
