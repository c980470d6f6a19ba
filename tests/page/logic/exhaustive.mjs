// Counts the solutions of a grid by exhaustive search, up to `limit`. The
// tests use it to confirm, independently of the deduction solver, that a
// grid the solver completes has exactly one solution. Only the rules and
// the forced values of single lines are shared with the page's code.
import { EMPTY, SUN, MOON, cellOf, lineMasks, findViolations, basicForced } from '../../../game/src/core/rules.js';

// Fills what single lines force, until nothing moves; false on a broken line.
function propagate(cells, n) {
  for (let moved = true; moved;) {
    moved = false;
    for (let k = 0; k < 2 * n; k++) {
      const { s, m } = lineMasks(cells, n, k);
      const forced = basicForced(s, m, n);
      if (!forced) return false;
      for (let j = 0; j < n; j++) {
        if ((forced.sun | forced.moon) & (1 << j)) {
          cells[cellOf(n, k, j)] = forced.sun & (1 << j) ? SUN : MOON;
          moved = true;
        }
      }
    }
  }
  return true;
}

// An empty cell of the row with the fewest empty cells: the branch that
// settles the most (-1 when the grid is full).
function emptyOfFullestRow(cells, n) {
  let best = -1, bestOpen = n + 1;
  for (let r = 0; r < n; r++) {
    let open = 0, first = -1;
    for (let c = 0; c < n; c++) if (cells[r * n + c] === EMPTY) { open++; if (first < 0) first = r * n + c; }
    if (open && open < bestOpen) { bestOpen = open; best = first; }
  }
  return best;
}

export function countSolutions(start, n, limit = 2) {
  let found = 0;
  const search = (cells) => {
    if (found >= limit || !propagate(cells, n)) return;
    // Two identical complete lines can only stay identical: prune early.
    if (findViolations(cells, n).duplicates.length) return;
    const open = emptyOfFullestRow(cells, n);
    if (open < 0) { found++; return; }
    for (const value of [SUN, MOON]) {
      const next = Uint8Array.from(cells);
      next[open] = value;
      search(next);
      if (found >= limit) return;
    }
  };
  search(Uint8Array.from(start));
  return found;
}
