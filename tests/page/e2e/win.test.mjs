// The moment a puzzle is solved: the finished grid is seen before the win
// dialog, which opens only once the finishing tap is released, so lifting
// the finger never presses a button that appeared under it; the dialog then
// takes the focus on its heading, not on a button.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, pageAsFile, sleep, waitFor, ROOT } from '../harness.mjs';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));
const winOpen = (page) => page.evaluate(() => document.getElementById('dlg-win').open);

// The centre of cell i in the window, where a finger would touch it.
const cellCentre = (page, i) => page.evaluate((k) => {
  const r = document.querySelector(`#board .cell[data-i="${k}"] .bg`).getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}, i);

async function touch(cdp, type, p) {
  await cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x: p.x, y: p.y }] });
}

describe('winning', { timeout: 120000 }, () => {
  let file;
  before(() => { file = pageAsFile(); });
  after(() => file.remove());

  // The finishing cell is the free one nearest the middle of the window,
  // where the dialog's buttons appear.
  for (const [width, height] of [[390, 844], [360, 640]]) {
    test(`the finishing tap at ${width}x${height} leaves the win dialog open`, async () => {
      const B = await launchBrowser({ viewport: { width, height }, hasTouch: true, locale: 'en-US' });
      try {
        const page = await B.context.newPage();
        const cdp = await page.context().newCDPSession(page);
        await page.goto(file.url);
        await page.waitForSelector('#board .cell');
        // The offer going away would move the board under the taps.
        await page.tap('#btn-lesson-no');
        const g = (await doc(page)).game;
        const free = [...g.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
        const centres = await Promise.all(free.map((i) => cellCentre(page, i)));
        const dist = (p) => Math.hypot(p.x - width / 2, p.y - height / 2);
        const last = free[centres.indexOf(centres.reduce((a, b) => (dist(b) < dist(a) ? b : a)))];
        const order = [...free.filter((i) => i !== last), last];
        for (const i of order) {
          const p = await cellCentre(page, i);
          for (let k = 0; k < Number(g.solution[i]); k++) {
            await touch(cdp, 'touchStart', p);
            if (i === last && k === Number(g.solution[i]) - 1) {
              // The grid is solved while the finger is still down.
              await waitFor(async () => (await doc(page)).game.solved, { what: 'the solve' });
              await sleep(300);
              assert.equal(await winOpen(page), false, 'the dialog waits for the finger to lift');
            }
            await touch(cdp, 'touchEnd', p);
          }
          if (i !== last) {
            await waitFor(async () => (await doc(page)).game.cells[i] === g.solution[i], { what: `cell ${i} placed` });
          }
        }
        await page.waitForSelector('#dlg-win[open]', { timeout: 3000 });
        // Taps the page may still be delivering land on nothing.
        await sleep(600);
        assert.equal(await winOpen(page), true, 'the win dialog stayed open');
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'win-title');
        await page.screenshot({ path: join(SHOTS, `win-touch-${width}x${height}.png`) });
      } finally {
        await B.close();
      }
    });
  }

  test('with reduced motion the dialog follows at once and nothing sweeps', async () => {
    const B = await launchBrowser({ locale: 'fr-FR' });
    try {
      const page = await B.context.newPage();
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      const g = (await doc(page)).game;
      const free = [...g.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
      for (const i of free) for (let k = 0; k < Number(g.solution[i]); k++) await page.click(`#board .cell[data-i="${i}"]`);
      await page.waitForSelector('#dlg-win[open]', { timeout: 500 });
      assert.equal(await page.evaluate(() => document.getElementById('board').classList.contains('sweep')), false);
      assert.equal(await page.evaluate(() => document.activeElement?.id), 'win-title');
    } finally {
      await B.close();
    }
  });

  // The browser's sound and vibration stand-ins record what the page asks of
  // them: nothing at all until the switch is on.
  test('sound and vibration: off by default, one switch, a buzz only on touch', async () => {
    const B = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, locale: 'en-US' });
    try {
      await B.context.addInitScript(() => {
        window.__heard = [];
        window.__buzzed = [];
        window.AudioContext = class {
          constructor() { this.currentTime = 0; this.destination = {}; window.__heard.push('context'); }
          createOscillator() { return { frequency: {}, connect: (x) => x, start: () => window.__heard.push('tone'), stop() {} }; }
          createGain() { return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: (x) => x }; }
        };
        navigator.vibrate = (p) => { window.__buzzed.push(p); return true; };
      });
      const page = await B.context.newPage();
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      const g = (await doc(page)).game;
      const free = [...g.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
      const heard = () => page.evaluate(() => [window.__heard.length, window.__buzzed.length]);
      await page.tap(`#board .cell[data-i="${free[0]}"]`);
      assert.deepEqual(await heard(), [0, 0], 'silent by default');
      await page.click('#btn-settings');
      await page.check('#set-sound');
      await page.keyboard.press('Escape');
      assert.equal((await doc(page)).settings.sound, true);
      await page.tap(`#board .cell[data-i="${free[1]}"]`);
      const [tones, buzzes] = await heard();
      assert.ok(tones >= 2, 'a tone for the tap');
      assert.equal(buzzes, 1, 'a buzz for the tap');
      await page.focus('#board');
      await page.keyboard.press('Delete'); // the cursor is on the tapped cell
      assert.equal((await doc(page)).game.cells[free[1]], '0');
      assert.equal((await heard())[1], 1, 'no buzz for a key');
    } finally {
      await B.close();
    }
  });

  test('a placed symbol appears in the middle of its cell, not in its corner', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      const g = (await doc(page)).game;
      const i = [...g.givens].indexOf('0');
      await page.click(`#board .cell[data-i="${i}"]`);
      // Right after the tap, where it stays: placing animates nothing.
      const off = await page.evaluate((k) => {
        const sym = document.querySelector(`#cell-${k} .sym.sun`);
        const s = sym.getBoundingClientRect(), c = document.querySelector(`#cell-${k} .bg`).getBoundingClientRect();
        return { running: sym.getAnimations().length, dx: s.x + s.width / 2 - (c.x + c.width / 2), dy: s.y + s.height / 2 - (c.y + c.height / 2), size: c.width };
      }, i);
      assert.equal(off.running, 0, 'no animation on the placed symbol');
      assert.ok(Math.hypot(off.dx, off.dy) < off.size * 0.05, `the symbol is ${off.dx.toFixed(1)},${off.dy.toFixed(1)} px off the cell's middle`);
    } finally {
      await B.close();
    }
  });
});
