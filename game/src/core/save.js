// The save document: what GET/POST /api/data carry and what the browser's
// localStorage keeps as a fallback. It carries a format number; older formats
// are migrated on load, and anything unreadable yields null so the caller
// starts fresh (and can still save over it).
import { SIZES, DIFFICULTIES, isGridString, isValidSolution, gridFromString } from './rules.js';
import { defaultStats, HISTORY_LIMIT, DAILY_DAYS_KEPT } from './game.js';
import { LANGUAGES } from './i18n.js';

export const FORMAT = 2;
export const APP = 'vorbelune';

export const THEMES = ['auto', 'dark', 'light'];

// counters: the per-line sun/moon counts beside the grid; showMistakes: cells
// that differ from the solution are marked as they are played; lessonSeen:
// the first lesson was taken or declined, so it is not offered again;
// sound: sounds and vibration as symbols are placed and puzzles solved.
export function defaultSettings() {
  return { lang: null, counters: true, size: 8, difficulty: 'easy', theme: 'auto', contrast: false,
    showMistakes: false, lessonSeen: false, sound: false };
}

// game is the regular game, dailyGame the puzzle of the day in its own slot
// (so that neither replaces the other); showing says which is on screen.
export function freshDoc() {
  return { format: FORMAT, app: APP, rev: 0, savedAt: 0, settings: defaultSettings(), stats: defaultStats(),
    game: null, dailyGame: null, showing: 'game' };
}

const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const isCount = (x) => Number.isInteger(x) && x >= 0;
const dateKey = (x) => typeof x === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(x);

function cleanSettings(raw) {
  const s = defaultSettings();
  if (isObj(raw)) {
    if (LANGUAGES.includes(raw.lang)) s.lang = raw.lang;
    if (typeof raw.counters === 'boolean') s.counters = raw.counters;
    if (SIZES.includes(raw.size)) s.size = raw.size;
    if (DIFFICULTIES.includes(raw.difficulty)) s.difficulty = raw.difficulty;
    if (THEMES.includes(raw.theme)) s.theme = raw.theme;
    for (const k of ['contrast', 'showMistakes', 'lessonSeen', 'sound']) if (typeof raw[k] === 'boolean') s[k] = raw[k];
  }
  return s;
}

function cleanStats(raw) {
  const s = defaultStats();
  if (!isObj(raw)) return s;
  for (const d of DIFFICULTIES) {
    const r = raw[d];
    if (!isObj(r)) continue;
    for (const k of ['played', 'won', 'hinted', 'streak', 'bestStreak']) if (isCount(r[k])) s[d][k] = r[k];
    if (isObj(r.best)) {
      for (const size of SIZES) if (isCount(r.best[size])) s[d].best[size] = r.best[size];
    }
  }
  if (isObj(raw.daily)) {
    if (dateKey(raw.daily.last)) s.daily.last = raw.daily.last;
    if (isCount(raw.daily.streak)) s.daily.streak = raw.daily.streak;
    if (isCount(raw.daily.best)) s.daily.best = raw.daily.best;
    if (isCount(raw.daily.played)) s.daily.played = raw.daily.played;
    if (isCount(raw.daily.won)) s.daily.won = raw.daily.won;
    if (Array.isArray(raw.daily.days)) s.daily.days = [...new Set(raw.daily.days.filter(dateKey))].sort().slice(-DAILY_DAYS_KEPT);
  }
  return s;
}

function validStep(step, n, givens) {
  return Array.isArray(step) && step.length > 0 && step.every((c) =>
    Array.isArray(c) && c.length === 3 && Number.isInteger(c[0]) && c[0] >= 0 && c[0] < n * n &&
    givens.charCodeAt(c[0]) === 48 && [0, 1, 2].includes(c[1]) && [0, 1, 2].includes(c[2]));
}

// A saved game, checked thoroughly: a corrupt game must not crash the page
// or leave the player on an unsolvable grid. Returns null when unusable.
function cleanGame(raw) {
  if (!isObj(raw)) return null;
  const n = raw.size;
  if (!SIZES.includes(n) || !DIFFICULTIES.includes(raw.difficulty)) return null;
  if (!isGridString(raw.givens, n) || !isGridString(raw.solution, n) || !isGridString(raw.cells, n)) return null;
  if (!isValidSolution(gridFromString(raw.solution), n)) return null;
  for (let i = 0; i < n * n; i++) {
    const g = raw.givens[i];
    if (g !== '0' && (g !== raw.solution[i] || raw.cells[i] !== g)) return null;
  }
  const hist = Array.isArray(raw.history) ? raw.history : [];
  const redo = Array.isArray(raw.redo) ? raw.redo : [];
  if (!hist.every((s) => validStep(s, n, raw.givens)) || !redo.every((s) => validStep(s, n, raw.givens))) {
    // The grid itself is fine; only the undo history is lost.
    return { ...baseGame(raw, n), history: [], redo: [] };
  }
  return { ...baseGame(raw, n), history: hist.slice(-HISTORY_LIMIT), redo: redo.slice(-HISTORY_LIMIT) };
}

function baseGame(raw, n) {
  return {
    size: n,
    difficulty: raw.difficulty,
    seed: typeof raw.seed === 'string' ? raw.seed.slice(0, 64) : String(raw.seed ?? ''),
    daily: dateKey(raw.daily) ? raw.daily : null,
    rating: [1, 2, 3].includes(raw.rating) ? raw.rating : 0,
    givens: raw.givens,
    solution: raw.solution,
    cells: raw.cells,
    elapsedMs: isCount(raw.elapsedMs) ? raw.elapsedMs : 0,
    solved: raw.cells === raw.solution,
    hints: isCount(raw.hints) ? raw.hints : 0,
    checks: isCount(raw.checks) ? raw.checks : 0,
    mistakesShown: raw.mistakesShown === true,
    // Games saved before this flag existed were counted when they began.
    counted: typeof raw.counted === 'boolean' ? raw.counted : true,
  };
}

// Format 1, the original layout, kept a single undo list of moves and a flat
// score table:
//   { version: 1, language, saved, puzzle: { n, level, seed, start, answer,
//     grid, moves: [[i, from, to]], time (seconds) },
//     scores: { easy: { games, wins }, ... } }
function fromFormat1(raw) {
  const doc = freshDoc();
  doc.settings = cleanSettings({ lang: raw.language });
  doc.savedAt = isCount(raw.saved) ? raw.saved : 0;
  doc.rev = 1;
  if (isObj(raw.scores)) {
    const stats = {};
    for (const d of DIFFICULTIES) {
      const sc = raw.scores[d];
      if (isObj(sc)) stats[d] = { played: sc.games, won: sc.wins };
    }
    doc.stats = cleanStats(stats);
  }
  const p = raw.puzzle;
  if (isObj(p)) {
    doc.game = cleanGame({
      size: p.n,
      difficulty: DIFFICULTIES[p.level - 1],
      seed: p.seed,
      givens: p.start,
      solution: p.answer,
      cells: p.grid,
      history: Array.isArray(p.moves) ? p.moves.map((mv) => [mv]) : [],
      redo: [],
      elapsedMs: isCount(p.time) ? p.time * 1000 : 0,
    });
  }
  return doc;
}

// Saves from before the daily slot kept the daily puzzle in `game`.
function fromFormat2(raw) {
  let game = cleanGame(raw.game);
  let dailyGame = cleanGame(raw.dailyGame);
  if (dailyGame && !dailyGame.daily) dailyGame = null;
  let showing = raw.showing === 'daily' && dailyGame ? 'daily' : 'game';
  if (game && game.daily) {
    if (!dailyGame) { dailyGame = game; showing = 'daily'; }
    game = null;
  }
  return {
    format: FORMAT,
    app: APP,
    rev: isCount(raw.rev) ? raw.rev : 0,
    savedAt: isCount(raw.savedAt) ? raw.savedAt : 0,
    settings: cleanSettings(raw.settings),
    stats: cleanStats(raw.stats),
    game,
    dailyGame,
    showing,
  };
}

// Any parsed JSON value → a current-format document, or null if it is not a
// save of ours (including `{}` and formats from a newer version, which this
// build cannot know how to read).
export function migrate(raw) {
  if (!isObj(raw)) return null;
  if (raw.version === 1) return fromFormat1(raw);
  if (raw.app === APP && raw.format === 2) return fromFormat2(raw);
  return null;
}

export function parseDoc(text) {
  try {
    return migrate(JSON.parse(text));
  } catch {
    return null;
  }
}

// Picks what to start from: the launcher's document, or the browser's backup
// when it holds changes the launcher never confirmed and is newer.
// offer=true means the player is asked before the backup replaces anything.
export function chooseStart(serverDoc, backup) {
  const base = serverDoc || freshDoc();
  if (backup && isObj(backup) && backup.synced === false) {
    const local = backup.doc && migrate(backup.doc);
    if (local && local.savedAt > base.savedAt && local.rev >= 1) return { doc: base, offer: local };
  }
  return { doc: base, offer: null };
}
