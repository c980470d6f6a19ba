// Pointer and keyboard input: mouse, touch and keys turned into moves and
// commands. What a command does is wired in by the caller (`wireInput`).
import { SUN, MOON, EMPTY, lineMasks, popcount } from '../core/rules.js';
import { t, tn } from '../core/i18n.js';
import { cellAt, isGiven, cellsArray, forward, backward } from '../core/game.js';
import { app, currentGame, holdPointer, moveCursor, togglePause, takeBackMove } from '../state.js';
import { cellLabel, announce } from './board_view.js';
import { openNewDialog, openRules } from './dialogs.js';
import { pinchDown, pinchMove, pinchUp, pinching } from './pinch.js';
import { $ } from './dom.js';

// { write(writes, opts), undo, redo, check, hint, placeHint }: see wireInput.
let act = null;
let drag = null;

function cellFromEvent(e) {
  const ctm = $('board').getScreenCTM();
  if (!ctm) return -1;
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(ctm.inverse());
  const n = currentGame().size;
  const c = Math.floor(p.x / 100), r = Math.floor(p.y / 100);
  if (c < 0 || r < 0 || c >= n || r >= n) return -1;
  return r * n + c;
}

// A zoomed board scrolls under the finger, so a touch there places its
// symbol only when the finger lifts where it landed: a swipe scrolls.
let tap = null;

function zoomedTouch(e) {
  return app.zoom > 1 && e.pointerType === 'touch' && $('app').classList.contains('zoomed');
}

// A second finger makes the touch a pinch: the first one's tap is dropped,
// and the symbol it placed is taken back.
function yieldToPinch() {
  if (drag && drag.wrote) takeBackMove();
  drag = null;
  tap = null;
}

function onPointerDown(e) {
  if (pinchDown(e)) { yieldToPinch(); return; }
  const g = currentGame();
  if (!g || g.solved || app.paused || (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 2)) return;
  const i = cellFromEvent(e);
  if (i < 0) return;
  if (zoomedTouch(e)) { tap = { id: e.pointerId, i, x: e.clientX, y: e.clientY }; return; }
  e.preventDefault();
  $('board').focus({ preventScroll: true });
  if (isGiven(g, i)) { moveCursor(i); return; }
  const from = cellAt(g, i);
  const to = e.button === 2 ? backward(from) : forward(from);
  drag = { id: e.pointerId, from, to, seen: new Set([i]) };
  holdPointer(true);
  try { $('board').setPointerCapture(e.pointerId); } catch { /* synthetic events */ }
  drag.wrote = act.write([[i, to]], { cursor: i, touch: e.pointerType === 'touch' });
}

function onPointerMove(e) {
  if (pinchMove(e) || !drag || e.pointerId !== drag.id) return;
  const i = cellFromEvent(e);
  if (i < 0 || drag.seen.has(i)) return;
  drag.seen.add(i);
  const g = currentGame();
  // Dragging paints only cells that started like the first one, so a drag
  // over existing symbols does not wipe them.
  if (isGiven(g, i) || cellAt(g, i) !== drag.from) return;
  if (act.write([[i, drag.to]], { cursor: i, merge: true, touch: e.pointerType === 'touch' })) drag.wrote = true;
}

function onZoomedTap(e) {
  const t = tap;
  tap = null;
  if (!t || t.id !== e.pointerId || e.type !== 'pointerup' || Math.hypot(e.clientX - t.x, e.clientY - t.y) > 10) return;
  const g = currentGame();
  if (isGiven(g, t.i)) { moveCursor(t.i); return; }
  act.write([[t.i, forward(cellAt(g, t.i))]], { cursor: t.i, touch: true });
}

function onPointerUp(e) {
  if (pinchUp(e)) return;
  if (tap) onZoomedTap(e);
  if (drag && e.pointerId === drag.id) drag = null;
  if (!drag) holdPointer(false);
}

// `actions` are what the board's input and the keys lead to:
// { write(writes, opts), undo, redo, check, hint, placeHint }.
export function wireInput(board, actions) {
  act = actions;
  document.addEventListener('keydown', onKey);
  board.addEventListener('pointerdown', onPointerDown);
  board.addEventListener('pointermove', onPointerMove);
  board.addEventListener('pointerup', onPointerUp);
  board.addEventListener('pointercancel', onPointerUp);
  board.addEventListener('lostpointercapture', onPointerUp);
  board.addEventListener('contextmenu', (e) => e.preventDefault());
  // A zoomed board pans under one finger; two that pinch must not pan it.
  board.addEventListener('touchmove', (e) => { if (pinching()) e.preventDefault(); }, { passive: false });
}

// "Row 3: 2 suns, 1 moon. Column 5: 1 sun, 3 moons." for the cursor's lines,
// what the counters beside the grid show, for a screen reader.
function lineCounts(g) {
  const n = g.size;
  const cells = cellsArray(g);
  const r = Math.floor(app.cursor / n), c = app.cursor % n;
  return [[r, 'line.rowCounts', r + 1], [n + c, 'line.colCounts', c + 1]].map(([k, key, index]) => {
    const { s, m } = lineMasks(cells, n, k);
    return t(app.lang, key, { index, suns: tn(app.lang, 'sym.sun', popcount(s)), moons: tn(app.lang, 'sym.moon', popcount(m)) });
  }).join(' ');
}

function onBoardKey(e) {
  const g = currentGame();
  if (!g) return;
  const n = g.size;
  let r = Math.floor(app.cursor / n), c = app.cursor % n;
  let handled = true;
  let moved = false;
  let said = null;
  let value = null;
  switch (e.key) {
    case 'ArrowUp': r = Math.max(0, r - 1); moved = true; break;
    case 'ArrowDown': r = Math.min(n - 1, r + 1); moved = true; break;
    case 'ArrowLeft': c = Math.max(0, c - 1); moved = true; break;
    case 'ArrowRight': c = Math.min(n - 1, c + 1); moved = true; break;
    case 'Home': c = 0; moved = true; break;
    case 'End': c = n - 1; moved = true; break;
    case 'PageUp': r = 0; moved = true; break;
    case 'PageDown': r = n - 1; moved = true; break;
    case ' ': case 'Enter': {
      const v = cellAt(g, app.cursor);
      value = e.shiftKey ? backward(v) : forward(v);
      break;
    }
    case 's': case 'S': case '1': value = SUN; break;
    case 'l': case 'L': case 'm': case 'M': case '2': value = MOON; break;
    case '0': case 'Delete': case 'Backspace': case 'x': case 'X': value = EMPTY; break;
    case 'c': case 'C': said = lineCounts(g); break;
    default: handled = false;
  }
  if (!handled) return;
  e.preventDefault();
  if (value !== null) {
    // A given cell is part of the puzzle: say so rather than read it again.
    if (isGiven(g, app.cursor) && !g.solved) said = `${cellLabel(app.cursor)} ${t(app.lang, 'cell.fixed')}`;
    else act.write([[app.cursor, value]]);
  }
  if (moved) {
    moveCursor(r * n + c);
    // On a zoomed board the cursor may walk out of the frame: follow it.
    if (app.zoom > 1) $(`cell-${app.cursor}`).scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }
  announce(said || cellLabel(app.cursor));
}

function onKey(e) {
  if (app.quitting || document.querySelector('dialog[open]')) return;
  const tag = e.target && e.target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
  const k = e.key.toLowerCase();
  if ((e.ctrlKey || e.metaKey) && !e.altKey) {
    if (k === 'z' && !e.shiftKey) { e.preventDefault(); act.undo(); }
    else if (k === 'y' || (k === 'z' && e.shiftKey)) { e.preventDefault(); act.redo(); }
    return;
  }
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.target === $('board') && !app.paused) {
    onBoardKey(e);
    if (e.defaultPrevented) return;
  }
  if (k === 'h') { e.preventDefault(); act.hint(); }
  else if (k === 'a' && !$('btn-apply').hidden) { e.preventDefault(); act.placeHint(); }
  else if (k === 'v') { e.preventDefault(); act.check(); }
  else if (k === 'n') { e.preventDefault(); openNewDialog(); }
  else if (k === '?') { e.preventDefault(); openRules(); }
  else if (k === 'p') { e.preventDefault(); togglePause(); }
}
