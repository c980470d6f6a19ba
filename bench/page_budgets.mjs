#!/usr/bin/env node
// The page's four budgets in Chromium, in one run, each printed beside its
// budget; exits 1 when one is missed.
//   - the page's size: under 200 KB;
//   - the board painted after navigation through the launcher: at most 1.1x
//     the same page opened from a file (loads alternating in one tab);
//   - a new 14x14 hard, from the click on Play to the end of the first frame
//     with its board: under 150 ms;
//   - a tap on a 14x14 cell to the end of the next frame: p95 under 20 ms,
//     with a mouse (1440x900) and with touch (390x844), each beside the same
//     taps on a page that does next to nothing.
//
//   node bench/page_budgets.mjs [launcher path] [loads, default 20] [taps, default 220] [new games, default 20]
//
// The budgets hold on one CPU: run it pinned, with the launcher and the
// browser it starts inheriting the pin, in a private network namespace so that
// the launcher's fixed port is its own (bench/README.md, "Page budgets"):
//   unshare -rn sh -c 'ip link set lo up && taskset -c 3 node bench/page_budgets.mjs'
import { startLauncher, launchBrowser, launcherPath, pageAsFile, PAGE, sleep } from '../tests/page/harness.mjs';
import { resolve } from 'node:path';
import { statSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';

const launcher = process.argv[2] ? resolve(process.argv[2]) : launcherPath();
const loads = Number(process.argv[3]) || 20;
const taps = Number(process.argv[4]) || 220;
const newGames = Number(process.argv[5]) || 20;

const PAGE_BYTES = 200 * 1024;
const NAV_RATIO = 1.1;
const NEW_GAME_MS = 150;
const TAP_P95_MS = 20;

const sorted = (a) => a.filter(Number.isFinite).sort((x, y) => x - y);
const quantile = (s, q) => s[Math.min(s.length - 1, Math.max(0, Math.ceil(q * s.length) - 1))];
const median = (a) => quantile(sorted(a), 0.5);
const ms = (x) => `${x.toFixed(1)} ms`;
const summary = (a) => {
  const s = sorted(a);
  return `median ${ms(quantile(s, 0.5))}, p95 ${ms(quantile(s, 0.95))}, max ${ms(s[s.length - 1])} (${s.length})`;
};

const results = [];
function verdict(name, figure, within, budget) {
  results.push(within);
  console.log(`${name}: ${figure}\n  budget ${budget}: ${within ? 'within' : 'OVER'}`);
}

// In the page, at every pointerdown (capture, before the game's own handler):
// the event's time, then the end of the next frame's rendering. A message
// posted from the frame's requestAnimationFrame callback runs once that
// frame's style, layout and paint are done.
function recordTaps() {
  window.__taps = [];
  addEventListener('pointerdown', (e) => {
    const at = e.timeStamp;
    const cell = e.target.closest?.('.cell')?.dataset.i;
    requestAnimationFrame(() => {
      const raf = performance.now();
      const { port1, port2 } = new MessageChannel();
      port1.onmessage = () => window.__taps.push({ raf: raf - at, frame: performance.now() - at, cell,
        board: window.vorbelune?.doc.game.cells });
      port2.postMessage(0);
    });
  }, true);
}

// Centres of the board's cells that are not given, in client pixels.
function freeCellCentres() {
  const g = window.vorbelune.doc.game;
  const ctm = document.getElementById('board').getScreenCTM();
  const out = [];
  for (let i = 0; i < g.size * g.size; i++) {
    if (g.givens.charCodeAt(i) !== 48) continue;
    const p = new DOMPoint((i % g.size) * 100 + 50, Math.floor(i / g.size) * 100 + 50).matrixTransform(ctm);
    out.push({ x: p.x, y: p.y, i: String(i) });
  }
  return out;
}

const cpus = (readFileSync('/proc/self/status', 'utf8').match(/Cpus_allowed_list:\s*(\S+)/) || [])[1] || '?';
console.log(`launcher: ${launcher}\npage: ${PAGE}\nCPUs allowed: ${cpus}; load average ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
if (/[-,]/.test(cpus)) console.log('  (not pinned to one CPU: the budgets are set for one; run it under taskset -c N)');

// The page's size.
const bytes = statSync(PAGE).size;
verdict('page size', `${bytes.toLocaleString('en')} bytes`, bytes < PAGE_BYTES, `under ${PAGE_BYTES.toLocaleString('en')} bytes (200 KB)`);

// Opens a 14x14 hard through the New game dialog and returns the time from
// the click on Play to the end of the first frame showing its board.
async function newFourteenHard(tab) {
  await tab.click('#btn-new');
  await tab.check('#dlg-new input[name=size][value="14"]');
  await tab.check('#dlg-new input[name=difficulty][value="hard"]');
  await tab.evaluate(() => {
    const before = window.vorbelune.doc.game?.seed;
    window.__newGame = new Promise((done) => {
      document.getElementById('new-start').addEventListener('click', (e) => {
        const at = e.timeStamp;
        const frame = () => {
          const g = window.vorbelune.doc.game;
          if (!g || g.seed === before || g.size !== 14) { requestAnimationFrame(frame); return; }
          // This frame is the first to render the new board.
          const { port1, port2 } = new MessageChannel();
          port1.onmessage = () => done(performance.now() - at);
          port2.postMessage(0);
        };
        requestAnimationFrame(frame);
      }, { once: true, capture: true });
    });
  });
  await tab.click('#new-start');
  return tab.evaluate(() => Promise.race([window.__newGame,
    new Promise((_, fail) => setTimeout(() => fail(new Error('no new board drawn within 10 s')), 10000))]));
}

// Taps points in turn, each three times, at a player's pace: after each
// tap's frame, a random pause of 100-400 ms, so the taps fall at every phase
// of the frame clock.
async function tapPoints(tab, points, count, tapAt) {
  await tab.evaluate(recordTaps);
  for (let k = 0; k < count; k++) {
    const { x, y } = points[Math.floor(k / 3) % points.length];
    await tapAt(x, y);
    await tab.waitForFunction((n) => window.__taps.length >= n, k + 1, { timeout: 5000 });
    await sleep(100 + Math.random() * 300);
  }
  const taken = await tab.evaluate(() => window.__taps);
  return taken.map((t, k) => ({ ...t, aimedAt: points[Math.floor(k / 3) % points.length].i }));
}

// Free cells of the board, each cycling through sun, moon, empty.
const tapCells = async (tab, count, tapAt) => tapPoints(tab, await tab.evaluate(freeCellCentres), count, tapAt);

// The anchor: the same taps, the same way, on a page that only recolours a
// square under the pointer. What it measures is what the browser and this
// harness take for a tap whatever the page does.
const ANCHOR_PAGE = `<!doctype html><meta name="viewport" content="width=device-width">
<div id="pad" style="width:300px;height:300px;background:#ccd;touch-action:none"></div>
<script>let k = 0; pad.addEventListener('pointerdown', (e) => { e.preventDefault(); pad.style.background = k++ % 2 ? '#ccd' : '#dcc'; });</script>`;

async function anchorTaps(tab, count, tapAt) {
  await tab.setContent(ANCHOR_PAGE);
  return tapPoints(tab, [{ x: 150, y: 150 }], count, tapAt);
}

// The tap budget for one way of tapping: the game's taps, then the same on
// the anchor page. Each of the game's taps must have landed on the cell it
// was aimed at and changed the board, or the figures would time taps that
// did something else.
async function tapBudget(tab, way, tapAt) {
  const game = await tapCells(tab, taps, tapAt);
  const missed = game.filter((t, k) => t.cell !== t.aimedAt || (k > 0 && t.board === game[k - 1].board)).length;
  if (missed) throw new Error(`${missed} of ${game.length} ${way} taps missed their cell or changed nothing`);
  console.log(`${way} tap to the next frame's callback (requestAnimationFrame): ${summary(game.map((t) => t.raf))}`);
  const p95 = quantile(sorted(game.map((t) => t.frame)), 0.95);
  verdict(`${way} tap on a 14x14 to the end of the next frame`, summary(game.map((t) => t.frame)), p95 < TAP_P95_MS, `p95 under ${TAP_P95_MS} ms`);
  const anchor = await anchorTaps(tab, taps, tapAt);
  console.log(`  anchor, the same ${way} taps on a page that only recolours a square: ${summary(anchor.map((t) => t.frame))}`);
}

const L = await startLauncher(launcher);
const file = pageAsFile();
try {
  const desk = await launchBrowser({ viewport: { width: 1440, height: 900 } });
  try {
    // Through the launcher and from a file, alternating which goes first;
    // the first round (each side's fresh start) warms up and is not counted,
    // then each side restores its own save, as a player reopening the game.
    // Each load has a tab of its own, as the game opens in a window of its
    // own: the browser starts a page process for it either way, where one tab
    // going from one side to the other would reuse a process for some loads
    // and not for others, and the medians would fall between the two.
    const paint = { launcher: [], file: [] };
    const steps = { launcher: [], file: [] };
    for (let k = 0; k <= loads; k++) {
      const order = k % 2 ? ['file', 'launcher'] : ['launcher', 'file'];
      for (const side of order) {
        const load = await desk.context.newPage();
        await load.goto(side === 'launcher' ? L.url : file.url);
        await load.waitForFunction(() => window.__vorbelunePaintedAt !== undefined, null, { timeout: 10000 });
        const at = await load.evaluate(() => {
          const mark = (name) => performance.getEntriesByName(name)[0]?.startTime ?? NaN;
          return { served: performance.getEntriesByType('navigation')[0].responseEnd, script: mark('vorbelune-script'),
            data: mark('vorbelune-data'), painted: window.__vorbelunePaintedAt };
        });
        if (k > 0) { paint[side].push(at.painted); steps[side].push(at); }
        // Leaving flushes the save; give it a moment to land.
        await load.goto('about:blank');
        await sleep(200);
        await load.close();
      }
    }
    const ratio = median(paint.launcher) / median(paint.file);
    // Where the time goes: page served, script started, save read, painted.
    for (const side of ['file', 'launcher']) {
      const m = (key) => ms(median(steps[side].map((s) => s[key])));
      console.log(`  ${side}, medians after navigation: served ${m('served')}, script ${m('script')}, save read ${m('data')}, painted ${m('painted')}`);
    }
    console.log(`board painted after navigation, from a file: ${summary(paint.file)}`);
    console.log(`board painted after navigation, through the launcher: ${summary(paint.launcher)}`);
    verdict('through the launcher / from a file, medians', `${ratio.toFixed(2)}x`, ratio <= NAV_RATIO, `at most ${NAV_RATIO}x`);

    const tab = await desk.context.newPage();
    await tab.goto(L.url);
    await tab.waitForFunction(() => window.__vorbelunePaintedAt !== undefined, null, { timeout: 10000 });
    const fresh = [];
    for (let k = 0; k < newGames; k++) fresh.push(await newFourteenHard(tab));
    const freshP95 = quantile(sorted(fresh), 0.95);
    verdict('new 14x14 hard, click on Play to its board drawn', summary(fresh), freshP95 < NEW_GAME_MS, `p95 under ${NEW_GAME_MS} ms`);

    await tapBudget(tab, 'mouse', (x, y) => tab.mouse.click(x, y));
  } finally {
    await desk.close();
  }

  const phone = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, deviceScaleFactor: 3 });
  try {
    const tab = await phone.context.newPage();
    await tab.goto(L.url);
    await tab.waitForFunction(() => window.__vorbelunePaintedAt !== undefined, null, { timeout: 10000 });
    if (await tab.evaluate(() => window.vorbelune.doc.game?.size !== 14)) await newFourteenHard(tab);
    // A touchscreen's taps, made by the browser's own synthetic gestures: they
    // enter the browser where a touchscreen's do and reach the page as its
    // would. Touch events sent one by one over the DevTools protocol (as
    // playwright's touchscreen.tap does) skip that path, and the frame after
    // their touchstart comes one or two frames late on any page: on the
    // anchor, 24 ms median and 33 ms p95 that way, against 2.5 and 3.2 ms
    // this way, in one run.
    const cdp = await tab.context().newCDPSession(tab);
    const touchTap = (x, y) => cdp.send('Input.synthesizeTapGesture', { x, y, tapCount: 1, gestureSourceType: 'touch' });
    await tapBudget(tab, 'touch', touchTap);
  } finally {
    await phone.close();
  }
} finally {
  file.remove();
  await L.stop();
}
process.exitCode = results.every(Boolean) ? 0 : 1;
