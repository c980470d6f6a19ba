import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SUN, MOON, EMPTY, cellOf } from '../../../game/src/core/rules.js';
import { nextHint, hintStages } from '../../../game/src/core/hints.js';
import { solve, randomCompletion } from '../../../game/src/core/solver.js';
import { basicForced } from '../../../game/src/core/rules.js';
import { generate } from '../../../game/src/core/generator.js';
import { gridFromString, findViolations, lineMasks, lineCells, hasTriple, popcount } from '../../../game/src/core/rules.js';
import { formatHint, formatHintStage } from '../../../game/src/core/i18n.js';
import { makeRng } from '../../../game/src/core/rng.js';
import { CHAIN_CAP, followChain, masksOf } from '../../../game/src/core/suppose.js';
import { grid } from './helpers.mjs';

const E = '......';

// Each position is built so that exactly the named technique is the
// simplest one available; the solution is any completion of it.
const cases = [
  { name: 'pair', rows: ['.SS...', E, E, E, E, E], technique: 'pair', cell: 0, value: MOON, line: 0 },
  { name: 'sandwich', rows: ['S.S...', E, E, E, E, E], technique: 'sandwich', cell: 1, value: MOON, line: 0 },
  { name: 'full count', rows: ['SMSMS.', E, E, E, E, E], technique: 'count', cell: 5, value: MOON, line: 0 },
  { name: 'column pair', rows: ['M.....', 'M.....', E, E, E, E], technique: 'pair', cell: 12, value: SUN, line: 6 },
  { name: 'line analysis', rows: ['M...SM', E, E, E, E, E], technique: 'line', cell: 1, value: SUN, line: 0 },
  { name: 'no duplicate rows', rows: ['SMSMSM', E, E, 'SMSM..', E, E], technique: 'duplicate', cell: 22, value: MOON, line: 3 },
];

describe('hint techniques', () => {
  for (const c of cases) {
    test(c.name, () => {
      const cells = grid(c.rows);
      const solution = randomCompletion(cells, 6, makeRng(c.name));
      const h = nextHint(cells, solution, 6);
      assert.equal(h.technique, c.technique);
      assert.equal(h.cell, c.cell);
      assert.equal(h.value, c.value);
      assert.equal(h.line, c.line);
      assert.equal(solution[h.cell], h.value);
    });
  }
  test('the duplicate hint names the complete line it would copy', () => {
    const cells = grid(cases[5].rows);
    const h = nextHint(cells, randomCompletion(cells, 6, makeRng('dup')), 6);
    assert.equal(h.other, 0);
    assert.deepEqual(h.because, [0, 1, 2, 3, 4, 5]);
  });
  test('the line hint explains with the counts left', () => {
    const h = nextHint(grid(cases[4].rows), randomCompletion(grid(cases[4].rows), 6, makeRng('l')), 6);
    // A moon at position 1 would leave 2 suns and 0 moons for 2 cells.
    assert.deepEqual([h.needSun, h.needMoon, h.free], [2, 0, 2]);
  });
});

describe('mistakes come before deductions', () => {
  test('a wrong cell is named, not reasoned from', () => {
    const p = generate(8, 'easy', 'mistake');
    const solution = gridFromString(p.solution);
    const cells = gridFromString(p.givens);
    const i = cells.findIndex((v) => v === EMPTY);
    cells[i] = 3 - solution[i];
    const h = nextHint(cells, solution, 8);
    assert.equal(h.technique, 'mistakes');
    assert.deepEqual(h.cells, [i]);
  });
  test('a full correct grid is done', () => {
    const p = generate(6, 'easy', 'done');
    const s = gridFromString(p.solution);
    assert.equal(nextHint(s, s, 6).technique, 'done');
  });
});

// Each hint on the way from a puzzle's givens to its solution, with the grid
// as it stands; the hint's cell is filled once the caller has looked at it.
// Following the hints alone must solve the puzzle.
function* hintsAlong(p) {
  const n = p.size;
  const solution = gridFromString(p.solution);
  const cells = gridFromString(p.givens);
  for (let guard = 0; guard < n * n; guard++) {
    const h = nextHint(cells, solution, n);
    if (h.technique === 'done') break;
    yield { h, cells, solution };
    cells[h.cell] = h.value;
  }
  assert.deepEqual(cells, solution);
}

// Following the hints alone must solve every puzzle, each hint must be true,
// and a "trial" hint must really lead, by level-1 steps, to a broken rule
// (a line that cannot be completed, or two identical complete lines).
describe('hints walk a puzzle to its solution', () => {
  for (const [size, difficulty, seeds] of [[6, 'easy', 6], [8, 'medium', 6], [10, 'hard', 6], [14, 'hard', 2]]) {
    test(`${size}x${size} ${difficulty}`, () => {
      const used = new Set();
      for (let k = 0; k < seeds; k++) {
        for (const { h, cells, solution } of hintsAlong(generate(size, difficulty, `walk${k}`))) {
          assert.notEqual(h.technique, 'reveal', 'no deduction found on a generated puzzle');
          assert.equal(cells[h.cell], EMPTY);
          assert.equal(h.value, solution[h.cell], `${h.technique} hint is wrong`);
          for (const lang of ['fr', 'en']) {
            const text = formatHint(lang, h, size);
            assert.ok(text.length > 20 && !/[{}]/.test(text), text);
          }
          if (h.technique === 'trial') {
            const tryWrong = Uint8Array.from(cells);
            tryWrong[h.cell] = h.wrong;
            const r = solve(tryWrong, size, 1);
            assert.ok(r.status === 'contradiction' || findViolations(r.cells, size).duplicates.length > 0);
          }
          used.add(h.technique);
        }
      }
      if (difficulty === 'hard') assert.ok(used.has('trial') || used.has('duplicate'), [...used].join());
      if (difficulty !== 'easy') assert.ok(used.has('line') || used.has('trial') || used.has('duplicate'));
    });
  }
});

describe('hint text names the right line', () => {
  test('rows and columns, both languages', () => {
    const h = { technique: 'pair', line: 7, cell: cellOf(6, 7, 3), value: SUN, symbol: MOON, because: [] };
    assert.match(formatHint('fr', h, 6), /colonne 2/);
    assert.match(formatHint('fr', h, 6), /un soleil/);
    assert.match(formatHint('en', h, 6), /column 2/);
    assert.match(formatHint('en', { ...h, line: 2 }, 6), /row 3/);
  });
});

// Where a cell sits in a line, or -1.
const posIn = (n, k, i) => lineCells(n, k).indexOf(i);

// A stage's claim checked from the rules, not from the hint code: the value
// is one that the line's level-1 deductions force on this grid.
function assertForced(g, n, step, what) {
  const j = posIn(n, step.line, step.cell);
  assert.ok(j >= 0, `${what}: the cell is in the line named`);
  assert.equal(g[step.cell], EMPTY, `${what}: the cell is free`);
  const { s, m } = lineMasks(g, n, step.line);
  const f = basicForced(s, m, n);
  assert.ok(f && ((step.value === SUN ? f.sun : f.moon) & (1 << j)), `${what}: ${step.technique} does not force it`);
  for (const c of step.because) {
    assert.notEqual(g[c], EMPTY, `${what}: a reason cell is empty`);
    if (step.technique !== 'count') assert.equal(g[c], step.symbol, `${what}: a reason cell holds another symbol`);
  }
}

// The broken rule at the end of a supposition, checked on the grid itself.
function assertBroken(g, n, b, what) {
  const half = n / 2;
  const { s, m } = lineMasks(g, n, b.line);
  const mine = b.symbol === SUN ? s : m;
  if (b.kind === 'triple') assert.ok(hasTriple(mine), `${what}: no three in a row`);
  else if (b.kind === 'tooMany') assert.ok(popcount(mine) > half, `${what}: not too many`);
  else if (b.kind === 'conflict') assert.equal(basicForced(s, m, n), null, `${what}: the line can still be completed`);
  else if (b.kind === 'duplicate') {
    assert.deepEqual(lineCells(n, b.line).map((i) => g[i]), lineCells(n, b.other).map((i) => g[i]), `${what}: lines differ`);
    assert.ok(!lineCells(n, b.line).includes(EMPTY) && lineCells(n, b.line).every((i) => g[i] !== EMPTY), `${what}: not complete`);
  } else assert.fail(`${what}: unknown rule ${b.kind}`);
  if (b.kind !== 'conflict') assert.ok(findViolations(g, n).triples.length + findViolations(g, n).duplicates.length > 0
    || b.kind === 'tooMany', `${what}: the rules module sees no break`);
}

// Every hint told in its stages, over generated puzzles: the nudge points to
// a line holding the cell, the reason's cells are on the board, a supposition
// starts from the wrong symbol and each of its steps is forced on the
// supposed grid up to a rule that really breaks, and the placed symbol is the
// solution's.
describe('hints told in stages agree with the solution', () => {
  for (const [size, difficulty, seeds] of [[6, 'easy', 6], [8, 'medium', 6], [10, 'hard', 6], [12, 'hard', 2]]) {
    test(`${size}x${size} ${difficulty}`, () => {
      const kinds = new Set();
      for (let k = 0; k < seeds; k++) {
        const p = generate(size, difficulty, `stages${k}`);
        for (const { h, cells, solution } of hintsAlong(p)) {
          const stages = hintStages(h, size);
          const what = `${p.seed} ${h.technique} at ${h.cell}`;
          const [nudge, ...rest] = stages;
          const place = rest.pop();
          assert.equal(nudge.kind, 'nudge');
          assert.ok(posIn(size, nudge.line, h.cell) >= 0, `${what}: the nudge's line holds the cell`);
          assert.deepEqual(nudge.cells, lineCells(size, nudge.line));
          assert.deepEqual([place.kind, place.cell, place.value], ['place', h.cell, solution[h.cell]], what);
          assert.equal(cells[h.cell], EMPTY, what);
          if (h.technique === 'trial') {
            const [suppose, ...steps] = rest;
            const broken = steps.pop();
            assert.equal(suppose.kind, 'suppose');
            assert.notEqual(suppose.wrong, solution[h.cell], `${what}: supposes the solution's own symbol`);
            const g = Uint8Array.from(cells);
            g[h.cell] = suppose.wrong;
            assert.deepEqual([...suppose.supposed], [[h.cell, suppose.wrong]]);
            for (const [x, st] of steps.entries()) {
              assert.equal(st.kind, 'step');
              assert.ok(['pair', 'sandwich', 'count'].includes(st.step.technique), what);
              assertForced(g, size, st.step, `${what} step ${x + 1}`);
              g[st.cell] = st.step.value;
              for (const [i, v] of st.supposed) assert.equal(g[i], v, `${what} step ${x + 1}: the board shown differs`);
            }
            assert.equal(broken.kind, 'broken');
            assertBroken(g, size, broken.broken, what);
            kinds.add(`broken-${broken.broken.kind}`);
          } else {
            assert.equal(rest.length, 1);
            const [reason] = rest;
            assert.deepEqual([reason.kind, reason.cell], ['reason', h.cell], what);
            // Line and duplicate reasons mark a whole line, free cells too.
            for (const c of reason.because) assert.ok(cells[c] === EMPTY || cells[c] === solution[c], `${what}: a reason cell is wrong`);
            if (['pair', 'sandwich', 'count'].includes(h.technique)) assertForced(cells, size, h, what);
          }
          for (const lang of ['fr', 'en']) {
            for (const st of stages) {
              const text = formatHintStage(lang, h, st, size);
              assert.ok(text.length > 10 && !/[{}]|undefined/.test(text), `${lang} ${st.kind}: ${text}`);
            }
          }
          kinds.add(h.technique);
        }
      }
      if (difficulty === 'hard') assert.ok(kinds.has('trial'), [...kinds].join());
    });
  }
});

// The rating is what a player meets following the hints: every supposition
// they are shown is within CHAIN_CAP steps, the longest is the one the
// puzzle was rated by, and a hard puzzle shows at least one.
describe('suppositions shown stay within a length a player can follow', () => {
  for (const [size, seeds] of [[6, 8], [8, 6], [10, 4], [12, 3], [14, 3]]) {
    test(`${size}x${size} hard`, () => {
      for (let k = 0; k < seeds; k++) {
        const p = generate(size, 'hard', `cap${k}`);
        let longest = 0, shown = 0;
        for (const { h } of hintsAlong(p)) {
          if (h.technique !== 'trial') continue;
          const len = h.chain.steps.length;
          assert.ok(len >= 1 && len <= CHAIN_CAP, `${p.seed}: a chain of ${len} steps at ${h.cell}`);
          assert.ok(h.chain.depth >= 1 && h.chain.depth <= len, `${p.seed}: depth ${h.chain.depth}`);
          longest = Math.max(longest, len);
          shown++;
        }
        assert.ok(shown >= 1, `${p.seed}: no supposition shown on a hard puzzle`);
        assert.equal(longest, p.chain.length, `${p.seed}: the longest chain shown is not the one rated`);
      }
    });
  }
});

describe('a supposition hint takes the shortest chain', () => {
  // No pair, sandwich, count, line analysis or copied line is left here.
  // Supposing a sun in the first free cell (row 1, column 1) breaks a rule
  // only after 9 steps; a moon in row 3, column 1 does after 4.
  const rows = ['.S..M.', 'MMSMSS', '.SM...', '.S....', '.M..M.', 'SMMSSM'];
  const cells = grid(rows);
  const solution = randomCompletion(cells, 6, makeRng('shortest'));
  const { S, M } = masksOf(cells, 6);
  test('the long chain exists, and is past the cap', () => {
    const long = followChain(S, M, 6, 0, SUN);
    assert.equal(long.length, 9);
    assert.ok(long.length > CHAIN_CAP);
  });
  test('the hint shows the short one', () => {
    const h = nextHint(cells, solution, 6);
    assert.deepEqual([h.technique, h.cell, h.wrong, h.value], ['trial', 12, MOON, SUN]);
    assert.equal(h.chain.steps.length, 4);
    assert.equal(solution[12], SUN);
  });
  test('no supposition on the grid is shorter', () => {
    for (let i = 0; i < 36; i++) {
      if (cells[i] !== EMPTY) continue;
      for (const wrong of [SUN, MOON]) assert.equal(followChain(S, M, 6, i, wrong, 3), null, `cell ${i}`);
    }
  });
});
