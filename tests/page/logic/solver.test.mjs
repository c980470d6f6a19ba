import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SUN, MOON, EMPTY, isValidSolution, SIZES } from '../../../game/src/core/rules.js';
import { basicForced } from '../../../game/src/core/rules.js';
import { analyseLine, solve, randomCompletion } from '../../../game/src/core/solver.js';
import { countSolutions } from './exhaustive.mjs';
import { makeRng } from '../../../game/src/core/rng.js';
import { grid } from './helpers.mjs';

// Line given as text; returns its masks.
const line = (str) => {
  let s = 0, m = 0;
  [...str].forEach((ch, j) => { if (ch === 'S') s |= 1 << j; if (ch === 'M') m |= 1 << j; });
  return { s, m, n: str.length };
};
const show = (n, f) => [...Array(n)].map((_, j) => (f.sun & (1 << j) ? 'S' : f.moon & (1 << j) ? 'M' : '.')).join('');

describe('level-1 deductions on a line', () => {
  const cases = [
    ['pair forces both neighbours', '..SS..', '.M..M.'],
    ['pair at the edge', 'MM....', '..S...'],
    ['sandwich forces the middle', '.S.S..', '..M...'],
    ['full count fills the rest', 'SS.M.S', '..M.M.'],
    ['nothing to see', '.S..M.', '......'],
  ];
  for (const [name, input, expected] of cases) {
    test(name, () => {
      const { s, m, n } = line(input);
      assert.equal(show(n, basicForced(s, m, n)), expected);
    });
  }
  test('broken lines are reported as contradictions', () => {
    for (const bad of ['SSS...', 'SSMSS.', '.MMM..', 'SMSMSS']) {
      const { s, m, n } = line(bad);
      assert.equal(basicForced(s, m, n), null, bad);
    }
  });
});

describe('line analysis', () => {
  test('finds what level 1 cannot', () => {
    // "M...SM": no pair, no sandwich, no full count. The middle needs two
    // suns and a moon: SSM and SMS fit, MSS would make three suns with the
    // sun at position 4. So position 1 is a sun in every completion.
    const { s, m, n } = line('M...SM');
    const f = basicForced(s, m, n);
    const r = analyseLine(s, m, n, null);
    assert.ok(r.count > 0);
    assert.equal(show(n, f), '......');
    assert.equal(show(n, r), '.S....');
    assert.equal(r.count, 2);
  });
  test('every forced cell holds in every completion', () => {
    const rng = makeRng('line-analysis');
    for (let trial = 0; trial < 300; trial++) {
      const n = 10;
      let s = 0, m = 0;
      for (let j = 0; j < n; j++) {
        const r = rng.int(4);
        if (r === 0) s |= 1 << j; else if (r === 1) m |= 1 << j;
      }
      const r = analyseLine(s, m, n, null);
      const completions = [];
      for (let p = 0; p < 1 << n; p++) {
        const q = ~p & ((1 << n) - 1);
        const txt = p.toString(2);
        if ((p & s) !== s || (p & m) !== 0) continue;
        if (txt.split('1').length - 1 !== n / 2) continue;
        if ((p & (p >> 1) & (p >> 2)) || (q & (q >> 1) & (q >> 2))) continue;
        completions.push(p);
      }
      if (!completions.length) { assert.equal(r, null); continue; }
      const all = completions.reduce((a, p) => a & p, (1 << n) - 1);
      const any = completions.reduce((a, p) => a | p, 0);
      assert.equal(r.sun, all & ~(s | m));
      assert.equal(r.moon, ~any & ((1 << n) - 1) & ~(s | m));
    }
  });
  test('excluded lines (no duplicates) narrow the choice', () => {
    const { s, m, n } = line('SMSM..');
    const without = analyseLine(s, m, n, null);
    assert.equal(without.count, 2); // SMSMSM, SMSMMS
    const withEx = analyseLine(s, m, n, [0b010101]);
    assert.equal(withEx.count, 1);
    assert.equal(show(n, withEx), '....MS');
  });
});

describe('solve', () => {
  test('completes a grid to a valid solution, rating included', () => {
    const sol = randomCompletion(new Uint8Array(36), 6, makeRng('sol'));
    assert.ok(isValidSolution(sol, 6));
    const puzzle = sol.slice();
    for (let i = 0; i < 36; i += 3) puzzle[i] = EMPTY;
    const r = solve(puzzle, 6, 3);
    assert.equal(r.status, 'solved');
    assert.deepEqual(r.cells, sol);
    assert.ok(r.level >= 1 && r.level <= 3);
  });
  test('reports contradictions', () => {
    // Row 1 forces a moon between its suns, which makes three moons in column 2.
    assert.equal(solve(grid(['S.S...', '.M....', '.M....', '......', '......', '......']), 6, 1).status, 'contradiction');
    assert.equal(solve(grid(['SSS...', '......', '......', '......', '......', '......']), 6, 1).status, 'contradiction');
  });
  test('an empty grid is stuck, not solved', () => {
    assert.equal(solve(new Uint8Array(36), 6, 3).status, 'stuck');
  });
  test('lower levels never solve more than higher ones', () => {
    const rng = makeRng('levels');
    for (let t = 0; t < 60; t++) {
      const n = SIZES[t % 3 + 1];
      const sol = randomCompletion(new Uint8Array(n * n), n, rng);
      const p = sol.map((v) => (rng.next() < 0.45 ? v : EMPTY));
      const r = [1, 2, 3].map((lv) => solve(p, n, lv));
      const rank = (x) => n * n - x.cells.filter((v) => v === EMPTY).length;
      assert.ok(rank(r[0]) <= rank(r[1]) && rank(r[1]) <= rank(r[2]));
      for (const x of r) assert.notEqual(x.status, 'contradiction', 'clues from a real solution never contradict');
    }
  });
});

// The core promise: the deduction solver never completes a grid that has
// more than one solution, and when it completes one it finds the solution.
describe('solver agrees with exhaustive search', () => {
  for (const n of [6, 8, 10]) {
    test(`random partial grids of size ${n}`, () => {
      const rng = makeRng(`agree-${n}`);
      let solvedCount = 0, multi = 0;
      for (let t = 0; t < 120; t++) {
        const sol = randomCompletion(new Uint8Array(n * n), n, rng);
        const keep = 0.2 + rng.next() * 0.35;
        const p = sol.map((v) => (rng.next() < keep ? v : EMPTY));
        const count = countSolutions(p, n, 2);
        const r = solve(p, n, 3);
        assert.ok(count >= 1);
        if (r.status === 'solved') {
          solvedCount++;
          assert.equal(count, 1, 'solver completed a grid with several solutions');
          assert.deepEqual(r.cells, sol);
        }
        if (count > 1) { multi++; assert.notEqual(r.status, 'solved'); }
      }
      // Both branches must have been exercised for the test to mean something.
      assert.ok(solvedCount > 5 && multi > 5, `solved ${solvedCount}, multiple ${multi}`);
    });
  }
});

describe('random completion', () => {
  test('gives valid, varied grids for every size', () => {
    for (const n of SIZES) {
      const rng = makeRng(`fill-${n}`);
      const seen = new Set();
      for (let k = 0; k < 5; k++) {
        const g = randomCompletion(new Uint8Array(n * n), n, rng);
        assert.ok(isValidSolution(g, n));
        seen.add(g.join(''));
      }
      assert.equal(seen.size, 5);
    }
  });
  test('respects cells already placed', () => {
    const start = new Uint8Array(64);
    start[0] = SUN; start[9] = MOON; start[63] = SUN;
    const g = randomCompletion(start, 8, makeRng('keep'));
    assert.equal(g[0], SUN); assert.equal(g[9], MOON); assert.equal(g[63], SUN);
  });
});
