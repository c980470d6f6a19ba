import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { puzzleCode, parsePuzzleCode } from '../../../game/src/core/puzzle_code.js';
import { generate } from '../../../game/src/core/generator.js';

describe('puzzle codes', () => {
  test('a code names the same puzzle again', () => {
    for (const [size, difficulty, seed] of [[6, 'easy', 'k3x9q2'], [10, 'medium', '000001'], [14, 'hard', 'zz']]) {
      const p = generate(size, difficulty, seed);
      const back = parsePuzzleCode(puzzleCode(p));
      assert.deepEqual(back, { size, difficulty, seed });
      assert.deepEqual(generate(back.size, back.difficulty, back.seed), p);
    }
  });
  test('typing is forgiven: case and spaces', () => {
    assert.deepEqual(parsePuzzleCode('  8E - K3X9Q2 '), { size: 8, difficulty: 'easy', seed: 'k3x9q2' });
  });
  test('what is not a code is refused', () => {
    for (const text of ['', '8e', '7e-abc', '8x-abc', '16h-abc', 'e8-abc', '8e-', '8e-ab/c']) {
      assert.equal(parsePuzzleCode(text), null, text);
    }
  });
});
