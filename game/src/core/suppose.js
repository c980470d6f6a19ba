// What-if chains. Where no simpler deduction is left, a player supposes a
// symbol in a cell and follows what it forces by simple deductions (pairs,
// sandwiches, full counts) until a rule breaks: the supposition was wrong,
// so the cell holds the other symbol. The solver rates puzzles by these
// chains and the hints show them, so both take them from here.
//
// A chain is followed in rounds, each made of the deductions on the grid of
// the round before, so the first broken rule is met after the fewest rounds
// (the chain's depth). Each step remembers the steps it rests on, and a
// chain keeps only those its broken rule needs (their count is its length,
// the steps a player is shown), not every consequence met on the way.
import { SUN, MOON, popcount, cellOf, basicForced } from './rules.js';

// The longest chain a player is shown, and so the longest a generated puzzle
// may need. A hint tells a chain one step per press, each step drawn faint on
// the board, but to believe its end the player has to hold the thread: which
// supposed symbol forced which. About seven things are what a person keeps
// in mind at once, and the chains players found too long ran 9 steps and
// more. The solver removing clues keeps to the cap as well, so a drawn
// puzzle that needs a supposition at all is within it.
export const CHAIN_CAP = 8;

export const TECHNIQUES = ['pair', 'sandwich', 'count'];

const lowBit = (x) => 31 - Math.clz32(x & -x);

// Calls fn(technique, pos, value, symbol, premises) for each simple deduction
// in a line with suns s and moons m: free position pos must hold value
// because of the symbol's cells at the positions set in premises. Technique
// indexes TECHNIQUES. In the order a player spots them: pairs, sandwiches,
// counts; suns before moons; from the line's start.
export function eachDeduction(s, m, n, fn) {
  const free = ((1 << n) - 1) & ~(s | m);
  if (!free) return;
  for (let technique = 0; technique < 3; technique++) {
    for (let symbol = SUN; symbol <= MOON; symbol++) {
      const mine = symbol === SUN ? s : m;
      const value = 3 - symbol;
      if (technique === 0) {
        for (let p = mine & (mine >>> 1); p; p &= p - 1) {
          const j = lowBit(p);
          if (j > 0 && free & (1 << (j - 1))) fn(0, j - 1, value, symbol, 3 << j);
          if (free & (1 << (j + 2))) fn(0, j + 2, value, symbol, 3 << j);
        }
      } else if (technique === 1) {
        for (let p = mine & (mine >>> 2); p; p &= p - 1) {
          const j = lowBit(p);
          if (free & (1 << (j + 1))) fn(1, j + 1, value, symbol, 5 << j);
        }
      } else if (popcount(mine) === n / 2) {
        for (let f = free; f; f &= f - 1) fn(2, lowBit(f), value, symbol, mine);
      }
    }
  }
}

// Scratch space for the chain being followed (grids up to 16x16), reused
// from one call to the next. Steps are numbered in the order they are made;
// the steps a step rests on, itself included, are a bit set of numbers.
const WORDS = 8;
const S = new Int32Array(32);
const M = new Int32Array(32);
const stepOf = new Int16Array(256);
const ancestry = new Uint32Array(256 * WORDS);
const acc = new Uint32Array(WORDS);
let steps = [];

// Adds to acc the steps that the cells at positions `mask` of line k rest on.
function gather(n, k, mask) {
  for (let p = mask; p; p &= p - 1) {
    const id = stepOf[cellOf(n, k, lowBit(p))];
    if (id >= 0) for (let w = 0; w < WORDS; w++) acc[w] |= ancestry[id * WORDS + w];
  }
}

function accCount() {
  let c = 0;
  for (let w = 0; w < WORDS; w++) c += popcount(acc[w]);
  return c;
}

// Number of steps the cells at positions `mask` of line k (and of line k2)
// rest on.
function costOf(n, k, mask, k2 = -1) {
  acc.fill(0);
  gather(n, k, mask);
  if (k2 >= 0) gather(n, k2, mask);
  return accCount();
}

function copiesLine(n, k) {
  const full = (1 << n) - 1;
  if ((S[k] | M[k]) !== full) return -1;
  const start = k < n ? 0 : n;
  for (let x = start; x < start + n; x++) if (x !== k && (S[x] | M[x]) === full && S[x] === S[k]) return x;
  return -1;
}

// How line k breaks a rule, the way resting on the fewest steps, or null:
// { kind, line, symbol, count, other, premises (positions, in both lines
// for a duplicate), pos (the disputed cell of a conflict), cost }.
function cheapestBreak(n, k) {
  const s = S[k], m = M[k];
  const other = copiesLine(n, k);
  if (other < 0 && basicForced(s, m, n)) return null;
  const half = n / 2;
  let best = null;
  const offer = (b) => { if (!best || b.cost < best.cost) best = b; };
  if (other >= 0) offer({ kind: 'duplicate', line: k, other, premises: (1 << n) - 1, cost: costOf(n, k, (1 << n) - 1, other) });
  for (let symbol = SUN; symbol <= MOON; symbol++) {
    const mine = symbol === SUN ? s : m;
    for (let t = mine & (mine >>> 1) & (mine >>> 2); t; t &= t - 1) {
      const premises = 7 << lowBit(t);
      offer({ kind: 'triple', line: k, symbol, premises, cost: costOf(n, k, premises) });
    }
    if (popcount(mine) > half) {
      // Any half + 1 of them are too many: take those on the fewest steps.
      const pos = [];
      for (let p = mine; p; p &= p - 1) pos.push(lowBit(p));
      pos.sort((a, b) => costOf(n, k, 1 << a) - costOf(n, k, 1 << b) || a - b);
      const premises = pos.slice(0, half + 1).reduce((x, j) => x | (1 << j), 0);
      offer({ kind: 'tooMany', line: k, symbol, count: half, premises, cost: costOf(n, k, premises) });
    }
  }
  // A free cell that two deductions of the line want as a sun and a moon.
  const want = [null, [], []];
  eachDeduction(s, m, n, (technique, pos, value, symbol, premises) => {
    const cost = costOf(n, k, premises);
    if (!want[value][pos] || cost < want[value][pos].cost) want[value][pos] = { premises, cost };
  });
  want[SUN].forEach((a, pos) => {
    const b = want[MOON][pos];
    if (b) offer({ kind: 'conflict', line: k, pos, premises: a.premises | b.premises, cost: costOf(n, k, a.premises | b.premises) });
  });
  return best;
}

const cheaper = (a, b) => (!a ? b : !b ? a : b.cost < a.cost ? b : a);

function placeMasks(n, cell, v) {
  const r = Math.floor(cell / n), c = cell % n;
  if (v === SUN) { S[r] |= 1 << c; S[n + c] |= 1 << r; } else { M[r] |= 1 << c; M[n + c] |= 1 << r; }
}

// Breaks a rule in the row or column of `cell`?
function breakAt(n, cell) {
  return cheaper(cheapestBreak(n, Math.floor(cell / n)), cheapestBreak(n, n + (cell % n)));
}

// Follows the supposition `wrong` at `cell` on the grid given by its line
// masks (sunMasks, moonMasks: rows 0..n-1 then columns, as the solver keeps
// them), a grid where no simple deduction is left. Returns the chain to the
// first broken rule, { depth, length, broken }, when it rests on at most
// `limit` steps, else null (also when the deductions run out with every
// rule kept). chainDetails tells the chain last followed.
export function followChain(sunMasks, moonMasks, n, cell, wrong, limit = Infinity) {
  for (let k = 0; k < 2 * n; k++) { S[k] = sunMasks[k]; M[k] = moonMasks[k]; }
  stepOf.fill(-1, 0, n * n);
  steps = [];
  placeMasks(n, cell, wrong);
  const done = (depth, b) => (b.cost <= limit ? { depth, length: b.cost, broken: b } : null);
  const first = breakAt(n, cell);
  if (first) return done(0, first);
  let dirty = [Math.floor(cell / n), n + (cell % n)];
  for (let depth = 1; ; depth++) {
    // The deductions on the grid as it stands, the cheapest for each cell.
    const found = new Map();
    for (const k of dirty) {
      eachDeduction(S[k], M[k], n, (technique, pos, value, symbol, premises) => {
        const at = cellOf(n, k, pos);
        const cost = costOf(n, k, premises) + 1;
        const had = found.get(at);
        if (!had || cost < had.cost) found.set(at, { technique, line: k, pos, cell: at, value, symbol, premises, cost });
      });
    }
    const round = [...found.values()].sort((a, b) => a.cost - b.cost);
    // A rule broken from here on rests on one of these steps at least.
    if (!round.length || round[0].cost > limit) return null;
    // Made one at a time, cheapest first, each checked: two deductions of a
    // round may each be sound and break a rule together (a count filling
    // three cells in a row), and a player is only shown a step on a grid
    // that keeps every rule.
    const touched = new Set();
    for (const d of round) {
      const id = steps.length;
      steps.push(d);
      acc.fill(0);
      gather(n, d.line, d.premises);
      acc[id >>> 5] |= 1 << (id & 31);
      ancestry.set(acc, id * WORDS);
      stepOf[d.cell] = id;
      placeMasks(n, d.cell, d.value);
      const b = breakAt(n, d.cell);
      if (b) return done(depth, b);
      touched.add(Math.floor(d.cell / n)).add(n + (d.cell % n));
    }
    dirty = [...touched];
  }
}

function cellsOfMask(n, k, mask) {
  const out = [];
  for (let p = mask; p; p &= p - 1) out.push(cellOf(n, k, lowBit(p)));
  return out;
}

// The chain last followed, as a hint tells it: its steps in order, each
// { technique, line, cell, value, symbol, because (the cells it rests on) },
// and the rule that breaks with the cells that break it.
function chainDetails(n, chain) {
  const b = chain.broken;
  acc.fill(0);
  gather(n, b.line, b.premises);
  if (b.kind === 'duplicate') gather(n, b.other, b.premises);
  const shown = [];
  for (let w = 0; w < WORDS; w++) {
    for (let bits = acc[w]; bits; bits &= bits - 1) {
      const d = steps[w * 32 + lowBit(bits)];
      const step = { technique: TECHNIQUES[d.technique], line: d.line, cell: d.cell, value: d.value, symbol: d.symbol,
        because: cellsOfMask(n, d.line, d.premises) };
      if (step.technique === 'count') step.count = n / 2;
      shown.push(step);
    }
  }
  const broken = { kind: b.kind, line: b.line, cells: cellsOfMask(n, b.line, b.premises) };
  if (b.symbol) broken.symbol = b.symbol;
  if (b.count) broken.count = b.count;
  if (b.kind === 'duplicate') { broken.other = b.other; broken.cells.push(...cellsOfMask(n, b.other, b.premises)); }
  if (b.kind === 'conflict') broken.cells.push(cellOf(n, b.line, b.pos));
  return { steps: shown, broken };
}

export function masksOf(cells, n) {
  const S = new Int32Array(2 * n), M = new Int32Array(2 * n);
  for (let i = 0; i < n * n; i++) {
    const r = Math.floor(i / n), c = i % n, masks = cells[i] === SUN ? S : cells[i] === MOON ? M : null;
    if (masks) { masks[r] |= 1 << c; masks[n + c] |= 1 << r; }
  }
  return { S, M };
}

// The shortest chain on the grid given by its line masks: every free cell
// and symbol is followed, each only as far as it could still match the best
// so far (a chain is at least as long as it is deep). Ties go to the
// shallower chain, then to the first cell in reading order. Returns
// { cell, wrong, depth, length, broken } or null when no supposition breaks
// a rule within `limit` steps.
export function shortestChain(sunMasks, moonMasks, n, limit = Infinity) {
  let best = null;
  for (let cell = 0; cell < n * n; cell++) {
    if ((sunMasks[Math.floor(cell / n)] | moonMasks[Math.floor(cell / n)]) & (1 << (cell % n))) continue;
    for (const wrong of [SUN, MOON]) {
      const c = followChain(sunMasks, moonMasks, n, cell, wrong, best ? best.length : limit);
      if (c && (!best || c.length < best.length || (c.length === best.length && c.depth < best.depth))) {
        best = { cell, wrong, ...c };
        // Once simpler deductions are exhausted, a chain takes a step at least.
        if (best.length <= 1) return best;
      }
    }
  }
  return best;
}

// The shortest supposition on a grid of cells (0 empty, 1 sun, 2 moon) where
// no simpler deduction is left, told step by step for a hint:
// { cell, wrong, depth, steps, broken }, or null.
export function shortestSupposition(cells, n, limit = Infinity) {
  const { S: s, M: m } = masksOf(cells, n);
  const best = shortestChain(s, m, n, limit);
  if (!best) return null;
  // Followed again: the scratch space holds the last chain followed.
  const chain = followChain(s, m, n, best.cell, best.wrong, best.length);
  return { cell: best.cell, wrong: best.wrong, depth: chain.depth, ...chainDetails(n, chain) };
}
