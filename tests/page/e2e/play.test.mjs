// What players hit in the page itself, without a launcher (file://): losing
// progress by a click, replaying the daily, counts and records, the keyboard
// and the clock. Each test starts from a fresh browser profile.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, waitFor, pageAsFile, hintUpToPlace } from '../harness.mjs';

const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));
const shown = async (page) => { const d = await doc(page); return d.showing === 'daily' ? d.dailyGame : d.game; };
const freeCells = (g) => [...g.givens].map((c, i) => (c === '0' && g.cells[i] === '0' ? i : -1)).filter((i) => i >= 0);
const clickTo = async (page, i, v) => { for (let k = 0; k < v; k++) await page.click(`#board .cell[data-i="${i}"]`); };
const active = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);

async function solveShown(page) {
  const g = await shown(page);
  // Clicks cycle empty → sun → moon, so from any value the count is modular.
  for (let i = 0; i < g.cells.length; i++) await clickTo(page, i, (Number(g.solution[i]) - Number(g.cells[i]) + 3) % 3);
  await page.waitForSelector('#dlg-win[open]');
}

describe('playing in the page', { timeout: 240000 }, () => {
  let file, url, B, page;
  before(() => { file = pageAsFile(); url = file.url; });
  after(() => file.remove());
  const fresh = async (locale = 'en-US') => {
    B = await launchBrowser({ locale });
    page = await B.context.newPage();
    await page.goto(url);
    await page.waitForSelector('#board .cell');
  };
  const close = async () => { await B?.close(); B = null; };

  test('the first puzzle counts as played only from its first move', async () => {
    await fresh();
    try {
      const d = await doc(page);
      assert.equal(d.stats[d.game.difficulty].played, 0);
      await clickTo(page, freeCells(d.game)[0], 1);
      await clickTo(page, freeCells(d.game)[1], 1);
      assert.equal((await doc(page)).stats[d.game.difficulty].played, 1);
    } finally { await close(); }
  });

  test('Enter in New game means Play; with moves on the board it asks first', async () => {
    await fresh();
    try {
      const before = await doc(page);
      await clickTo(page, freeCells(before.game)[0], 1);
      await page.focus('#board');
      await page.keyboard.press('n');
      await page.waitForSelector('#dlg-new[open]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('#dlg-confirm[open]');
      assert.match(await page.textContent('#confirm-text'), /1 moves?\)/);
      // Enter on the question keeps the game: the safe answer has the focus.
      await page.keyboard.press('Enter');
      await page.waitForSelector('#dlg-confirm', { state: 'hidden' });
      assert.equal((await doc(page)).game.seed, before.game.seed);
      await page.keyboard.press('n');
      await page.keyboard.press('Enter');
      await page.click('#confirm-yes');
      await waitFor(async () => (await doc(page)).game.seed !== before.game.seed, { what: 'the new game' });
      // An untouched game is replaced without a question.
      const second = (await doc(page)).game.seed;
      await page.keyboard.press('n');
      await page.keyboard.press('Enter');
      await waitFor(async () => (await doc(page)).game.seed !== second, { what: 'the third game' });
      assert.equal(await page.isVisible('#dlg-confirm'), false);
    } finally { await close(); }
  });

  test('a typed puzzle code plays that puzzle', async () => {
    await fresh();
    try {
      await page.click('#btn-new');
      await page.fill('#new-code', '6h-abc123');
      await page.keyboard.press('Enter');
      await waitFor(async () => (await doc(page)).game.seed === 'abc123', { what: 'the coded puzzle' });
      const g = (await doc(page)).game;
      assert.deepEqual([g.size, g.difficulty], [6, 'hard']);
      assert.match(await page.textContent('#puzzle-label'), /6h-abc123/);
    } finally { await close(); }
  });

  test('a past day\'s daily puzzle plays again from the archive, as a regular game', async () => {
    await fresh();
    try {
      await page.click('#btn-new');
      assert.ok(await page.getAttribute('#new-date', 'max') < await page.evaluate(() => new Date().toLocaleDateString('sv')), 'today is not in the archive');
      await page.fill('#new-date', '2026-12-20');
      await page.click('#new-start');
      await waitFor(async () => (await doc(page)).game.seed === 'daily-2026-12-20', { what: 'the past daily' });
      const d = await doc(page);
      // The same grid the daily of that day was: same size, difficulty and seed.
      const expected = await page.evaluate(() => window.vorbelune.generate(10, 'medium', 'daily-2026-12-20').givens);
      assert.deepEqual([d.game.size, d.game.difficulty, d.game.givens, d.game.daily], [10, 'medium', expected, null]);
      assert.equal(d.dailyGame, null, 'the daily slot is untouched');
      assert.equal(await page.textContent('#puzzle-label'), 'Puzzle of 20 December 2026, replayed');
    } finally { await close(); }
  });

  test('the daily has its own slot and, once solved, is not replayed', async () => {
    await fresh('fr-FR');
    try {
      const regular = await doc(page);
      await clickTo(page, freeCells(regular.game)[0], 2);
      await page.click('#btn-daily');
      await waitFor(async () => (await doc(page)).showing === 'daily', { what: 'the daily' });
      // The date reads as French writes it.
      assert.match(await page.textContent('#puzzle-label'), /^Grille du jour · \d{1,2} [a-zéû]+ \d{4}$/);
      const daily = await shown(page);
      await clickTo(page, freeCells(daily)[0], 1);
      // Back to the regular game and to the daily again: each kept its moves.
      await page.click('#btn-new');
      await page.click('#new-resume');
      assert.equal((await doc(page)).showing, 'game');
      assert.equal((await doc(page)).game.history.length, 2, 'the regular game kept its moves');
      await page.click('#btn-daily');
      await waitFor(async () => (await doc(page)).showing === 'daily', { what: 'the daily again' });
      assert.equal((await shown(page)).history.length, 1, 'the daily kept its move');
      await solveShown(page);
      assert.match(await page.textContent('#win-text'), /Grilles du jour d’affilée : 1\./);
      await page.click('#dlg-win button[value="close"]');
      const after = await doc(page);
      await page.click('#btn-daily');
      await page.waitForTimeout(300);
      const again = await doc(page);
      assert.equal(again.dailyGame.solved, true, 'the solved daily is shown, not a fresh one');
      assert.equal(again.dailyGame.elapsedMs, after.dailyGame.elapsedMs);
      assert.deepEqual([again.stats.daily.played, again.stats.daily.won], [1, 1]);
      assert.match(await page.textContent('#message'), /résolue en \d+:\d\d, sans indice\. La prochaine arrive dans ((\d+ h )?\d+ min|moins d’une minute)\./);
    } finally { await close(); }
  });

  // Check and "show mistakes as you go" cost alike: a mistake pointed out
  // makes the win a helped one; a check that finds none costs nothing.
  for (const [what, wrongFirst, helped] of [['a check finding nothing', false, false], ['a check pointing out a mistake', true, true]]) {
    test(`${what}: ${helped ? 'no record' : 'the record counts'}`, async () => {
      await fresh();
      try {
        const g = (await doc(page)).game;
        const free = freeCells(g);
        const v = Number(g.solution[free[0]]);
        await clickTo(page, free[0], wrongFirst ? 3 - v : v);
        await page.click('#btn-check');
        assert.match(await page.textContent('#message'), wrongFirst ? /1 cell does not match/ : /No mistakes so far/);
        // Put it right and finish (clicks cycle, so from the wrong symbol one more gets there or wraps).
        await clickTo(page, free[0], ((v - Number((await doc(page)).game.cells[free[0]])) + 3) % 3);
        await solveShown(page);
        const text = await page.textContent('#win-text');
        const s = (await doc(page)).stats[g.difficulty];
        if (helped) {
          assert.match(text, /with mistakes shown\. With help: no record/);
          assert.deepEqual([s.hinted, s.streak, s.best[g.size]], [1, 0, undefined]);
        } else {
          assert.match(text, /with no help\. New record for this size!/);
          assert.deepEqual([s.hinted, s.streak, typeof s.best[g.size]], [0, 1, 'number']);
        }
      } finally { await close(); }
    });
  }

  test('a hint-only solve shows the hints and sets no record', async () => {
    await fresh();
    try {
      const g = (await doc(page)).game;
      for (let k = 0; k < freeCells(g).length; k++) {
        await hintUpToPlace(page);
        await page.click('#btn-apply');
      }
      await page.waitForSelector('#dlg-win[open]');
      const text = await page.textContent('#win-text');
      assert.match(text, /^Solved in \d+:\d\d with \d+ hints\. With help: no record, and the streak stays at 0\.$/);
      assert.doesNotMatch(text, /New record/);
      const s = (await doc(page)).stats[g.difficulty];
      assert.deepEqual([s.won, s.hinted, s.streak, s.best[g.size]], [1, 1, 0, undefined]);
      await page.evaluate(() => Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (x) => { window.__copied = x; } } }));
      await page.click('#win-share');
      await waitFor(async () => (await page.textContent('#share-done')).length > 0, { what: 'the share text' });
      // The card: result, streak, and the grid's shape without its answer.
      const card = (await page.evaluate(() => window.__copied)).split('\n');
      assert.match(card[0], new RegExp(`^Vorbelune · ${g.size}e-${g.seed} · Solved in \\d+:\\d\\d with \\d+ hints\\.$`));
      assert.equal(card[1], 'Current streak (Easy): 0.');
      assert.deepEqual(card.slice(2), Array.from({ length: g.size }, (x, r) => [...g.givens.slice(r * g.size, (r + 1) * g.size)]
        .map((c) => (c === '0' ? '□' : '■')).join('')));
    } finally { await close(); }
  });

  test('focus goes to the board when Undo disables under it', async () => {
    await fresh();
    try {
      const g = (await doc(page)).game;
      await clickTo(page, freeCells(g)[0], 1);
      await page.focus('#btn-undo');
      await page.keyboard.press('Enter');
      assert.equal(await page.isDisabled('#btn-undo'), true);
      assert.equal(await active(page), 'board');
      await page.focus('#btn-redo');
      await page.keyboard.press('Enter');
      assert.equal(await active(page), 'board');
    } finally { await close(); }
  });

  test('the clock stops while a dialog is open and while paused', async () => {
    await fresh();
    try {
      const elapsed = () => page.evaluate(() => { window.dispatchEvent(new Event('pagehide')); return window.vorbelune.doc.game.elapsedMs; });
      await page.click('#btn-rules');
      const t0 = await elapsed();
      await page.waitForTimeout(1500);
      assert.ok((await elapsed()) - t0 < 300, 'time ran behind the rules');
      await page.keyboard.press('Escape');
      await page.click('#btn-pause');
      assert.equal(await page.isVisible('#paused-cover'), true);
      const t1 = await elapsed();
      await page.waitForTimeout(1500);
      assert.ok((await elapsed()) - t1 < 300, 'time ran while paused');
      await page.click('#btn-pause');
      await page.waitForTimeout(1200);
      assert.ok((await elapsed()) - t1 >= 1000, 'the clock runs again');
    } finally { await close(); }
  });

  test('restart clears the moves after asking, and keeps the hints count', async () => {
    await fresh();
    try {
      const g = (await doc(page)).game;
      await hintUpToPlace(page);
      await page.click('#btn-apply');
      await page.click('#btn-restart');
      await page.click('#confirm-yes');
      const r = await waitFor(async () => { const x = (await doc(page)).game; return x.cells === g.givens && x; }, { what: 'the restart' });
      assert.equal(r.cells, g.givens);
      assert.deepEqual([r.history.length, r.hints], [0, 1]);
    } finally { await close(); }
  });
});
