// Hints: the next deduction a player can make, with the reason behind it.
// Unlike the solver (which is built for speed), this looks for the simplest
// deduction on the board and keeps what is needed to explain it: the line
// concerned, the cells that justify it, and the numbers in the argument.
import { EMPTY, SUN, MOON, popcount, cellOf, lineMasks, lineCells } from './rules.js';
import { analyseLine } from './solver.js';
import { TECHNIQUES, eachDeduction, shortestSupposition } from './suppose.js';

function firstBit(x) {
  return 31 - Math.clz32(x & -x);
}

function allMasks(cells, n) {
  const out = [];
  for (let k = 0; k < 2 * n; k++) out.push(lineMasks(cells, n, k));
  return out;
}

// Level 1, in the order a player spots them: pairs, sandwiches, full counts
// (a count hint names the line's first free cell).
function findBasic(cells, n, masks) {
  for (let technique = 0; technique < TECHNIQUES.length; technique++) {
    for (let k = 0; k < 2 * n; k++) {
      let found = null;
      eachDeduction(masks[k].s, masks[k].m, n, (t, pos, value, symbol, premises) => {
        if (found || t !== technique) return;
        const because = [];
        for (let j = 0; j < n; j++) if (premises & (1 << j)) because.push(cellOf(n, k, j));
        found = { technique: TECHNIQUES[t], line: k, cell: cellOf(n, k, pos), value, symbol, because };
        if (TECHNIQUES[t] === 'count') found.count = n / 2;
      });
      if (found) return found;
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

// A supposition whose simple consequences break a rule: the shortest chain
// on the grid (see suppose.js), so that a long one is never shown where a
// short one would do.
function findTrial(cells, n) {
  const chain = shortestSupposition(cells, n);
  if (!chain) return null;
  const { cell, wrong, broken } = chain;
  return { technique: 'trial', cell, value: 3 - wrong, wrong, line: Math.floor(cell / n),
    failLine: broken.line, failOther: broken.other ?? null, because: broken.cells,
    chain: { steps: chain.steps, broken, depth: chain.depth } };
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
