// Hints as the player gets them in the page: first where to look, then why
// with the cells, then Place; a supposition shown one consequence at a time
// on the board, without touching the player's grid, up to the broken rule.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pageAsFile } from '../harness.mjs';
import { generate } from '../../../game/src/core/generator.js';
import { nextHint } from '../../../game/src/core/hints.js';
import { gridFromString, lineCells } from '../../../game/src/core/rules.js';

const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));
const classOf = (page, i) => page.getAttribute(`#cell-${i}`, 'class');

async function playCode(page, code) {
  await page.click('#btn-new');
  await page.fill('#new-code', code);
  await page.keyboard.press('Enter');
  const shows = (c) => document.getElementById('puzzle-label').textContent.includes(c);
  // A game with moves is only replaced once the player says so.
  await page.waitForFunction((c) => document.querySelector('#dlg-confirm[open]')
    || document.getElementById('puzzle-label').textContent.includes(c), code);
  if (await page.locator('#dlg-confirm[open]').count()) await page.click('#confirm-yes');
  await page.waitForFunction(shows, code);
}

// The moves that the hints themselves would make before the first
// supposition on this puzzle, and that supposition.
function movesBeforeTrial(size, seed) {
  const p = generate(size, 'hard', seed);
  const solution = gridFromString(p.solution);
  const cells = gridFromString(p.givens);
  const moves = [];
  for (;;) {
    const h = nextHint(cells, solution, size);
    if (h.technique === 'trial') return { moves, hint: h };
    assert.notEqual(h.technique, 'done', 'the puzzle needs a supposition');
    cells[h.cell] = h.value;
    moves.push([h.cell, h.value]);
  }
}

describe('hints in stages', { timeout: 120000 }, () => {
  let file, B, page;
  before(async () => {
    file = pageAsFile();
    B = await launchBrowser({ locale: 'en-US' });
    page = await B.context.newPage();
    await page.goto(file.url);
    await page.waitForSelector('#board .cell');
  });
  after(async () => { await B?.close(); file.remove(); });

  test('where to look, then why with the cells, then Place', async () => {
    await playCode(page, '6e-stages');
    const n = 6;
    await page.click('#btn-hint');
    const nudge = await page.textContent('#message');
    const m = /^Look at (row|column) (\d)\.$/.exec(nudge);
    assert.ok(m, nudge);
    const k = (m[1] === 'row' ? 0 : n) + Number(m[2]) - 1;
    for (const i of lineCells(n, k)) assert.match(await classOf(page, i), /\blook\b/);
    assert.equal(await page.locator('#board .cell.hint').count(), 0, 'no cell given away yet');
    assert.ok(await page.isVisible('#btn-why') && await page.isHidden('#btn-apply'));
    assert.equal((await doc(page)).game.hints, 1);
    await page.click('#btn-why');
    const reason = await page.textContent('#message');
    const at = /^Row (\d), column (\d)\./.exec(reason);
    assert.ok(at, reason);
    const cell = (Number(at[1]) - 1) * n + Number(at[2]) - 1;
    assert.ok(lineCells(n, k).includes(cell), 'the cell is in the line of the nudge');
    assert.match(await classOf(page, cell), /\bhint\b/);
    assert.ok(await page.locator('#board .cell.because').count() > 0, 'the cells behind the reason are marked');
    assert.ok(await page.isHidden('#btn-why') && await page.isVisible('#btn-apply'));
    await page.click('#btn-apply');
    const g = (await doc(page)).game;
    assert.equal(g.cells[cell], g.solution[cell]);
    assert.equal(g.hints, 1, 'one hint, however many stages were read');
  });

  test('a supposition, one consequence at a time, ends in a broken rule', async () => {
    const n = 6;
    const seed = 't17';
    const { moves, hint } = movesBeforeTrial(n, seed);
    await playCode(page, `6h-${seed}`);
    for (const [i, v] of moves) for (let c = 0; c < v; c++) await page.click(`#cell-${i}`);
    const before = (await doc(page)).game.cells;
    await page.click('#btn-hint');
    assert.match(await page.textContent('#message'), /^Look at row \d\.$/);
    await page.click('#btn-why');
    assert.match(await page.textContent('#message'), /^Row \d, column \d\. Suppose (a sun|a moon) in the marked cell/);
    assert.equal(await page.getAttribute(`#cell-${hint.cell}`, 'data-v'), String(hint.wrong), 'the supposed symbol is drawn');
    assert.match(await classOf(page, hint.cell), /\bsupposed\b/);
    assert.match(await page.getAttribute(`#cell-${hint.cell}`, 'aria-label'), /supposed/);
    let supposed = 1;
    for (const step of hint.chain.steps) {
      assert.equal((await page.textContent('#btn-why')).trim(), 'Next step');
      await page.click('#btn-why');
      const text = await page.textContent('#message');
      assert.match(text, /^Row \d, column \d\. Then: /);
      assert.match(await classOf(page, step.cell), /\bhint\b/);
      assert.equal(await page.getAttribute(`#cell-${step.cell}`, 'data-v'), String(step.value));
      assert.equal(await page.locator('#board .cell.supposed').count(), ++supposed);
    }
    await page.click('#btn-why');
    assert.match(await page.textContent('#message'), /So the supposition is wrong: the marked cell is (a sun|a moon)\.$/);
    assert.ok(await page.isVisible('#btn-apply'));
    assert.equal((await doc(page)).game.cells, before, 'supposing never changes the grid');
    await page.click('#btn-apply');
    const g = (await doc(page)).game;
    assert.equal(g.cells[hint.cell], g.solution[hint.cell]);
    assert.equal(await page.locator('#board .cell.supposed').count(), 0);
  });
});
