// The app's state, and every way it changes. The state is the save document
// and what the page shows beside it; the functions below are the only ones
// that change it. Each tells the listeners (`subscribe`) what it changed, and
// the view draws from that: nothing else writes the state, and `app`, the
// one way other modules read it, refuses assignments.
import { freshDoc } from './core/save.js';
import { pickLanguage } from './core/i18n.js';
import { PlayClock } from './core/clock.js';
import { play, undo, redo, mistakes, isWon, cellsArray, recordMove, unrecordMove, recordAbandon, recordWin } from './core/game.js';
import { nextHint, hintStages } from './core/hints.js';

// What a check or a hint marks on the board: wrong cells, the hinted cell
// and the cells behind it, the line a hint points to, and the symbols a
// "suppose" hint places for the sake of its argument.
function noMarks() {
  return { wrong: new Set(), hint: -1, because: new Set(), look: new Set(), supposed: new Map() };
}

const state = {
  doc: freshDoc(),
  lang: pickLanguage(navigator.language),
  // The launcher client (launcher-client.js): loads and saves the document.
  // Without a launcher (file://, or the page served by something else) it
  // keeps the game in the browser.
  client: null,
  cursor: 0,
  marks: noMarks(),
  // The hint being told: { hint, stages, stage } (see hintStages).
  pendingHint: null,
  quitting: false,
  // A browser copy newer than the launcher's, offered back to the player.
  offer: null,
  // The player paused the clock: the grid is covered until play resumes.
  paused: false,
  // How many times larger than the window a large grid is shown on a
  // phone, scrolled by touch: 1 (the whole grid) to MAX_ZOOM; the Zoom
  // button goes between 1 and 2, a pinch anywhere between.
  zoom: 1,
  clock: new PlayClock(),
};

export const app = {};
for (const key of Object.keys(state)) Object.defineProperty(app, key, { get: () => state[key], enumerable: true });

// What a change tells its listeners, beside "draw again":
//   board       the board is drawn from scratch (another document, the
//               language, the counters)
//   game        another game is on screen, or the same one from its start
//   hint        the hint being told moved to another stage
//   language    the page's texts
//   appearance  theme and contrast
//   offer       the browser copy offered back came or went
const listeners = [];

export function subscribe(listener) {
  listeners.push(listener);
}

function changed(what = {}) {
  for (const listener of listeners) listener(what);
}

export function currentGame() {
  return state.doc.showing === 'daily' ? state.doc.dailyGame : state.doc.game;
}

// Every change of the document is saved through here: new revision, saved
// soon after. The copy of the document handed to the client (and the browser
// copy it writes at once) is made now, with any move still waiting
// (commitSoon).
export function commit() {
  stamp();
  persist();
}

// A move: stamped now, handed to the client once the frame that shows it has
// been drawn, so that copying, serialising and storing the document stay out
// of the time between a tap and its frame. Moves quicker than frames are
// handed over together. commit() hands over what is waiting, as does the
// page going away (it commits before the client's last save).
let persistPending = false;

function commitSoon() {
  stamp();
  if (persistPending) return;
  persistPending = true;
  // A frame callback runs before that frame is rendered; the task it posts
  // runs after.
  requestAnimationFrame(() => setTimeout(() => { if (persistPending) persist(); }, 0));
}

function stamp() {
  state.clock.fold(currentGame());
  state.doc.rev += 1;
  state.doc.savedAt = Date.now();
}

function persist() {
  persistPending = false;
  state.client.save(structuredClone(state.doc));
}

// ---- the launcher link and the document ------------------------------------

export function connect(client) {
  state.client = client;
}

// The document the page starts from, and a browser copy to offer back.
export function loadDoc(doc, offer) {
  state.offer = offer;
  replaceDoc(doc);
}

// Another document replaces the one on screen (the browser copy taken back,
// a backup restored, or another window's game).
export function replaceDoc(doc) {
  state.doc = doc;
  state.lang = doc.settings.lang || pickLanguage(navigator.language);
  state.clock.reset();
  clearMarks();
  const g = currentGame();
  if (g && state.cursor >= g.size * g.size) state.cursor = 0;
  changed({ board: true, game: true, language: true, appearance: true, offer: true });
}

export function acceptOffer() {
  const doc = state.offer;
  doc.rev = Math.max(state.doc.rev, doc.rev);
  state.offer = null;
  state.client.acceptOffer();
  replaceDoc(doc);
  commit();
}

export function declineOffer() {
  state.offer = null;
  state.client.declineOffer();
  changed({ offer: true });
}

export function toggleLanguage() {
  state.lang = state.lang === 'fr' ? 'en' : 'fr';
  state.doc.settings.lang = state.lang;
  // The rows' names are drawn with the board.
  changed({ language: true, board: true, hint: true, offer: true });
  commit();
}

// Settings' choices, applied at once: { theme: 'light' }, { counters: false }...
export function changeSettings(choices) {
  const countersChanged = 'counters' in choices;
  Object.assign(state.doc.settings, choices);
  noteShownMistakes();
  changed({ appearance: true, board: countersChanged });
  commit();
}

// The first lesson was taken or declined: it is not offered again.
export function markLessonSeen() {
  if (state.doc.settings.lessonSeen) return;
  state.doc.settings.lessonSeen = true;
  commit();
}

// ---- playing ------------------------------------------------------------------

// A mistake pointed out is help, however it was shown: by "show mistakes as
// you go" or by Check (a hint that finds mistakes is a hint already). The
// game remembers it, and a win with it sets no record. Seeing that there is
// no mistake costs nothing.
function noteShownMistakes() {
  const g = currentGame();
  if (g && !g.solved && state.doc.settings.showMistakes && mistakes(g).length) g.mistakesShown = true;
}

function clearMarks() {
  state.marks = noMarks();
  state.pendingHint = null;
}

// After a move, an undo or a redo: the marks go, and a finished grid is a
// win, recorded. Returns { hadMarks, won } (won: what recordWin tells, or null).
function afterMove() {
  const g = currentGame();
  const hadMarks = state.marks.wrong.size > 0 || state.marks.hint >= 0;
  clearMarks();
  let won = null;
  if (isWon(g)) {
    state.clock.fold(g);
    g.solved = true;
    state.clock.reset();
    won = recordWin(state.doc.stats, g);
  }
  // A win is saved at once; a move after its frame.
  if (won) commit();
  else commitSoon();
  changed();
  return { hadMarks, won };
}

// Whether the last move placed is the one that made its game count as
// played (takeBackMove undoes that too).
let lastMoveCounted = false;

// [cell, value] pairs written as one move (merge: into the last one, as a
// drag does); the cursor moves to `cursor` first when given. Returns what
// afterMove tells, or null when nothing was written.
export function placeSymbols(writes, { cursor, merge = false } = {}) {
  if (cursor !== undefined) state.cursor = cursor;
  const g = currentGame();
  if (!g || g.solved || state.paused || !play(g, writes, { merge })) return null;
  lastMoveCounted = recordMove(state.doc.stats, g);
  noteShownMistakes();
  return afterMove();
}

export function undoStep() {
  const step = !state.paused && currentGame() && undo(currentGame());
  return step ? afterMove() : null;
}

export function redoStep() {
  const step = !state.paused && currentGame() && redo(currentGame());
  return step ? afterMove() : null;
}

// The last move taken back without being offered to redo: the first finger
// of a pinch placed a symbol it did not mean to. A game that move made count
// as played is not played after all.
export function takeBackMove() {
  const g = currentGame();
  const step = !state.paused && g && undo(g);
  if (!step) return null;
  g.redo.pop();
  if (lastMoveCounted) unrecordMove(state.doc.stats, g);
  lastMoveCounted = false;
  return afterMove();
}

export function moveCursor(cell) {
  state.cursor = cell;
  changed();
}

// Marks the cells that differ from the solution. Returns them, or null when
// there is nothing to check.
export function checkGrid() {
  const g = currentGame();
  if (!g || g.solved || state.paused) return null;
  clearMarks();
  const wrong = mistakes(g);
  g.checks++;
  if (wrong.length) g.mistakesShown = true;
  state.marks.wrong = new Set(wrong);
  commit();
  changed();
  return wrong;
}

// Hint (or H) gives a new hint, told from its first stage, where to look;
// asked again while one is told, its next stage. Returns the new hint, or
// null when none was given.
export function takeHint() {
  const g = currentGame();
  if (!g || g.solved || state.paused) return null;
  if (state.pendingHint) { nextHintStage(); return null; }
  clearMarks();
  const h = nextHint(cellsArray(g), Uint8Array.from(g.solution, (ch) => ch.charCodeAt(0) - 48), g.size);
  g.hints++;
  if (h.technique === 'mistakes') state.marks.wrong = new Set(h.cells);
  else if (h.cell !== undefined) {
    state.pendingHint = { hint: h, stages: hintStages(h, g.size), stage: 0 };
    markHintStage();
  }
  commit();
  changed({ hint: true });
  return h;
}

export function nextHintStage() {
  const p = state.pendingHint;
  // The last stage is the placing itself, done by Place.
  if (!p || p.stage >= p.stages.length - 2) return;
  p.stage++;
  markHintStage();
  changed({ hint: true });
}

// The marks of the stage the hint is at; the cursor goes to its cell.
function markHintStage() {
  const { stages, stage } = state.pendingHint;
  const s = stages[stage];
  state.marks.hint = s.kind === 'nudge' ? -1 : s.cell;
  state.marks.because = new Set(s.because || []);
  state.marks.look = new Set(s.kind === 'nudge' ? s.cells : []);
  state.marks.supposed = s.supposed || new Map();
  if (s.kind !== 'nudge') state.cursor = s.cell;
}

export function togglePause() {
  const g = currentGame();
  if (!g || g.solved) return;
  state.paused = !state.paused;
  changed();
}

export const MAX_ZOOM = 3;

export function toggleZoom() {
  state.zoom = state.zoom > 1 ? 1 : 2;
  changed();
}

export function zoomTo(scale) {
  state.zoom = Math.min(MAX_ZOOM, Math.max(1, scale));
  changed();
}

// The clock runs only while the grid is in view, which the view tells.
export function runClock(run) {
  state.clock.set(currentGame(), run);
}

export function setQuitting() {
  state.quitting = true;
  changed();
}

// ---- which game ---------------------------------------------------------------

// What the player sees of a game they leave or start over.
function resetView() {
  state.clock.reset();
  state.cursor = 0;
  state.paused = false;
  clearMarks();
}

// Puts the regular game or the daily one on screen, the clock of the other
// stopped with its time kept.
function show(slot) {
  state.clock.fold(currentGame());
  state.doc.showing = slot;
  resetView();
}

// A new puzzle in its slot: the day's, or the regular game, whose size and
// difficulty are remembered for the next one and whose game it replaces
// counts as abandoned.
export function startPuzzle(game) {
  if (game.daily) {
    show('daily');
    state.doc.dailyGame = game;
  } else {
    const old = state.doc.game;
    if (old) {
      if (state.doc.showing === 'game') state.clock.fold(old);
      recordAbandon(state.doc.stats, old);
    }
    show('game');
    state.doc.game = game;
    state.doc.settings.size = game.size;
    state.doc.settings.difficulty = game.difficulty;
  }
  commit();
  changed({ game: true });
}

// Back to the game kept in `slot` ('game' or 'daily'). Returns false when it
// is already on screen.
export function showSlot(slot) {
  if (state.doc.showing === slot) return false;
  show(slot);
  commit();
  changed({ game: true });
  return true;
}

// The same puzzle from its first cell: moves and time go, hints and checks
// used stay with it (they are part of the honest record).
export function restartGame() {
  const g = currentGame();
  if (!g || g.solved) return;
  g.cells = g.givens;
  g.history = [];
  g.redo = [];
  g.elapsedMs = 0;
  resetView();
  commit();
  changed({ game: true });
}

// ---- the pointer --------------------------------------------------------------

// A pointer pressed on the board and not yet released: what waits for its
// release runs then (the win dialog must not open under a finger that is
// still down, or lifting it would press whatever button appeared there).
const releaseWaiters = [];
let pointerHeld = false;

export function holdPointer(held) {
  pointerHeld = held;
  while (!held && releaseWaiters.length) releaseWaiters.shift()();
}

export function afterRelease(fn) {
  if (pointerHeld) releaseWaiters.push(fn);
  else fn();
}
