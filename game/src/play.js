// What the player does to the game on screen, as it unfolds: a move and
// what follows it (sound, the win), check and hints with what they say,
// and starting another puzzle (asking first, generating, the day's puzzle).
// The state itself changes in state.js; the board redraws from that.
import { generate } from './core/generator.js';
import { localDateKey } from './core/rng.js';
import { t, tn, formatHint, formatDuration, formatWait } from './core/i18n.js';
import { parsePuzzleCode } from './core/puzzle_code.js';
import { DAILY_SIZE, DAILY_DIFFICULTY, DAILY_SEED, newGame, hasProgress } from './core/game.js';
import { app, currentGame, afterRelease, placeSymbols, undoStep, redoStep, checkGrid, takeHint, startPuzzle, showSlot,
  restartGame } from './state.js';
import { setMessage, sweepBoard } from './view/board_view.js';
import { showWin, confirmChoice } from './view/dialogs.js';
import { hideLessonOffer } from './view/lesson.js';
import { placedFeedback, winFeedback } from './view/feedback.js';

// After a move, an undo or a redo (what state.js tells of it).
function afterMove({ hadMarks, won }) {
  hideLessonOffer(false);
  if (hadMarks) setMessage('');
  if (won) celebrate(currentGame(), won);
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

// [cell, value] pairs as one move; opts: cursor (the cell the pointer is on),
// merge (a drag), touch. Returns whether anything was written.
export function write(writes, opts = {}) {
  const move = placeSymbols(writes, opts);
  if (!move) return false;
  placedFeedback(writes[0][1], !!opts.touch);
  afterMove(move);
  return true;
}

export function undoMove() {
  const move = undoStep();
  if (move) afterMove(move);
}

export function redoMove() {
  const move = redoStep();
  if (move) afterMove(move);
}

export function check() {
  const wrong = checkGrid();
  if (!wrong) return;
  if (wrong.length) setMessage(tn(app.lang, 'check.errors', wrong.length), 'bad');
  else setMessage(t(app.lang, currentGame().cells.includes('0') ? 'check.ok' : 'check.complete'), 'good');
}

// A hint that names no cell (mistakes found, or nothing left to deduce) is
// said in the message box; one with a cell is told in stages by the board.
export function showHint() {
  const h = takeHint();
  if (!h) return;
  if (h.technique === 'mistakes') setMessage(formatHint(app.lang, h, currentGame().size), 'bad');
  else if (h.cell === undefined) setMessage(formatHint(app.lang, h, currentGame().size));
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

// From the New game dialog: size and difficulty, or a typed puzzle code.
export async function startNew({ size, difficulty, code }) {
  const wanted = code ? parsePuzzleCode(code) : { size, difficulty, seed: randomSeed() };
  if (!wanted) { setMessage(t(app.lang, 'code.bad', { code }), 'bad'); return; }
  if (!(await mayReplace(app.doc.game))) return;
  soon(() => startPuzzle(newGame(generate(wanted.size, wanted.difficulty, wanted.seed))));
}

// Back to the regular game from the daily one.
export function resumeRegular() {
  if (app.doc.game) showSlot('game');
}

// The daily puzzle lives in its own slot: opening it never replaces the
// regular game, and once solved it stays solved for the day.
export function startDaily(now = new Date()) {
  const today = localDateKey(now);
  const slot = app.doc.dailyGame;
  if (slot && slot.daily === today) {
    showSlot('daily');
    if (slot.solved) showDailyDone(slot, now);
    return;
  }
  soon(() => startPuzzle(newGame(generate(DAILY_SIZE, DAILY_DIFFICULTY, `${DAILY_SEED}${today}`), { daily: today })));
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

// Asks first when the game has moves to lose.
export async function restart() {
  const g = currentGame();
  if (!g || g.solved) return;
  if (hasProgress(g) && !(await confirmChoice(t(app.lang, 'confirm.restart'), t(app.lang, 'btn.restart')))) return;
  restartGame();
}

// The first puzzle of a fresh save, drawn at once (the page is starting).
// It counts as played only once a move is made.
export function startFirstPuzzle() {
  startPuzzle(newGame(generate(app.doc.settings.size, app.doc.settings.difficulty, randomSeed())));
}
