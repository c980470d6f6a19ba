// What the player does to the game on screen: moves, undo and redo, check,
// hints, and starting another puzzle.
import { generate } from './generator.js';
import { nextHint } from './hints.js';
import { localDateKey } from './rng.js';
import { t, tn, formatHint } from './i18n.js';
import { newGame, play, undo, redo, mistakes, isWon, cellsArray, recordStart, recordAbandon, recordWin } from './game.js';
import { app, currentGame, commit } from './state.js';
import { render, setMessage, clearMarks } from './board_view.js';
import { showWin } from './dialogs.js';
import { $ } from './dom.js';

const DAILY_SIZE = 10;
const DAILY_DIFFICULTY = 'medium';

export const forward = (v) => (v + 1) % 3; // empty → sun → moon → empty
export const backward = (v) => (v + 2) % 3;

function afterMove(changed) {
  const g = currentGame();
  const hadMarks = app.marks.wrong.size || app.marks.hint >= 0;
  clearMarks();
  if (hadMarks) setMessage('');
  if (isWon(g)) {
    app.clock.fold(g);
    g.solved = true;
    app.clock.reset();
    const result = recordWin(app.doc.stats, g);
    commit();
    render(changed);
    showWin(result);
    return;
  }
  commit();
  render(changed);
}

export function write(writes, opts) {
  const g = currentGame();
  if (!g || g.solved) return false;
  if (!play(g, writes, opts)) return false;
  afterMove(new Set(writes.map((w) => w[0])));
  return true;
}

export function undoMove() {
  const step = currentGame() && undo(currentGame());
  if (step) afterMove(new Set(step.map((s) => s[0])));
}

export function redoMove() {
  const step = currentGame() && redo(currentGame());
  if (step) afterMove(new Set(step.map((s) => s[0])));
}

export function checkGrid() {
  const g = currentGame();
  if (!g || g.solved) return;
  clearMarks();
  const wrong = mistakes(g);
  g.checks++;
  app.marks.wrong = new Set(wrong);
  if (wrong.length) setMessage(tn(app.lang, 'check.errors', wrong.length), 'bad');
  else setMessage(t(app.lang, g.cells.includes('0') ? 'check.ok' : 'check.complete'), 'good');
  commit();
  render();
}

export function showHint() {
  const g = currentGame();
  if (!g || g.solved) return;
  clearMarks();
  const h = nextHint(cellsArray(g), Uint8Array.from(g.solution, (ch) => ch.charCodeAt(0) - 48), g.size);
  g.hints++;
  if (h.technique === 'mistakes') {
    app.marks.wrong = new Set(h.cells);
    setMessage(formatHint(app.lang, h, g.size), 'bad');
  } else {
    if (h.cell !== undefined) {
      app.marks.hint = h.cell;
      app.marks.because = new Set(h.because || []);
      app.cursor = h.cell;
      app.pendingHint = h;
      $('btn-apply').hidden = false;
    }
    setMessage(formatHint(app.lang, h, g.size));
  }
  commit();
  render();
}

export function placeHint() {
  const h = app.pendingHint;
  if (!h) return;
  write([[h.cell, h.value]]);
  setMessage('');
}

export function randomSeed() {
  const a = new Uint32Array(1);
  crypto.getRandomValues(a);
  return a[0].toString(36).padStart(6, '0').slice(-6);
}

function startPuzzle(size, difficulty, seed, daily) {
  if (currentGame()) { app.clock.fold(currentGame()); recordAbandon(app.doc.stats, currentGame()); }
  const puzzle = generate(size, difficulty, seed);
  app.doc.game = newGame(puzzle, { daily });
  recordStart(app.doc.stats, app.doc.game);
  app.clock.reset();
  app.cursor = 0;
  clearMarks();
  setMessage('');
  commit();
  render();
}

// Generating a large hard grid takes a noticeable moment; show that the page
// is working before the main thread is busy.
function startPuzzleSoon(size, difficulty, seed, daily) {
  setMessage(t(app.lang, 'generating'));
  requestAnimationFrame(() => setTimeout(() => startPuzzle(size, difficulty, seed, daily), 0));
}

export function startNew({ size, difficulty }) {
  app.doc.settings.size = size;
  app.doc.settings.difficulty = difficulty;
  startPuzzleSoon(size, difficulty, randomSeed(), null);
}

export function startDaily() {
  const today = localDateKey(new Date());
  const g = currentGame();
  if (g && g.daily === today && !g.solved) { setMessage(t(app.lang, 'puzzle.daily', { date: today })); return; }
  startPuzzleSoon(DAILY_SIZE, DAILY_DIFFICULTY, `daily-${today}`, today);
}

// The first puzzle of a fresh save, drawn at once (the page is starting).
export function startFirstPuzzle() {
  app.doc.game = newGame(generate(app.doc.settings.size, app.doc.settings.difficulty, randomSeed()));
  recordStart(app.doc.stats, app.doc.game);
  commit();
}
