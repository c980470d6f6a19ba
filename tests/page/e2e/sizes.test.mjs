// Every phone and desktop size in both languages at the browser's text size
// of 16, 24 and 32 px: the board stays at least 280 px wide, nothing is wider
// than the window, no control covers another (the footer once covered the
// lesson's buttons), and at the default text size everything fits the
// window without scrolling. Larger text may make the page scroll down.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, pageAsFile, ROOT } from '../harness.mjs';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
const VIEWPORTS = [[320, 568], [360, 640], [390, 844], [1440, 900]];
const TEXT_PX = [16, 24, 32];

// Measured in the page: what overlaps, what sticks out, the board's size.
function measure() {
  const vw = window.innerWidth, vh = window.innerHeight;
  const els = [...document.querySelectorAll('#app button, #board, #message, #save-status, .timer-box, #puzzle-label, .banner')]
    .filter((el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; });
  const name = (el) => el.id || el.className?.baseVal || el.className;
  const rects = els.map((el) => el.getBoundingClientRect());
  const overlaps = [];
  for (let a = 0; a < els.length; a++) {
    for (let b = a + 1; b < els.length; b++) {
      if (els[a].contains(els[b]) || els[b].contains(els[a])) continue;
      const w = Math.min(rects[a].right, rects[b].right) - Math.max(rects[a].left, rects[b].left);
      const h = Math.min(rects[a].bottom, rects[b].bottom) - Math.max(rects[a].top, rects[b].top);
      if (w > 0.5 && h > 0.5) overlaps.push(`${name(els[a])} / ${name(els[b])}`);
    }
  }
  const bottom = Math.max(...rects.map((r) => r.bottom + window.scrollY));
  const board = document.getElementById('board').getBoundingClientRect();
  return { overlaps, overflowX: document.documentElement.scrollWidth - vw, below: bottom - vh, board: Math.min(board.width, board.height) };
}

describe('every size and text size', { timeout: 300000 }, () => {
  let file;
  before(() => { file = pageAsFile(); });
  after(() => file.remove());

  for (const locale of ['en-US', 'fr-FR']) {
    test(`${locale}: board, overlaps and overflow`, async (t) => {
      const B = await launchBrowser({ locale });
      try {
        const page = await B.context.newPage();
        const cdp = await page.context().newCDPSession(page);
        for (const px of TEXT_PX) {
          await cdp.send('Page.setFontSizes', { fontSizes: { standard: px } });
          for (const [width, height] of VIEWPORTS) {
            await page.setViewportSize({ width, height });
            // A fresh profile's first start: the lesson is offered, the
            // busiest the side panel gets.
            await page.goto(file.url);
            await page.evaluate(() => localStorage.clear());
            await page.reload();
            await page.waitForSelector('#lesson-offer:not([hidden])');
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const m = await page.evaluate(measure);
            const where = `${locale} at ${width}x${height}, text ${px} px`;
            await page.screenshot({ path: join(SHOTS, `sizes-${locale}-${width}x${height}-${px}.png`), fullPage: false });
            assert.ok(m.board >= 280, `${where}: board ${m.board.toFixed(0)} px`);
            assert.ok(m.overflowX <= 0, `${where}: ${m.overflowX} px wider than the window`);
            assert.deepEqual(m.overlaps, [], `${where}: controls overlap`);
            if (px === 16) assert.ok(m.below <= 0.5, `${where}: ${m.below.toFixed(0)} px below the window`);
            if (px === 16 && width < 500) {
              // Statistics reflows to the phone's width: no hidden sideways scroll.
              await page.click('#btn-stats');
              const wide = await page.evaluate(() => [...document.querySelectorAll('#dlg-stats .table-frame')]
                .map((f) => f.scrollWidth - f.clientWidth).filter((d) => d > 0));
              assert.deepEqual(wide, [], `${where}: a Statistics table is wider than the dialog`);
              await page.keyboard.press('Escape');
            }
            t.diagnostic(`${where}: board ${m.board.toFixed(0)} px, ${Math.max(0, m.below).toFixed(0)} px to scroll`);
          }
        }
      } finally {
        await B.close();
      }
    });
  }

  // The first move takes the lesson's offer away, and the panel under the
  // board grew shorter: the board moved down 28 px with it at 390x844, so
  // that the player's second tap hit the cell above the one aimed at, and
  // grew 16 px at 320x568. The panel now keeps its height until the next
  // game, and the board keeps to the top of its area.
  test('the board stays under the finger as the panel under it changes during a game', async (t) => {
    for (const [width, height] of VIEWPORTS) {
      // A fresh profile each time: its first start offers the lesson.
      const B = await launchBrowser({ viewport: { width, height }, hasTouch: true, locale: 'en-US' });
      try {
        const page = await B.context.newPage();
        const boardRect = () => page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => {
          const r = document.getElementById('board').getBoundingClientRect();
          drawn([r.left, r.top, r.width].map(Math.round));
        }))));
        await page.goto(file.url);
        await page.waitForSelector('#lesson-offer:not([hidden])');
        const before = await boardRect();
        // A sun where the solution has one: a wrong move would make the hint
        // below one about mistakes, with no buttons.
        const i = await page.evaluate(() => {
          const g = window.vorbelune.doc.game;
          return [...g.givens].findIndex((c, k) => c === '0' && g.solution[k] === '1');
        });
        await page.tap(`#board .cell[data-i="${i}"] .bg`);
        await page.waitForSelector('#lesson-offer[hidden]', { state: 'attached' });
        assert.deepEqual(await boardRect(), before, `at ${width}x${height}: the board moved`);
        // A hint's longer text and buttons may take some of the board's
        // height where it has none to spare, but a board that kept its size
        // kept its place; and once the hint goes with the next move, the
        // board stays as it was.
        await page.click('#btn-hint');
        await page.waitForSelector('#btn-why:not([hidden]), #btn-apply:not([hidden])');
        const hinted = await boardRect();
        if (hinted[2] === before[2]) assert.deepEqual(hinted, before, `at ${width}x${height}: the board moved with the hint`);
        const j = await page.evaluate((k) => [...window.vorbelune.doc.game.cells].findIndex((c, n) => c === '0' && n !== k), i);
        await page.tap(`#board .cell[data-i="${j}"] .bg`);
        await page.waitForSelector('#btn-why[hidden]', { state: 'attached' });
        await page.waitForSelector('#btn-apply[hidden]', { state: 'attached' });
        assert.deepEqual(await boardRect(), hinted, `at ${width}x${height}: the board grew back when the hint went`);
        t.diagnostic(`${width}x${height}: board ${before[2]} px, ${hinted[2]} px from the first hint on`);
        // Starting the game again gives the room back: the board as big as
        // at a start with no offer.
        await page.click('#btn-restart');
        await page.click('#confirm-yes');
        const restarted = await boardRect();
        await page.reload();
        await page.waitForSelector('#board .cell');
        assert.deepEqual(restarted, await boardRect(), `at ${width}x${height}: the room was not given back`);
      } finally {
        await B.close();
      }
    }
  });

  test('a 14x14 on a phone zooms to twice its size, scrolls by touch and still takes taps', async () => {
    const B = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      assert.equal(await page.isVisible('#btn-zoom'), false, 'no zoom for an 8x8');
      await page.click('#btn-new');
      await page.fill('#new-code', '14e-zoom1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#board .cell').length === 196);
      // As drawn: the board and its counters take their size in the frame
      // after the change, before that frame is painted.
      const cellPx = () => page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() =>
        drawn(document.querySelector('#board .cell .bg').getBoundingClientRect().width)))));
      const before = await cellPx();
      await page.tap('#btn-zoom');
      assert.equal(await page.getAttribute('#btn-zoom', 'aria-pressed'), 'true');
      const after = await cellPx();
      assert.ok(after > 1.8 * before && after >= 36, `cells ${before.toFixed(0)} then ${after.toFixed(0)} px`);
      assert.ok(await page.evaluate(() => { const a = document.querySelector('.board-area'); return a.scrollWidth > a.clientWidth; }),
        'the zoomed board scrolls in its frame');
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page itself does not');
      const g = await page.evaluate(() => window.vorbelune.doc.game);
      const i = [...g.givens].findIndex((c, k) => c === '0' && k % 14 < 5 && k < 14 * 5);
      await page.tap(`#board .cell[data-i="${i}"] .bg`);
      await page.waitForFunction((k) => window.vorbelune.doc.game.cells[k] === '1', i);
      await page.screenshot({ path: join(SHOTS, 'zoom-14x14-390x844.png') });
      await page.tap('#btn-zoom');
      assert.ok(Math.abs(await cellPx() - before) < 1, 'back to the whole grid');
    } finally {
      await B.close();
    }
  });

  // Two fingers as a touch screen sends them (through CDP): pressed one after
  // the other `from` px apart about `mid`, moved in steps to `to` px apart,
  // lifted.
  async function pinch(cdp, mid, from, to, steps = 8) {
    const points = (d) => [{ x: mid.x - d / 2, y: mid.y, id: 0 }, { x: mid.x + d / 2, y: mid.y, id: 1 }];
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(from).slice(0, 1) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: points(from) });
    for (let k = 1; k <= steps; k++) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: points(from + ((to - from) * k) / steps) });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  test('a pinch zooms a 14x14 on a phone about the fingers, places nothing, and a tap after it lands on its cell', async () => {
    const B = await launchBrowser({ viewport: { width: 390, height: 844 }, hasTouch: true, locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      await page.click('#btn-new');
      await page.fill('#new-code', '14e-pinch1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#board .cell').length === 196);
      const cdp = await B.context.newCDPSession(page);
      const game = () => page.evaluate(() => window.vorbelune.doc.game);
      const cellPx = () => page.evaluate(() => document.querySelector('#board .cell .bg').getBoundingClientRect().width);
      const centre = (i) => page.evaluate((k) => {
        const r = document.querySelector(`#board .cell[data-i="${k}"] .bg`).getBoundingClientRect();
        return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }, i);
      const cellUnder = ({ x, y }) => page.evaluate(([px, py]) => document.elementFromPoint(px, py)?.closest('.cell')?.dataset.i, [x, y]);
      const { givens } = await game();
      const playedOf = (g) => page.evaluate((d) => window.vorbelune.doc.stats[d].played, g.difficulty);
      const playedBefore = await playedOf(await game());
      const before = await cellPx();

      // Fingers 60 px apart spread to 150 px: 2.5 times, about a cell near the middle.
      const mid = await centre(7 * 14 + 6);
      await pinch(cdp, mid, 60, 150);
      const zoomed = await cellPx();
      assert.ok(Math.abs(zoomed / before - 2.5) < 0.15, `cells ${before.toFixed(1)} then ${zoomed.toFixed(1)} px`);
      assert.equal(await page.getAttribute('#btn-zoom', 'aria-pressed'), 'true');
      assert.equal(await cellUnder(mid), String(7 * 14 + 6), 'the cell between the fingers stays under them');
      const pinched = await game();
      assert.deepEqual([pinched.cells, pinched.history.length, pinched.redo.length], [givens, 0, 0],
        'the first finger placed nothing that stays');
      assert.deepEqual([pinched.counted, await playedOf(pinched)], [false, playedBefore],
        'a pinch is no game played in the statistics');

      // A tap on an empty cell in view after the zoom places its symbol there, and only there.
      const area = await page.evaluate(() => { const r = document.querySelector('.board-area').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });
      let target = -1;
      for (let i = 0; i < 196 && target < 0; i++) {
        if (givens[i] !== '0') continue;
        const c = await centre(i);
        if (c.x > area[0] + 20 && c.x < area[2] - 20 && c.y > area[1] + 20 && c.y < area[3] - 20) target = i;
      }
      assert.ok(target >= 0, 'an empty cell in view');
      const at = await centre(target);
      assert.equal(await cellUnder(at), String(target));
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...at, id: 0 }] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await page.waitForFunction((k) => window.vorbelune.doc.game.cells[k] === '1', target);
      const tapped = await game();
      assert.deepEqual([...tapped.cells].flatMap((c, i) => (c === givens[i] ? [] : [i])), [target]);

      // Fingers closing as far back again, about the middle of the frame: the whole grid.
      await pinch(cdp, { x: (area[0] + area[2]) / 2, y: (area[1] + area[3]) / 2 }, 150, 60);
      const whole = await cellPx();
      assert.ok(Math.abs(whole - before) < 1, `cells ${whole.toFixed(1)} px, not ${before.toFixed(1)}`);
      assert.equal(await page.getAttribute('#btn-zoom', 'aria-pressed'), 'false');
      assert.equal((await game()).cells, tapped.cells, 'closing the fingers placed nothing either');
    } finally {
      await B.close();
    }
  });
});
