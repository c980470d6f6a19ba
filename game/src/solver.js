// Deduction solver. It works like a careful player: it only ever writes a
// symbol that the rules force, so a grid it completes has exactly one
// solution. It always tries the simplest technique first, which gives the
// difficulty rating: the hardest technique a puzzle cannot do without.
//
// Levels of technique:
//   1  pair, sandwich and full-count (what a beginner sees at a glance)
//   2  line analysis: a value that leaves its row or column impossible to
//      complete under rules 1 and 2 is wrong
//   3  line analysis that also uses rule 3 (no duplicate lines), and
//      trial: assuming a value and following level-1 deductions reaches a
//      contradiction somewhere on the grid
import { EMPTY, SUN, MOON, popcount, hasTriple, linePatterns } from './rules.js';

function makeState(cells, n) {
  const S = new Int32Array(2 * n);
  const M = new Int32Array(2 * n);
  let empty = 0;
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      const v = cells[r * n + c];
      if (v === SUN) { S[r] |= 1 << c; S[n + c] |= 1 << r; }
      else if (v === MOON) { M[r] |= 1 << c; M[n + c] |= 1 << r; }
      else empty++;
    }
  }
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

// Runs level-1 deductions on the dirty lines until nothing changes.
// Returns false on a contradiction.
function propagateBasic(st, dirty) {
  const n = st.n;
  const queue = [];
  const inQueue = new Uint8Array(2 * n);
  for (let k = 0; k < 2 * n; k++) {
    if (!dirty || dirty[k]) { queue.push(k); inQueue[k] = 1; }
  }
  while (queue.length) {
    const k = queue.pop();
    inQueue[k] = 0;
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
      const x = crossLine(n, k, j);
      if (!inQueue[x]) { inQueue[x] = 1; queue.push(x); }
    }
    queue.push(k); inQueue[k] = 1;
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

// One sweep of line analysis over every open line; returns 1 on progress,
// 0 on none, -1 on contradiction.
function lineSweep(st, useUnique) {
  const n = st.n;
  let progress = 0;
  for (let k = 0; k < 2 * n; k++) {
    const s = st.S[k], m = st.M[k];
    if ((s | m) === st.full) continue;
    const r = analyseLine(s, m, n, useUnique ? completedParallel(st, k) : null);
    if (!r) return -1;
    const both = r.sun | r.moon;
    if (!both) continue;
    for (let j = 0; j < n; j++) {
      const bit = 1 << j;
      if (both & bit) place(st, k, j, r.sun & bit ? SUN : MOON);
    }
    progress = 1;
    // Go back to the simpler techniques as soon as something moved.
    return progress;
  }
  return progress;
}

// Tries each value of each empty cell; if level-1 reasoning from there
// breaks a rule, the other value is forced. Returns 1/0/-1 like lineSweep.
function trialSweep(st) {
  const n = st.n;
  for (let r = 0; r < n; r++) {
    const open = st.full & ~(st.S[r] | st.M[r]);
    if (!open) continue;
    for (let c = 0; c < n; c++) {
      if (!(open & (1 << c))) continue;
      let bad = 0;
      for (const v of [SUN, MOON]) {
        if (trialFails(st, r, c, v)) bad |= v;
      }
      if (bad === (SUN | MOON)) return -1;
      if (bad) { place(st, r, c, bad === SUN ? MOON : SUN); return 1; }
    }
  }
  return 0;
}

function trialFails(st, r, c, v) {
  const n = st.n;
  const t = cloneState(st);
  place(t, r, c, v);
  const dirty = new Uint8Array(2 * n);
  dirty[r] = 1; dirty[n + c] = 1;
  if (!propagateBasic(t, dirty)) return true;
  return hasDuplicates(t);
}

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
  const st = makeState(cells, n);
  let level = 0;
  let steps = 0;
  for (;;) {
    const before = st.empty;
    if (!propagateBasic(st, null)) return { status: 'contradiction', level, cells: stateToCells(st) };
    if (st.empty < before && level < 1) level = 1;
    if (st.empty === 0) {
      return { status: hasDuplicates(st) ? 'contradiction' : 'solved', level, steps, cells: stateToCells(st) };
    }
    if (maxLevel < 2) break;
    steps++;
    let r = lineSweep(st, false);
    if (r < 0) return { status: 'contradiction', level, cells: stateToCells(st) };
    if (r > 0) { if (level < 2) level = 2; continue; }
    if (maxLevel < 3) break;
    r = lineSweep(st, true);
    if (r === 0) r = trialSweep(st);
    if (r < 0) return { status: 'contradiction', level, cells: stateToCells(st) };
    if (r > 0) { level = 3; continue; }
    break;
  }
  return { status: 'stuck', level, steps, cells: stateToCells(st) };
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
      const r = lineSweep(st, true);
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
