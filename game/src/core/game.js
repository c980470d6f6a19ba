// The game in progress and the statistics, as plain data that goes straight
// into the save document. No DOM here.
import { EMPTY, gridToString } from './rules.js';
import { dayNumber } from './rng.js';

// Undo steps kept per game. A step is small (a few numbers), so this keeps
// the save document a few tens of KB at worst: well under what a keepalive
// request may carry (64 KB) when the page is closing.
export const HISTORY_LIMIT = 800;

export function newGame(puzzle, { daily = null } = {}) {
  return {
    size: puzzle.size,
    difficulty: puzzle.difficulty,
    seed: puzzle.seed,
    daily,
    rating: puzzle.rating,
    givens: puzzle.givens,
    solution: puzzle.solution,
    cells: puzzle.givens,
    history: [],
    redo: [],
    elapsedMs: 0,
    solved: false,
    hints: 0,
    checks: 0,
    // Mistakes were shown as they were played (a setting): help like hints.
    mistakesShown: false,
    // Whether the statistics count this game as played yet: from its first
    // move, so a puzzle only looked at is not a game.
    counted: false,
  };
}

// The puzzle of the day: a 10x10 medium from the seed "daily-<date>", so
// that the code "10m-daily-<date>" plays a past day's puzzle again.
export const DAILY_SIZE = 10;
export const DAILY_DIFFICULTY = 'medium';
export const DAILY_SEED = 'daily-';
export const DAILY_CODE = `${DAILY_SIZE}m-${DAILY_SEED}`;

// What a click, a tap or Space writes: empty → sun → moon → empty; a right
// click or Shift+Space goes the other way.
export const forward = (v) => (v + 1) % 3;
export const backward = (v) => (v + 2) % 3;

export function isGiven(game, i) {
  return game.givens.charCodeAt(i) !== 48;
}

export function cellAt(game, i) {
  return game.cells.charCodeAt(i) - 48;
}

function setCells(game, changes) {
  const arr = game.cells.split('');
  for (const [i, , to] of changes) arr[i] = String(to);
  game.cells = arr.join('');
}

// Applies [index, value] pairs as one undo step. Givens and no-op writes are
// skipped; returns false when nothing changed. With merge, the writes join
// the last step (a drag across several cells is undone in one go).
export function play(game, writes, { merge = false } = {}) {
  if (game.solved) return false;
  const last = merge && game.history.length ? game.history[game.history.length - 1] : null;
  const step = [];
  for (const [i, to] of writes) {
    if (i < 0 || i >= game.cells.length || isGiven(game, i)) continue;
    const from = cellAt(game, i);
    if (from === to || step.some((s) => s[0] === i)) continue;
    step.push([i, from, to]);
  }
  if (!step.length) return false;
  setCells(game, step);
  if (last) {
    for (const c of step) {
      const prev = last.find((s) => s[0] === c[0]);
      if (prev) prev[2] = c[2];
      else last.push(c);
    }
    game.redo = [];
    return true;
  }
  game.history.push(step);
  if (game.history.length > HISTORY_LIMIT) game.history.splice(0, game.history.length - HISTORY_LIMIT);
  game.redo = [];
  return true;
}

export function undo(game) {
  if (game.solved || !game.history.length) return null;
  const step = game.history.pop();
  setCells(game, step.map(([i, from, to]) => [i, to, from]));
  game.redo.push(step);
  return step;
}

export function redo(game) {
  if (game.solved || !game.redo.length) return null;
  const step = game.redo.pop();
  setCells(game, step);
  game.history.push(step);
  return step;
}

export function mistakes(game) {
  const out = [];
  for (let i = 0; i < game.cells.length; i++) {
    const v = game.cells.charCodeAt(i);
    if (v !== 48 && v !== game.solution.charCodeAt(i)) out.push(i);
  }
  return out;
}

export function emptyCount(game) {
  let n = 0;
  for (let i = 0; i < game.cells.length; i++) if (game.cells.charCodeAt(i) === 48) n++;
  return n;
}

// The solution is unique, so a full grid equal to it is the only win.
export function isWon(game) {
  return game.cells === game.solution;
}

export function cellsArray(game) {
  const out = new Uint8Array(game.cells.length);
  for (let i = 0; i < out.length; i++) out[i] = game.cells.charCodeAt(i) - 48;
  return out;
}

export function hasProgress(game) {
  return !!game && !game.solved && game.history.length > 0;
}

export { EMPTY, gridToString };

// ---- statistics -----------------------------------------------------------
// Regular games count per difficulty. The daily puzzle keeps a record of its
// own (it is one puzzle a day, not a medium game like the others), with the
// days it was solved for the calendar.

// Solved days kept for the calendar: a little over a year.
export const DAILY_DAYS_KEPT = 400;

export function defaultStats() {
  const per = () => ({ played: 0, won: 0, hinted: 0, streak: 0, bestStreak: 0, best: {} });
  return { easy: per(), medium: per(), hard: per(), daily: { played: 0, won: 0, last: null, streak: 0, best: 0, days: [] } };
}

function statsFor(stats, game) {
  return game.daily ? stats.daily : stats[game.difficulty];
}

// Called after each move: the first one makes the game count as played.
// Returns whether this move did.
export function recordMove(stats, game) {
  if (game.counted) return false;
  game.counted = true;
  statsFor(stats, game).played++;
  return true;
}

// The move that made the game count was taken back as never meant (the
// first finger of a pinch): the game is not played yet.
export function unrecordMove(stats, game) {
  if (!game.counted) return;
  game.counted = false;
  statsFor(stats, game).played--;
}

// Leaving a started, unsolved game for another one ends the streak of its
// difficulty. A game left untouched does not count against the player.
export function recordAbandon(stats, game) {
  if (hasProgress(game) && !game.daily) stats[game.difficulty].streak = 0;
}

// Returns what the win screen shows. A game solved with hints, or with its
// mistakes shown as they were played, is a win but no record: it neither
// sets a best time nor adds to the streak (nor breaks it), and it is counted
// apart as "with help".
export function recordWin(stats, game) {
  const assisted = game.hints > 0 || game.mistakesShown;
  const facts = { assisted, hints: game.hints, checks: game.checks, mistakesShown: game.mistakesShown, time: game.elapsedMs };
  if (game.daily) {
    const d = stats.daily;
    d.won++;
    if (d.last !== game.daily) {
      d.streak = dayNumber(game.daily) - dayNumber(d.last) === 1 ? d.streak + 1 : 1;
      d.last = game.daily;
      if (d.streak > d.best) d.best = d.streak;
    }
    if (!d.days.includes(game.daily)) d.days = [...d.days, game.daily].sort().slice(-DAILY_DAYS_KEPT);
    return { ...facts, daily: true, streak: d.streak };
  }
  const s = stats[game.difficulty];
  s.won++;
  if (assisted) {
    s.hinted++;
    return { ...facts, daily: false, newBest: false, best: s.best[game.size], streak: s.streak };
  }
  s.streak++;
  if (s.streak > s.bestStreak) s.bestStreak = s.streak;
  const prev = s.best[game.size];
  const newBest = prev === undefined || game.elapsedMs < prev;
  if (newBest) s.best[game.size] = game.elapsedMs;
  return { ...facts, daily: false, newBest, best: s.best[game.size], streak: s.streak };
}

// The daily streak as it stands today: broken if yesterday was missed.
export function dailyStreakNow(stats, todayKey) {
  const d = stats.daily;
  if (!d.last) return 0;
  const gap = dayNumber(todayKey) - dayNumber(d.last);
  return gap <= 1 ? d.streak : 0;
}
