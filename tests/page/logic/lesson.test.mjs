import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { LESSON_STEPS, stepCells, stepAnswer, judgeStep } from '../../../game/src/core/lesson_steps.js';
import { EMPTY, SUN, MOON, lineMasks, hasTriple, popcount } from '../../../game/src/core/rules.js';
import { basicForced } from '../../../game/src/core/rules.js';

const WIDTH = 6;

// Rows of six that keep every rule: no three alike, three of each, no two
// rows the same.
function keepsRules(cells, rows) {
  const seen = new Set();
  for (let r = 0; r < rows; r++) {
    const line = cells.slice(r * WIDTH, r * WIDTH + WIDTH);
    const { s, m } = lineMasks(line, WIDTH, 0);
    if (hasTriple(s) || hasTriple(m) || popcount(s) !== 3 || popcount(m) !== 3) return false;
    if (seen.has(line.join())) return false;
    seen.add(line.join());
  }
  return true;
}

// Every way to fill a step's free cells that keeps the rules.
function completions(step) {
  const start = stepCells(step);
  const free = start.map((v, i) => (v === EMPTY ? i : -1)).filter((i) => i >= 0);
  const out = [];
  for (let bits = 0; bits < 1 << free.length; bits++) {
    const g = [...start];
    free.forEach((i, k) => { g[i] = bits & (1 << k) ? MOON : SUN; });
    if (keepsRules(g, step.rows.length)) out.push(g);
  }
  return out;
}

describe('the first lesson', () => {
  test('teaches the three rules and the pair and sandwich, and ends', () => {
    assert.deepEqual(LESSON_STEPS.map((s) => s.key), ['rule1', 'pair', 'sandwich', 'rule2', 'rule3', 'done']);
  });
  for (const step of LESSON_STEPS.filter((s) => s.rows.length)) {
    test(`${step.key}: the answer is the only completion that keeps the rules`, () => {
      const all = completions(step);
      assert.deepEqual(all, [stepAnswer(step)]);
      const givens = stepCells(step);
      givens.forEach((v, i) => { if (v !== EMPTY) assert.equal(stepAnswer(step)[i], v, 'the answer keeps the givens'); });
    });
  }
  test('the technique steps are solved by that technique alone, on one line', () => {
    for (const key of ['pair', 'sandwich', 'rule1']) {
      const step = LESSON_STEPS.find((s) => s.key === key);
      const { s, m } = lineMasks(stepCells(step), WIDTH, 0);
      const f = basicForced(s, m, WIDTH);
      const answer = stepAnswer(step);
      const free = stepCells(step).map((v, i) => (v === EMPTY ? i : -1)).filter((i) => i >= 0);
      for (const i of free) assert.ok((answer[i] === SUN ? f.sun : f.moon) & (1 << i), `${key}: cell ${i} is not forced`);
    }
  });
  test('judging the player\'s cells: open, wrong as soon as one is wrong, right when all are', () => {
    const step = LESSON_STEPS.find((s) => s.key === 'pair'); // '.MM.SM' → 'SMMSSM'
    const at = (changes) => { const g = stepCells(step); for (const [i, v] of changes) g[i] = v; return judgeStep(step, g); };
    const cases = [[[], 'open'], [[[0, SUN]], 'open'], [[[0, MOON]], 'wrong'], [[[0, SUN], [3, MOON]], 'wrong'], [[[0, SUN], [3, SUN]], 'right']];
    for (const [changes, want] of cases) assert.equal(at(changes), want, JSON.stringify(changes));
  });
});
