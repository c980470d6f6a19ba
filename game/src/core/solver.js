// Deduction solver. It works like a careful player: it only ever writes a
// symbol that the rules force, so a grid it completes has exactly one
// solution. It always tries the simplest technique first, which gives the
// difficulty rating (see rate): the hardest technique a puzzle cannot do
// without, and the longest supposition it needs.
//
// Levels of technique:
//   1  pair, sandwich and full-count (what a beginner sees at a glance)
//   2  line analysis: a value that leaves its row or column impossible to
//      complete under rules 1 and 2 is wrong
//   3  line analysis that also uses rule 3 (a line may not copy a complete
//      one), and supposition: a value whose simple consequences break a rule
//      within CHAIN_CAP steps is wrong (see suppose.js)
import { EMPTY, SUN, MOON, popcount, hasTriple, linePatterns, basicForced } from './rules.js';
import { CHAIN_CAP, followChain, shortestChain, masksOf } from './suppose.js';

function makeState(cells, n) {
  const { S, M } = masksOf(cells, n);
  let empty = 0;
  for (let i = 0; i < n * n; i++) if (cells[i] === EMPTY) empty++;
  return { n, S, M, empty, full: (1 << n) - 1, half: n / 2 };
}

function cloneState(st) {
  return { n: st.n, S: st.S.slice(), M: st.M.slice(), empty: st.empty, full: st.full, half: st.half };
}

// Writes value v at position j of line k (and in the crossing line).
function place(st, k, j, v) {
  const n = st.n;
  const r = k < n ? k : j;
  const c = k < n ? j : k - n;
  if (v === SUN) { st.S[r] |= 1 << c; st.S[n + c] |= 1 << r; }
  else { st.M[r] |= 1 << c; st.M[n + c] |= 1 << r; }
  st.empty--;
}

function crossLine(n, k, j) {
  return k < n ? n + j : j;
}

// Runs level-1 deductions on the dirty lines (a bit per line, which the 28
// lines of a 14x14 leave room for; all of them when null) until nothing
// changes. Returns false on a contradiction.
function propagateBasic(st, dirty) {
  const n = st.n;
  let pending = dirty ?? 2 ** (2 * n) - 1;
  while (pending) {
    const k = 31 - Math.clz32(pending);
    pending &= ~(1 << k);
    const s = st.S[k], m = st.M[k];
    if ((s | m) === st.full) {
      if (popcount(s) !== st.half || hasTriple(s) || hasTriple(m)) return false;
      continue;
    }
    const f = basicForced(s, m, n);
    if (!f) return false;
    const both = f.sun | f.moon;
    if (!both) continue;
    for (let j = 0; j < n; j++) {
      const bit = 1 << j;
      if (!(both & bit)) continue;
      place(st, k, j, f.sun & bit ? SUN : MOON);
      pending |= 1 << crossLine(n, k, j);
    }
    pending |= 1 << k;
  }
  return true;
}

// Complete lines parallel to k (rows for a row, columns for a column), other
// than k itself: rule 3 forbids k from ending up equal to any of them.
function completedParallel(st, k) {
  const n = st.n;
  const out = [];
  const start = k < n ? 0 : n;
  for (let x = start; x < start + n; x++) {
    if (x !== k && (st.S[x] | st.M[x]) === st.full) out.push(st.S[x]);
  }
  return out;
}

// Level-2/3 line analysis: intersects every legal completion of line k.
// Returns forced masks, or null if the line cannot be completed.
export function analyseLine(s, m, n, excluded) {
  const pats = linePatterns(n);
  const full = (1 << n) - 1;
  let and = full, or = 0, count = 0;
  outer: for (let i = 0; i < pats.length; i++) {
    const p = pats[i];
    if ((p & s) !== s || (p & m) !== 0) continue;
    if (excluded) for (let e = 0; e < excluded.length; e++) if (excluded[e] === p) continue outer;
    and &= p; or |= p; count++;
  }
  if (!count) return null;
  const f = s | m;
  return { sun: and & ~f, moon: ~or & full & ~f, count };
}

function hasDuplicates(st) {
  const n = st.n;
  for (let a = 0; a < 2 * n; a++) {
    if ((st.S[a] | st.M[a]) !== st.full) continue;
    const end = a < n ? n : 2 * n;
    for (let b = a + 1; b < end; b++) {
      if ((st.S[b] | st.M[b]) === st.full && st.S[a] === st.S[b]) return true;
    }
  }
  return false;
}

// One sweep of line analysis over every open line, with `analyse(st, k)`
// giving what line k forces (null when it cannot be completed); returns 1 on
// progress, 0 on none, -1 on contradiction. With `unchanged` (masks of each
// line where its analysis last found nothing), a line that has not changed
// since is skipped: what analyse finds must depend on the line alone.
function lineSweep(st, analyse, unchanged) {
  const n = st.n;
  for (let k = 0; k < 2 * n; k++) {
    const s = st.S[k], m = st.M[k];
    if ((s | m) === st.full || (unchanged && unchanged.S[k] === s && unchanged.M[k] === m)) continue;
    const r = analyse(st, k);
    if (!r) return -1;
    const both = r.sun | r.moon;
    if (!both) {
      if (unchanged) { unchanged.S[k] = s; unchanged.M[k] = m; }
      continue;
    }
    for (let j = 0; j < n; j++) {
      const bit = 1 << j;
      if (both & bit) place(st, k, j, r.sun & bit ? SUN : MOON);
    }
    // Go back to the simpler techniques as soon as something moved.
    return 1;
  }
  return 0;
}

// Rules 1 and 2 alone.
const plainLine = (st, k) => analyseLine(st.S[k], st.M[k], st.n, null);

// Rule 3 as a player uses it: line k kept from copying one complete parallel
// line at a time, the argument a hint can tell ("it would be identical to
// row 2").
function uniqueLine(st, k) {
  const s = st.S[k], m = st.M[k];
  for (const other of completedParallel(st, k)) {
    // Only a line that k could still become narrows its completions.
    if ((other & s) !== s || (other & m) !== 0) continue;
    const r = analyseLine(s, m, st.n, [other]);
    if (!r || r.sun | r.moon) return r;
  }
  return { sun: 0, moon: 0 };
}

// Rule 3 against every complete parallel line at once: stronger, for filling
// a grid quickly, not for telling.
const uniqueLineAll = (st, k) => analyseLine(st.S[k], st.M[k], st.n, completedParallel(st, k));

// Where the simpler techniques are exhausted: a supposition whose chain
// breaks a rule within CHAIN_CAP steps proves the other symbol. Solving
// takes the first such cell (fast, for generation); rating takes the
// shortest chain on the grid, as the hint would show it. Returns the chain
// placed, or null when none is within the cap.
function suppose(st, shortest) {
  const n = st.n;
  if (shortest) {
    const best = shortestChain(st.S, st.M, n, CHAIN_CAP);
    if (best) place(st, Math.floor(best.cell / n), best.cell % n, 3 - best.wrong);
    return best;
  }
  for (let r = 0; r < n; r++) {
    const open = st.full & ~(st.S[r] | st.M[r]);
    for (let c = 0; c < n; c++) {
      if (!(open & (1 << c))) continue;
      for (const v of [SUN, MOON]) {
        if (!breaksAtAll(st, r, c, v)) continue;
        const chain = followChain(st.S, st.M, n, r * n + c, v, CHAIN_CAP);
        if (chain) { place(st, r, c, 3 - v); return chain; }
      }
    }
  }
  return null;
}

// Whether supposing v at (r, c) breaks a rule at all, by plain propagation:
// much quicker to answer than following the chain step by step, and no for
// most cells (for every one where v is the solution's symbol, to begin with).
function breaksAtAll(st, r, c, v) {
  // One scratch grid for all the cells tried: asked this for every free
  // cell, a fresh copy each time was most of generation's time.
  if (trial.n !== st.n) trial = cloneState(st);
  trial.S.set(st.S);
  trial.M.set(st.M);
  trial.empty = st.empty;
  place(trial, r, c, v);
  return !propagateBasic(trial, (1 << r) | (1 << (st.n + c))) || hasDuplicates(trial);
}
let trial = { n: 0 };

function stateToCells(st) {
  const n = st.n;
  const out = new Uint8Array(n * n);
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      const bit = 1 << c;
      out[r * n + c] = st.S[r] & bit ? SUN : st.M[r] & bit ? MOON : EMPTY;
    }
  }
  return out;
}

// Solves as far as techniques up to maxLevel allow.
// status: 'solved' | 'stuck' | 'contradiction'; level: hardest level used.
export function solve(cells, n, maxLevel = 3) {
  const { status, level, cells: out } = run(cells, n, maxLevel, false, -1);
  return { status, level, cells: out };
}

// Whether the techniques up to maxLevel deduce `cell` of the grid: stops as
// soon as they do, which makes it much cheaper than solve for generation.
// A clue whose removal leaves it deduced can go, as the grid is then back to
// the one before (or further on); the finished puzzle is rated all the same,
// and only kept when that solves it.
export function deduces(cells, n, maxLevel, cell) {
  const { status } = run(cells, n, maxLevel, false, cell);
  return status === 'reached' || status === 'solved';
}

// The rating of a puzzle, from the deductions that solve it the way a player
// does (the simplest technique first, the shortest supposition where one is
// needed, as the hints tell them):
//   level         the hardest technique needed (1 to 3, as above)
//   suppositions  how many suppositions were needed
//   length        steps of the longest of those chains: the longest chain
//                 a player must follow (0 when none is needed)
//   depth         rounds of deductions from the supposition to the broken
//                 rule in the deepest of them (each round rests on the one
//                 before; depth <= length)
// status tells whether that solves the puzzle ('solved'), as for solve.
export function rate(cells, n) {
  const { status, level, suppositions, length, depth } = run(cells, n, 3, true, -1);
  return { status, level, suppositions, length, depth };
}

// Solves as far as it can, or until `target` is filled ('reached'; -1 for
// none).
function run(cells, n, maxLevel, shortest, target) {
  const st = makeState(cells, n);
  const tr = Math.floor(target / n), tbit = 1 << (target % n);
  const reached = () => target >= 0 && ((st.S[tr] | st.M[tr]) & tbit) !== 0;
  let level = 0, suppositions = 0, length = 0, depth = 0;
  // Most lines are the same from one sweep to the next: analysed once.
  const unchanged = { S: new Int32Array(2 * n).fill(-1), M: new Int32Array(2 * n).fill(-1) };
  const result = (status) => ({ status, level, suppositions, length, depth, cells: stateToCells(st) });
  for (;;) {
    const before = st.empty;
    if (!propagateBasic(st, null)) return result('contradiction');
    if (st.empty < before && level < 1) level = 1;
    if (st.empty === 0) return result(hasDuplicates(st) ? 'contradiction' : 'solved');
    if (reached()) return result('reached');
    if (maxLevel < 2) break;
    let r = lineSweep(st, plainLine, unchanged);
    if (r < 0) return result('contradiction');
    if (r > 0) { if (level < 2) level = 2; continue; }
    if (maxLevel < 3) break;
    r = lineSweep(st, uniqueLine);
    if (r < 0) return result('contradiction');
    if (r > 0) { level = 3; continue; }
    const chain = suppose(st, shortest);
    if (!chain) break;
    level = 3;
    suppositions++;
    if (chain.length > length) length = chain.length;
    if (chain.depth > depth) depth = chain.depth;
  }
  return result('stuck');
}

// A random complete grid that extends `cells`: random cell, random value,
// strong propagation, backtracking on contradiction. Propagation with line
// analysis makes dead ends rare, so this stays fast even at 14x14 where a
// plain row-by-row search thrashes. Returns null if the node budget runs out
// (the caller then tries again with fresh random choices).
export function randomCompletion(cells, n, rng, budget = 20000) {
  let nodes = 0;
  const settle = (st) => {
    for (;;) {
      if (!propagateBasic(st, null)) return false;
      if (st.empty === 0) return !hasDuplicates(st);
      const r = lineSweep(st, uniqueLineAll);
      if (r < 0) return false;
      if (r === 0) return true;
    }
  };
  const rec = (st) => {
    if (++nodes > budget) return null;
    if (!settle(st)) return null;
    if (st.empty === 0) return st;
    let pickR, open;
    do {
      pickR = rng.int(n);
      open = st.full & ~(st.S[pickR] | st.M[pickR]);
    } while (!open);
    const openCols = [];
    for (let c = 0; c < n; c++) if (open & (1 << c)) openCols.push(c);
    const c = openCols[rng.int(openCols.length)];
    const first = rng.next() < 0.5 ? SUN : MOON;
    for (const v of [first, 3 - first]) {
      const t = cloneState(st);
      place(t, pickR, c, v);
      const res = rec(t);
      if (res) return res;
      if (nodes > budget) return null;
    }
    return null;
  };
  const res = rec(makeState(cells, n));
  return res ? stateToCells(res) : null;
}
