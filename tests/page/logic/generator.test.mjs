import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, DIFFICULTIES, gridFromString, isValidSolution } from '../../../game/src/core/rules.js';
import { generate, LEVEL_OF } from '../../../game/src/core/generator.js';
import { solve, rate } from '../../../game/src/core/solver.js';
import { CHAIN_CAP } from '../../../game/src/core/suppose.js';
import { countSolutions } from './exhaustive.mjs';

// More seeds where generation is cheap; every size and difficulty is covered.
const SEEDS = { 6: 40, 8: 30, 10: 16, 12: 10, 14: 6 };

// Each difficulty's promise, over seeded samples of every size: easy needs
// nothing past pairs, sandwiches and counts; medium needs a line analysis
// and no supposition; hard needs at least one supposition, and none longer
// than CHAIN_CAP steps.
describe('generated puzzles', () => {
  for (const size of SIZES) {
    for (const difficulty of DIFFICULTIES) {
      test(`${size}x${size} ${difficulty}: unique, valid, rated as asked`, () => {
        const level = LEVEL_OF[difficulty];
        for (let k = 0; k < SEEDS[size]; k++) {
          const p = generate(size, difficulty, `t${k}`);
          const what = `seed t${k}`;
          const givens = gridFromString(p.givens);
          const solution = gridFromString(p.solution);
          assert.ok(isValidSolution(solution, size), 'solution breaks a rule');
          for (let i = 0; i < size * size; i++) {
            if (givens[i]) assert.equal(givens[i], solution[i], 'a clue differs from the solution');
          }
          // Exhaustive search, independent of the deduction solver.
          assert.equal(countSolutions(givens, size, 2), 1, `${what} has several solutions`);
          const r = solve(givens, size, level);
          assert.equal(r.status, 'solved', 'not solvable with the techniques of its difficulty');
          assert.deepEqual(r.cells, solution);
          if (level > 1) {
            assert.notEqual(solve(givens, size, level - 1).status, 'solved', 'easier techniques suffice');
          }
          const rating = rate(givens, size);
          assert.equal(rating.status, 'solved', what);
          assert.deepEqual([p.rating, p.chain], [rating.level,
            { suppositions: rating.suppositions, length: rating.length, depth: rating.depth }], what);
          assert.equal(rating.level, level, what);
          if (difficulty === 'hard') {
            assert.ok(rating.suppositions >= 1, `${what} needs no supposition`);
            assert.ok(rating.length >= 1 && rating.length <= CHAIN_CAP, `${what}: a chain of ${rating.length} steps`);
            assert.ok(rating.depth >= 1 && rating.depth <= rating.length, `${what}: depth ${rating.depth}`);
          } else {
            assert.deepEqual([rating.suppositions, rating.length], [0, 0], what);
          }
        }
      });
    }
  }
});

describe('small grids reach their level', () => {
  // Seeds whose 6x6 medium came out solvable by level-1 steps alone when the
  // generator gave up after 12 draws.
  for (const seed of ['bjwoyq', 'wnjax0']) {
    test(`6x6 medium, seed ${seed}`, () => {
      const p = generate(6, 'medium', seed);
      assert.equal(p.rating, 2);
      assert.notEqual(solve(gridFromString(p.givens), 6, 1).status, 'solved');
    });
  }
});

describe('seeds', () => {
  test('the same seed gives the same puzzle, other seeds other puzzles', () => {
    for (const size of [6, 10, 14]) {
      const a = generate(size, 'medium', 'same');
      assert.deepEqual(generate(size, 'medium', 'same'), a);
      const others = new Set(['x1', 'x2', 'x3', 'x4'].map((s) => generate(size, 'medium', s).givens));
      others.add(a.givens);
      assert.equal(others.size, 5);
    }
  });
  test('size and difficulty take part in the seed', () => {
    const a = generate(8, 'easy', 'day');
    const b = generate(8, 'hard', 'day');
    assert.notEqual(a.solution, b.solution);
  });
  test('rejects sizes and difficulties the game does not offer', () => {
    assert.throws(() => generate(7, 'easy', 1));
    assert.throws(() => generate(8, 'extreme', 1));
  });
});

describe('difficulty shows in the clues', () => {
  test('harder settings leave fewer clues on average', () => {
    const avg = (difficulty) => {
      let total = 0;
      for (let k = 0; k < 12; k++) total += [...generate(10, difficulty, `c${k}`).givens].filter((c) => c !== '0').length;
      return total / 12;
    };
    assert.ok(avg('easy') > avg('hard'), `easy ${avg('easy')} vs hard ${avg('hard')}`);
  });
});
