// What the player does to the game on screen: moves, undo and redo, check,
// hints, and starting another puzzle.
import { generate } from './generator.js';
import { nextHint, hintStages } from './hints.js';
import { localDateKey } from './rng.js';
import { t, tn, formatHint, formatHintStage, formatDuration, formatWait } from './i18n.js';
import { parsePuzzleCode } from './puzzle_code.js';
import { DAILY_SIZE, DAILY_DIFFICULTY, DAILY_SEED, newGame, play, undo, redo, mistakes, isWon, cellsArray, hasProgress, recordMove, recordAbandon, recordWin } from './game.js';
import { app, currentGame, commit, commitSoon, afterRelease } from './state.js';
import { render, setMessage, clearMarks, sweepBoard } from './board_view.js';
import { showWin, confirmChoice } from './dialogs.js';
import { hideLessonOffer } from './lesson.js';
import { placedFeedback, winFeedback } from './feedback.js';
import { $ } from './dom.js';


export const forward = (v) => (v + 1) % 3; // empty → sun → moon → empty
export const backward = (v) => (v + 2) % 3;

function afterMove() {
  const g = currentGame();
  hideLessonOffer(false);
  const hadMarks = app.marks.wrong.size || app.marks.hint >= 0;
  clearMarks();
  if (hadMarks) setMessage('');
  if (isWon(g)) {
    app.clock.fold(g);
    g.solved = true;
    app.clock.reset();
    const result = recordWin(app.doc.stats, g);
    commit();
    render();
    celebrate(g, result);
    return;
  }
  commitSoon();
  render();
}

// The finished grid is seen first: it glows, a light sweeps across it, and
// the win dialog follows once the finishing tap is released and the sweep is
// done (at once when the player asked for less motion).
const WIN_DELAY_MS = 800;

function celebrate(g, result) {
  const calm = matchMedia('(prefers-reduced-motion: reduce)').matches;
  afterRelease(() => {
    winFeedback();
    if (!calm) sweepBoard();
    setTimeout(() => { if (currentGame() === g && !app.quitting) showWin(result); }, calm ? 0 : WIN_DELAY_MS);
  });
}

export function write(writes, opts) {
  const g = currentGame();
  if (!g || g.solved) return false;
  if (app.paused) return false;
  if (!play(g, writes, opts)) return false;
  placedFeedback(writes[0][1], !!(opts && opts.touch));
  recordMove(app.doc.stats, g);
  noteShownMistakes();
  afterMove();
  return true;
}

// A mistake pointed out is help, however it was shown: by "show mistakes as
// you go" or by Check (a hint that finds mistakes is a hint already). The
// game remembers it, and a win with it sets no record. Seeing that there is
// no mistake costs nothing.
export function noteShownMistakes() {
  const g = currentGame();
  if (g && !g.solved && app.doc.settings.showMistakes && mistakes(g).length) g.mistakesShown = true;
}

export function undoMove() {
  if (app.paused) return;
  const step = currentGame() && undo(currentGame());
  if (step) afterMove();
}

export function redoMove() {
  if (app.paused) return;
  const step = currentGame() && redo(currentGame());
  if (step) afterMove();
}

export function checkGrid() {
  const g = currentGame();
  if (!g || g.solved || app.paused) return;
  clearMarks();
  const wrong = mistakes(g);
  g.checks++;
  if (wrong.length) g.mistakesShown = true;
  app.marks.wrong = new Set(wrong);
  if (wrong.length) setMessage(tn(app.lang, 'check.errors', wrong.length), 'bad');
  else setMessage(t(app.lang, g.cells.includes('0') ? 'check.ok' : 'check.complete'), 'good');
  commit();
  render();
}

// Hint (or H) gives a new hint's first stage, where to look; pressed again
// (or Why? / Next step) it tells the next stage, up to the one with Place.
export function showHint() {
  const g = currentGame();
  if (!g || g.solved || app.paused) return;
  if (app.pendingHint) { nextHintStage(); return; }
  clearMarks();
  const h = nextHint(cellsArray(g), Uint8Array.from(g.solution, (ch) => ch.charCodeAt(0) - 48), g.size);
  g.hints++;
  if (h.technique === 'mistakes') {
    app.marks.wrong = new Set(h.cells);
    setMessage(formatHint(app.lang, h, g.size), 'bad');
  } else if (h.cell === undefined) {
    setMessage(formatHint(app.lang, h, g.size));
  } else {
    app.pendingHint = { hint: h, stages: hintStages(h, g.size), stage: 0 };
    showHintStage();
  }
  commit();
  render();
}

export function nextHintStage() {
  const p = app.pendingHint;
  // The last stage is the placing itself, done by Place.
  if (!p || p.stage >= p.stages.length - 2) return;
  p.stage++;
  showHintStage();
  render();
}

// Draws the stage the hint is at: its marks, its sentence and its button.
export function showHintStage() {
  const { hint, stages, stage } = app.pendingHint;
  const s = stages[stage];
  const n = currentGame().size;
  const lang = app.lang;
  const placeNext = stage === stages.length - 2;
  app.marks.hint = s.kind === 'nudge' ? -1 : s.cell;
  app.marks.because = new Set(s.because || []);
  app.marks.look = new Set(s.kind === 'nudge' ? s.cells : []);
  app.marks.supposed = s.supposed || new Map();
  if (s.kind !== 'nudge') app.cursor = s.cell;
  $('btn-why').hidden = placeNext;
  $('btn-why').textContent = t(lang, s.kind === 'nudge' ? 'btn.why' : 'btn.nextStep');
  $('btn-apply').hidden = !placeNext;
  setMessage(formatHintStage(lang, hint, s, n));
}

export function placeHint() {
  const p = app.pendingHint;
  if (!p) return;
  write([[p.hint.cell, p.hint.value]]);
  setMessage('');
}

export function randomSeed() {
  const a = new Uint32Array(1);
  crypto.getRandomValues(a);
  return a[0].toString(36).padStart(6, '0').slice(-6);
}

// What the player sees of a game they are about to leave or start over.
function resetView() {
  app.clock.reset();
  app.cursor = 0;
  app.paused = false;
  clearMarks();
  setMessage('');
}

// Puts the regular game or the daily one on screen, the clock of the other
// stopped with its time kept.
function show(slot) {
  app.clock.fold(currentGame());
  app.doc.showing = slot;
  resetView();
}

// Asks before a click throws away moves.
async function mayReplace(game) {
  if (!hasProgress(game)) return true;
  const lang = app.lang;
  return confirmChoice(t(lang, 'confirm.replace', { puzzle: gameName(lang, game), moves: game.history.length }),
    t(lang, 'btn.replace'));
}

function gameName(lang, game) {
  return t(lang, 'puzzle.label', { size: game.size, difficulty: t(lang, `diff.${game.difficulty}`) });
}

// Generating a large hard grid takes a noticeable moment; show that the page
// is working before the main thread is busy.
function soon(fn) {
  setMessage(t(app.lang, 'generating'));
  requestAnimationFrame(() => setTimeout(fn, 0));
}

function replaceRegularGame(size, difficulty, seed) {
  const old = app.doc.game;
  if (old) { if (app.doc.showing === 'game') app.clock.fold(old); recordAbandon(app.doc.stats, old); }
  show('game');
  app.doc.game = newGame(generate(size, difficulty, seed));
  commit();
  render();
}

// From the New game dialog: size and difficulty, or a typed puzzle code.
export async function startNew({ size, difficulty, code }) {
  const wanted = code ? parsePuzzleCode(code) : { size, difficulty, seed: randomSeed() };
  if (!wanted) { setMessage(t(app.lang, 'code.bad', { code }), 'bad'); return; }
  if (!(await mayReplace(app.doc.game))) return;
  app.doc.settings.size = wanted.size;
  app.doc.settings.difficulty = wanted.difficulty;
  soon(() => replaceRegularGame(wanted.size, wanted.difficulty, wanted.seed));
}

// Back to the regular game from the daily one.
export function resumeRegular() {
  if (!app.doc.game || app.doc.showing === 'game') return;
  show('game');
  commit();
  render();
}

// The daily puzzle lives in its own slot: opening it never replaces the
// regular game, and once solved it stays solved for the day.
export function startDaily(now = new Date()) {
  const today = localDateKey(now);
  const slot = app.doc.dailyGame;
  if (slot && slot.daily === today) {
    if (app.doc.showing !== 'daily') { show('daily'); commit(); }
    render();
    if (slot.solved) showDailyDone(slot, now);
    return;
  }
  soon(() => {
    show('daily');
    app.doc.dailyGame = newGame(generate(DAILY_SIZE, DAILY_DIFFICULTY, `${DAILY_SEED}${today}`), { daily: today });
    commit();
    render();
  });
}

function showDailyDone(game, now) {
  const lang = app.lang;
  const time = formatDuration(game.elapsedMs);
  const done = game.hints ? tn(lang, 'daily.done', game.hints, { time }) : t(lang, 'daily.done.none', { time });
  setMessage(`${done} ${t(lang, 'daily.next', { wait: formatWait(lang, msToMidnight(now)) })}`, 'good');
}

function msToMidnight(now) {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return next - now;
}

// The same puzzle from its first cell: moves and time go, hints and checks
// used stay with it (they are part of the honest record).
export async function restartGame() {
  const g = currentGame();
  if (!g || g.solved) return;
  if (hasProgress(g) && !(await confirmChoice(t(app.lang, 'confirm.restart'), t(app.lang, 'btn.restart')))) return;
  g.cells = g.givens;
  g.history = [];
  g.redo = [];
  g.elapsedMs = 0;
  resetView();
  commit();
  render();
}

export function togglePause() {
  const g = currentGame();
  if (!g || g.solved) return;
  app.paused = !app.paused;
  render();
}

// The first puzzle of a fresh save, drawn at once (the page is starting).
// It counts as played only once a move is made.
export function startFirstPuzzle() {
  app.doc.showing = 'game';
  app.doc.game = newGame(generate(app.doc.settings.size, app.doc.settings.difficulty, randomSeed()));
  commit();
}
