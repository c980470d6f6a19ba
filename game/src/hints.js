// Hints: the next deduction a player can make, with the reason behind it.
// Unlike the solver (which is built for speed), this looks for the simplest
// deduction on the board and keeps what is needed to explain it: the line
// concerned, the cells that justify it, and the numbers in the argument.
import { EMPTY, SUN, MOON, popcount, cellOf, lineMasks, lineCells, hasTriple } from './rules.js';
import { basicForced, analyseLine } from './solver.js';

function firstBit(x) {
  return 31 - Math.clz32(x & -x);
}

function allMasks(cells, n) {
  const out = [];
  for (let k = 0; k < 2 * n; k++) out.push(lineMasks(cells, n, k));
  return out;
}

// Level 1, in the order a player spots them: pairs, sandwiches, full counts.
function findBasic(cells, n, masks) {
  const half = n / 2;
  const full = (1 << n) - 1;
  for (const technique of ['pair', 'sandwich', 'count']) {
    for (let k = 0; k < 2 * n; k++) {
      const { s, m } = masks[k];
      const f = s | m;
      for (const v of [SUN, MOON]) {
        const mine = v === SUN ? s : m;
        if (technique === 'pair') {
          const p = mine & (mine >>> 1);
          for (let j = 0; j < n - 1; j++) {
            if (!(p & (1 << j))) continue;
            for (const t of [j - 1, j + 2]) {
              if (t >= 0 && t < n && !(f & (1 << t))) {
                return { technique, line: k, cell: cellOf(n, k, t), value: 3 - v, symbol: v,
                  because: [cellOf(n, k, j), cellOf(n, k, j + 1)] };
              }
            }
          }
        } else if (technique === 'sandwich') {
          const p = mine & (mine >>> 2);
          for (let j = 0; j < n - 2; j++) {
            if ((p & (1 << j)) && !(f & (1 << (j + 1)))) {
              return { technique, line: k, cell: cellOf(n, k, j + 1), value: 3 - v, symbol: v,
                because: [cellOf(n, k, j), cellOf(n, k, j + 2)] };
            }
          }
        } else if (popcount(mine) === half && (f & full) !== full) {
          const open = full & ~f;
          const because = [];
          for (let j = 0; j < n; j++) if (mine & (1 << j)) because.push(cellOf(n, k, j));
          return { technique, line: k, cell: cellOf(n, k, firstBit(open)), value: 3 - v, symbol: v,
            count: half, because };
        }
      }
    }
  }
  return null;
}

// Why a value is impossible in a line under rules 1 and 2: after placing it,
// this many suns and moons would still be needed in so many free cells.
function lineArgument(s, m, n, j, wrong) {
  const half = n / 2;
  const s2 = wrong === SUN ? s | (1 << j) : s;
  const m2 = wrong === MOON ? m | (1 << j) : m;
  const free = n - popcount(s2 | m2);
  return { needSun: half - popcount(s2), needMoon: half - popcount(m2), free };
}

function openLinesByEmptiness(masks, n) {
  const full = (1 << n) - 1;
  const ks = [];
  for (let k = 0; k < 2 * n; k++) if ((masks[k].s | masks[k].m) !== full) ks.push(k);
  return ks.sort((a, b) => popcount(masks[b].s | masks[b].m) - popcount(masks[a].s | masks[a].m) || a - b);
}

function findLine(cells, n, masks) {
  for (const k of openLinesByEmptiness(masks, n)) {
    const { s, m } = masks[k];
    const r = analyseLine(s, m, n, null);
    if (!r || !(r.sun | r.moon)) continue;
    const j = firstBit(r.sun | r.moon);
    const value = r.sun & (1 << j) ? SUN : MOON;
    const arg = lineArgument(s, m, n, j, 3 - value);
    const because = [];
    for (let t = 0; t < n; t++) if (t !== j) because.push(cellOf(n, k, t));
    return { technique: 'line', line: k, cell: cellOf(n, k, j), value, wrong: 3 - value, ...arg, because };
  }
  return null;
}

function findDuplicate(cells, n, masks) {
  const full = (1 << n) - 1;
  for (const k of openLinesByEmptiness(masks, n)) {
    const { s, m } = masks[k];
    const start = k < n ? 0 : n;
    for (let x = start; x < start + n; x++) {
      if (x === k || (masks[x].s | masks[x].m) !== full) continue;
      const r = analyseLine(s, m, n, [masks[x].s]);
      if (!r || !(r.sun | r.moon)) continue;
      const j = firstBit(r.sun | r.moon);
      const value = r.sun & (1 << j) ? SUN : MOON;
      const because = [];
      for (let t = 0; t < n; t++) because.push(cellOf(n, x, t));
      return { technique: 'duplicate', line: k, other: x, cell: cellOf(n, k, j), value, wrong: 3 - value, because };
    }
  }
  return null;
}

// The rule a grid breaks, if any, found the way a player would see it:
// three alike in a line, too many of one symbol in a line, a cell that two
// simple deductions of its line want as a sun and as a moon, or two
// identical complete lines. Null when no line is broken yet.
export function brokenRule(cells, n) {
  const half = n / 2;
  const full = (1 << n) - 1;
  const masks = allMasks(cells, n);
  for (let k = 0; k < 2 * n; k++) {
    const { s, m } = masks[k];
    for (const v of [SUN, MOON]) {
      const mine = v === SUN ? s : m;
      if (hasTriple(mine)) return { kind: 'triple', line: k, symbol: v, cells: lineCells(n, k) };
      if (popcount(mine) > half) return { kind: 'tooMany', line: k, symbol: v, count: half, cells: lineCells(n, k) };
    }
    if (!basicForced(s, m, n)) return { kind: 'conflict', line: k, cells: lineCells(n, k) };
  }
  for (let a = 0; a < 2 * n; a++) {
    if ((masks[a].s | masks[a].m) !== full) continue;
    const end = a < n ? n : 2 * n;
    for (let b = a + 1; b < end; b++) {
      if ((masks[b].s | masks[b].m) === full && masks[a].s === masks[b].s) {
        return { kind: 'duplicate', line: a, other: b, cells: [...lineCells(n, a), ...lineCells(n, b)] };
      }
    }
  }
  return null;
}

// A supposition followed through: the wrong symbol placed, then one simple
// deduction at a time (each a pair, sandwich or count, as a level-1 hint
// would give it on the supposed grid) until a rule breaks. Returns the
// steps that lead to the broken rule and the rule, or null when the simple
// deductions run out with every rule still kept.
export function followSupposition(cells, n, cell, wrong) {
  const g = Uint8Array.from(cells);
  g[cell] = wrong;
  const steps = [];
  for (;;) {
    const broken = brokenRule(g, n);
    if (broken) return { steps: stepsLeadingTo(steps, broken), broken };
    const step = findBasic(g, n, allMasks(g, n));
    if (!step) return null;
    g[step.cell] = step.value;
    steps.push(step);
  }
}

// Only the steps the broken rule rests on, in their order: a step is kept
// when its cell is in the broken line(s) or is a reason of a kept step. The
// others are true consequences too, but telling them would bury the argument.
function stepsLeadingTo(steps, broken) {
  const needed = new Set(broken.cells);
  const kept = [];
  for (let k = steps.length - 1; k >= 0; k--) {
    if (!needed.has(steps[k].cell)) continue;
    kept.push(steps[k]);
    for (const c of steps[k].because) needed.add(c);
  }
  return kept.reverse();
}

function findTrial(cells, n) {
  for (let i = 0; i < n * n; i++) {
    if (cells[i] !== EMPTY) continue;
    for (const wrong of [SUN, MOON]) {
      const chain = followSupposition(cells, n, i, wrong);
      if (chain) {
        const { broken } = chain;
        return { technique: 'trial', cell: i, value: 3 - wrong, wrong, line: Math.floor(i / n),
          failLine: broken.line, failOther: broken.other ?? null, because: broken.cells, chain };
      }
    }
  }
  return null;
}

// How a hint is told, one stage at a time, so the player can stop as soon as
// they see it: first where to look (a line), then why, with the cells that
// prove it (for a supposition, the supposed symbol, each consequence in turn
// and the rule that breaks), and last the symbol to place.
export function hintStages(h, n) {
  if (h.cell === undefined) return [];
  const look = h.line ?? Math.floor(h.cell / n);
  const stages = [{ kind: 'nudge', line: look, cells: lineCells(n, look) }];
  if (h.technique === 'trial') {
    const supposed = new Map([[h.cell, h.wrong]]);
    stages.push({ kind: 'suppose', cell: h.cell, wrong: h.wrong, supposed: new Map(supposed), because: [] });
    for (const step of h.chain.steps) {
      supposed.set(step.cell, step.value);
      stages.push({ kind: 'step', step, cell: step.cell, because: step.because, supposed: new Map(supposed) });
    }
    stages.push({ kind: 'broken', broken: h.chain.broken, cell: h.cell, because: h.chain.broken.cells, supposed: new Map(supposed) });
  } else {
    stages.push({ kind: 'reason', cell: h.cell, because: h.because || [] });
  }
  stages.push({ kind: 'place', cell: h.cell, value: h.value, because: [] });
  return stages;
}

// The next hint for the player's grid. Mistakes come first: reasoning from a
// wrong symbol would only lead further astray.
export function nextHint(cells, solution, n) {
  const wrongCells = [];
  for (let i = 0; i < n * n; i++) {
    if (cells[i] !== EMPTY && cells[i] !== solution[i]) wrongCells.push(i);
  }
  if (wrongCells.length) return { technique: 'mistakes', cells: wrongCells, count: wrongCells.length };
  let empty = 0;
  for (let i = 0; i < n * n; i++) if (cells[i] === EMPTY) empty++;
  if (!empty) return { technique: 'done' };
  const masks = allMasks(cells, n);
  const h = findBasic(cells, n, masks) || findLine(cells, n, masks) || findDuplicate(cells, n, masks) || findTrial(cells, n);
  if (h) return h;
  // Only reachable for a grid whose techniques go beyond ours (an imported
  // or hand-made grid): give a cell of the solution rather than nothing.
  for (let i = 0; i < n * n; i++) {
    if (cells[i] === EMPTY) return { technique: 'reveal', cell: i, value: solution[i], because: [] };
  }
  return { technique: 'done' };
}

export function lineName(n, k) {
  return k < n ? { kind: 'row', index: k + 1 } : { kind: 'col', index: k - n + 1 };
}
