#!/usr/bin/env node
// How long puzzle generation takes inside Chromium, the browser the game
// ships to: every size and difficulty over a set of seeds, timed in the page
// itself. The budget is 1 s for the hardest (14x14 hard).
//   node bench/game_generate.mjs [seeds per case, default 20]
import { mkdtempSync, copyFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launchBrowser, PAGE } from '../tests/page/harness.mjs';

const seeds = Number(process.argv[2]) || 20;
const dir = mkdtempSync(join(tmpdir(), 'vorbelune-bench-'));
copyFileSync(PAGE, join(dir, 'Vorbelune.html'));
const B = await launchBrowser();
try {
  const page = await B.context.newPage();
  await page.goto(pathToFileURL(join(dir, 'Vorbelune.html')).href);
  await page.waitForFunction(() => window.vorbelune && window.vorbelune.generate);
  const rows = await page.evaluate((seeds) => {
    const out = [];
    for (const size of [6, 8, 10, 12, 14]) {
      for (const difficulty of ['easy', 'medium', 'hard']) {
        const times = [];
        for (let k = 0; k < seeds; k++) {
          const t0 = performance.now();
          window.vorbelune.generate(size, difficulty, `bench-${k}`);
          times.push(performance.now() - t0);
        }
        times.sort((a, b) => a - b);
        out.push({ size, difficulty, median: times[times.length >> 1], max: times[times.length - 1] });
      }
    }
    return out;
  }, seeds);
  const ua = await page.evaluate(() => navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0]);
  console.log(`puzzle generation in ${ua}, ${seeds} seeds per case (ms)`);
  console.log('size  difficulty  median     max');
  for (const r of rows) {
    console.log(`${String(r.size).padStart(4)}  ${r.difficulty.padEnd(10)}  ${r.median.toFixed(1).padStart(6)}  ${r.max.toFixed(1).padStart(6)}`);
  }
  const hardest = rows.find((r) => r.size === 14 && r.difficulty === 'hard');
  console.log(`hardest (14x14 hard): worst ${hardest.max.toFixed(1)} ms, budget 1000 ms: ${hardest.max < 1000 ? 'within' : 'OVER'}`);
  process.exitCode = hardest.max < 1000 ? 0 : 1;
} finally {
  await B.close();
  rmSync(dir, { recursive: true, force: true });
}
