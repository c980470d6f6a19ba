#!/usr/bin/env node
// How long puzzle generation takes, and how the puzzles come out rated:
// every size and difficulty over a set of seeds, timed inside Chromium, the
// browser the game ships to (in the page itself), or with --node in node.
// A new game is drawn while the player waits for its board, and the rest of
// drawing it takes about 35 ms (113 ms from New game to the board when
// generation took 76 ms at the median); so that a new 14x14 hard paints within
// 150 ms, its generation has a budget of 110 ms, met by 99 in 100 seeds
// (the slowest are the seeds whose first draws need no supposition and are
// drawn again: see generator.js).
//   taskset -c 0 node bench/game_generate.mjs [seeds per case, default 100] [--node]
// For each case: median, 99th percentile and worst time, and how many
// puzzles came out with each rating: the technique level and the longest
// supposition's length in steps ("3/6": level 3, a chain of 6).
import { mkdtempSync, copyFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const BUDGET_MS = 110;
const args = process.argv.slice(2);
const inNode = args.includes('--node');
const seeds = Number(args.find((a) => /^\d+$/.test(a))) || 100;

// Runs in the page (or in node): must only use what it is given.
function measure(generate, seeds) {
  const out = [];
  generate(8, 'hard', 'warm-up');
  for (const size of [6, 8, 10, 12, 14]) {
    for (const difficulty of ['easy', 'medium', 'hard']) {
      const times = [];
      const ratings = {};
      for (let k = 0; k < seeds; k++) {
        const t0 = performance.now();
        const p = generate(size, difficulty, `bench-${k}`);
        times.push(performance.now() - t0);
        const key = `${p.rating}/${p.chain.length}`;
        ratings[key] = (ratings[key] || 0) + 1;
      }
      times.sort((a, b) => a - b);
      const at = (q) => times[Math.min(times.length - 1, Math.floor(times.length * q))];
      out.push({ size, difficulty, median: at(0.5), p99: at(0.99), max: times[times.length - 1], ratings });
    }
  }
  return out;
}

let rows, where;
if (inNode) {
  const { generate } = await import('../game/src/core/generator.js');
  rows = measure(generate, seeds);
  where = `node ${process.version}`;
} else {
  const { launchBrowser, PAGE } = await import('../tests/page/harness.mjs');
  const dir = mkdtempSync(join(tmpdir(), 'vorbelune-bench-'));
  copyFileSync(PAGE, join(dir, 'Vorbelune.html'));
  const B = await launchBrowser();
  try {
    const page = await B.context.newPage();
    await page.goto(pathToFileURL(join(dir, 'Vorbelune.html')).href);
    await page.waitForFunction(() => window.vorbelune && window.vorbelune.generate);
    // Given as source text, which the page's policy does not treat as eval.
    rows = await page.evaluate(`(${measure})(window.vorbelune.generate, ${seeds})`);
    where = await page.evaluate(() => navigator.userAgent.match(/Chrome\/[\d.]+/)?.[0]);
  } finally {
    await B.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

console.log(`puzzle generation in ${where}, ${seeds} seeds per case (ms)`);
console.log('size  difficulty  median     p99     max  ratings (level/longest chain: puzzles)');
for (const r of rows) {
  const ratings = Object.entries(r.ratings).sort().map(([k, v]) => `${k}: ${v}`).join(', ');
  console.log(`${String(r.size).padStart(4)}  ${r.difficulty.padEnd(10)}  ${r.median.toFixed(1).padStart(6)}  ${r.p99.toFixed(1).padStart(6)}  ${r.max.toFixed(1).padStart(6)}  ${ratings}`);
}
const hardest = rows.find((r) => r.size === 14 && r.difficulty === 'hard');
const within = hardest.p99 < BUDGET_MS;
console.log(`hardest (14x14 hard): 99th percentile ${hardest.p99.toFixed(1)} ms (worst ${hardest.max.toFixed(1)} ms), budget ${BUDGET_MS} ms: ${within ? 'within' : 'OVER'}`);
process.exitCode = within ? 0 : 1;
