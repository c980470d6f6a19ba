import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SIZES, linePatterns, findViolations, isValidSolution, gridToString, gridFromString,
  isGridString, lineCells, popcount } from '../../../game/src/core/rules.js';
import { grid } from './helpers.mjs';

describe('line patterns', () => {
  // Independent enumeration over strings, to check the bit-mask version.
  const brute = (n) => {
    const out = [];
    for (let p = 0; p < 1 << n; p++) {
      const s = Array.from({ length: n }, (_, j) => ((p >> j) & 1 ? 'S' : 'M')).join('');
      if (s.split('S').length - 1 !== n / 2) continue;
      if (s.includes('SSS') || s.includes('MMM')) continue;
      out.push(p);
    }
    return out;
  };
  for (const n of SIZES) {
    test(`size ${n}: same set as a string-based enumeration`, () => {
      assert.deepEqual([...linePatterns(n)], brute(n));
    });
  }
  test('known counts of balanced lines without triples', () => {
    assert.deepEqual(SIZES.map((n) => linePatterns(n).length), [14, 34, 84, 208, 518]);
  });
});

describe('rule violations', () => {
  const cases = [
    { name: 'empty grid breaks nothing', rows: ['....', '....', '....', '....'], triples: [], overfull: [], duplicates: [] },
    { name: 'three suns in a row', rows: ['SSS.', '....', '....', '....'], triples: [0, 1, 2], overfull: [0], duplicates: [] },
    { name: 'three moons in a column', rows: ['M...', 'M...', 'M...', '....'], triples: [0, 4, 8], overfull: [4], duplicates: [] },
    { name: 'too many suns without a triple', rows: ['SMSS', '....', '....', '....'], triples: [], overfull: [0], duplicates: [] },
    { name: 'two equal complete rows', rows: ['SMSM', 'MSMS', 'SMSM', '....'], triples: [], overfull: [], duplicates: [[0, 2]] },
    { name: 'two equal complete columns', rows: ['SMS.', 'MSM.', 'SMS.', 'MSM.'], triples: [], overfull: [], duplicates: [[4, 6]] },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const v = findViolations(grid(c.rows), 4);
      assert.deepEqual(v.triples, c.triples);
      assert.deepEqual(v.overfull, c.overfull);
      assert.deepEqual(v.duplicates, c.duplicates);
    });
  }
});

describe('complete grids', () => {
  const good = ['SMSM', 'MSMS', 'SSMM', 'MMSS'];
  const cases = [
    { name: 'a valid grid', rows: good, valid: true },
    { name: 'one empty cell', rows: ['SMS.', 'MSMS', 'SSMM', 'MMSS'], valid: false },
    { name: 'unbalanced column', rows: ['SMSM', 'SMMS', 'SSMM', 'MMSS'], valid: false },
    { name: 'duplicate rows', rows: ['SMSM', 'MSMS', 'SMSM', 'MSMS'], valid: false },
  ];
  for (const c of cases) test(c.name, () => assert.equal(isValidSolution(grid(c.rows), 4), c.valid));
});

describe('grid strings', () => {
  test('round trip and validation', () => {
    const g = grid(['SM..', 'MS..', '....', '..SM']);
    const s = gridToString(g);
    assert.equal(s, '1200210000000012');
    assert.deepEqual(gridFromString(s), g);
    assert.equal(isGridString(s, 4), true);
    for (const bad of [s.slice(1), `${s.slice(1)}3`, 42, null]) assert.equal(isGridString(bad, 4), false);
  });
  test('line cells cover rows then columns', () => {
    assert.deepEqual(lineCells(4, 1), [4, 5, 6, 7]);
    assert.deepEqual(lineCells(4, 5), [1, 5, 9, 13]);
    assert.equal(popcount(0b1011), 3);
  });
});
