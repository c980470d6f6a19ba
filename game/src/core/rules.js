// The rules of the grid. Every cell holds a sun or a moon:
//  1. never three identical symbols side by side in a row or a column;
//  2. each row and each column holds as many suns as moons;
//  3. no two rows are identical, and no two columns are identical.
// A line (row or column) is handled as two bit masks: bit j of `s` is set when
// position j holds a sun, bit j of `m` when it holds a moon. Lines 0..n-1 are
// rows, lines n..2n-1 are columns.

export const EMPTY = 0;
export const SUN = 1;
export const MOON = 2;
export const SIZES = [6, 8, 10, 12, 14];
export const DIFFICULTIES = ['easy', 'medium', 'hard'];

export const other = (v) => 3 - v;

export function popcount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  x = (x + (x >>> 4)) & 0x0f0f0f0f;
  return Math.imul(x, 0x01010101) >>> 24;
}

// Cell index of position j of line k.
export function cellOf(n, k, j) {
  return k < n ? k * n + j : j * n + (k - n);
}

export function lineCells(n, k) {
  const out = [];
  for (let j = 0; j < n; j++) out.push(cellOf(n, k, j));
  return out;
}

export function lineMasks(cells, n, k) {
  let s = 0, m = 0;
  for (let j = 0; j < n; j++) {
    const v = cells[cellOf(n, k, j)];
    if (v === SUN) s |= 1 << j;
    else if (v === MOON) m |= 1 << j;
  }
  return { s, m };
}

export function hasTriple(bits) {
  return (bits & (bits >>> 1) & (bits >>> 2)) !== 0;
}

// All complete lines of length n that obey rules 1 and 2, as sun masks.
// Cached: the solver scans these lists constantly (518 of them for 14 cells).
const patternCache = new Map();
export function linePatterns(n) {
  let list = patternCache.get(n);
  if (list) return list;
  const half = n / 2;
  const tmp = [];
  for (let p = 0; p < 1 << n; p++) {
    if (popcount(p) !== half) continue;
    const q = ~p & ((1 << n) - 1);
    if (hasTriple(p) || hasTriple(q)) continue;
    tmp.push(p);
  }
  list = Int32Array.from(tmp);
  patternCache.set(n, list);
  return list;
}

// Level-1 consequences for one line: masks of empty positions that must be
// suns / moons. Returns null when the line already breaks rule 1 or 2.
export function basicForced(s, m, n) {
  const full = (1 << n) - 1;
  const half = n / 2;
  if (hasTriple(s) || hasTriple(m)) return null;
  const ps = popcount(s), pm = popcount(m);
  if (ps > half || pm > half) return null;
  const f = s | m;
  let toMoon = 0, toSun = 0;
  let p = s & (s >>> 1); toMoon |= (p << 2) | (p >>> 1);
  p = s & (s >>> 2); toMoon |= p << 1;
  p = m & (m >>> 1); toSun |= (p << 2) | (p >>> 1);
  p = m & (m >>> 2); toSun |= p << 1;
  if (ps === half) toMoon |= full;
  if (pm === half) toSun |= full;
  toMoon &= full & ~f;
  toSun &= full & ~f;
  if (toMoon & toSun) return null;
  return { sun: toSun, moon: toMoon };
}

// Every broken rule on a (possibly partial) grid, for display and for the
// final check. Cells are numbers 0/1/2 in an array or typed array.
export function findViolations(cells, n) {
  const triples = new Set();
  const overfull = [];
  const duplicates = [];
  const half = n / 2;
  const full = (1 << n) - 1;
  const masks = [];
  for (let k = 0; k < 2 * n; k++) {
    const { s, m } = lineMasks(cells, n, k);
    masks.push({ s, m });
    for (const bits of [s, m]) {
      const t = bits & (bits >>> 1) & (bits >>> 2);
      for (let j = 0; j < n; j++) {
        if (t & (1 << j)) {
          for (let d = 0; d < 3; d++) triples.add(cellOf(n, k, j + d));
        }
      }
    }
    if (popcount(s) > half || popcount(m) > half) overfull.push(k);
  }
  for (let a = 0; a < 2 * n; a++) {
    const A = masks[a];
    if ((A.s | A.m) !== full) continue;
    const end = a < n ? n : 2 * n;
    for (let b = a + 1; b < end; b++) {
      const B = masks[b];
      if ((B.s | B.m) === full && B.s === A.s) duplicates.push([a, b]);
    }
  }
  return { triples: [...triples].sort((x, y) => x - y), overfull, duplicates };
}

export function isFilled(cells) {
  for (let i = 0; i < cells.length; i++) if (cells[i] === EMPTY) return false;
  return true;
}

export function isValidSolution(cells, n) {
  if (cells.length !== n * n || !isFilled(cells)) return false;
  const v = findViolations(cells, n);
  return v.triples.length === 0 && v.overfull.length === 0 && v.duplicates.length === 0;
}

// Grids travel as strings of digits ("0" empty, "1" sun, "2" moon): compact in
// the save document and easy to compare.
export function gridToString(cells) {
  let s = '';
  for (let i = 0; i < cells.length; i++) s += cells[i];
  return s;
}

export function gridFromString(str) {
  const out = new Uint8Array(str.length);
  for (let i = 0; i < str.length; i++) out[i] = str.charCodeAt(i) - 48;
  return out;
}

export function isGridString(str, n) {
  return typeof str === 'string' && str.length === n * n && /^[012]*$/.test(str);
}
