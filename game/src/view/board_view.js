// The board and its side panel as drawn: the SVG grid with its counters,
// the puzzle's title, the timer, the message box, the hint being told and
// which tools are live.
import { SUN, MOON, lineMasks, popcount, findViolations } from '../core/rules.js';
import { t, formatDuration, formatDate, formatHintStage } from '../core/i18n.js';
import { puzzleCode } from '../core/puzzle_code.js';
import { cellsArray, cellAt, isGiven, mistakes, DAILY_SEED } from '../core/game.js';
import { app, currentGame, runClock } from '../state.js';
import { $ } from './dom.js';

const SVGNS = 'http://www.w3.org/2000/svg';

// Counters stay at least this tall on screen, however small the window.
const MIN_COUNTER_PX = 12.5;

let drawnSize = 0;
let drawnCounterUnits = 0;
let cellEls = [];
let counterEls = [];
// What each cell and counter shows now, so that a move rewrites only what
// it changed: on a 14x14 every rewritten class, label or text costs style
// and layout work in the frame after a tap.
let cellShown = [];
let counterShown = [];
let shownZoom = 0;

function svgEl(name, attrs, parent) {
  const el = document.createElementNS(SVGNS, name);
  for (const k in attrs) el.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(el);
  return el;
}

// The board's size on screen, as the last ResizeObserver report gave it.
// Never read from the layout while drawing: that would force a synchronous
// layout in the middle of the first render, before the board is painted.
// The observer's first report comes in the same frame, after layout and
// before paint, so a board first drawn with the default counters is fitted
// before anyone sees it.
let boardPx = 0;

// How the counters are drawn, in board units. The board is scaled to fit the
// window, so on a phone a fixed 30 units would be 8 pixels. The font size
// solves  units * boardPx / viewBoxWidth >= MIN_COUNTER_PX  where the view
// box is the grid, the pads and a gutter of `perUnit * units + 30`. A
// line's two counters sit along the line while they fit in its 40-unit
// halves; past that they go side by side across the gutter, which then
// holds two of them.
function counterLayout(n) {
  const solve = (perUnit) => (MIN_COUNTER_PX * (n * 100 + 46)) / Math.max(1, boardPx - perUnit * MIN_COUNTER_PX);
  if (!boardPx) return { units: 30, along: true, extra: 63 };
  const alongUnits = Math.max(30, Math.ceil(solve(1.1)));
  if (alongUnits <= 46) return { units: alongUnits, along: true, extra: Math.round(1.1 * alongUnits + 30) };
  const units = Math.min(90, Math.ceil(solve(2.2)));
  return { units, along: false, extra: Math.round(2.2 * units + 30) };
}

// The board's side in pixels: the largest square that fits the area it is
// centred in (.board-wrap in style.css says why CSS does not work it out).
// The area's border box, which has no border or padding: the scroll bars of
// a zoomed board must not shrink it. Set again only when it changes.
let boardSide = '';

function pinBoardSide(width, height) {
  const side = `${Math.min(width, height)}px`;
  if (side === boardSide) return;
  boardSide = side;
  $('board-wrap').style.setProperty('--board-side', side);
}

// ResizeObserver callback on that area, observed with { box: 'border-box' }.
export function followBoardArea(entries) {
  const [box] = entries[entries.length - 1].borderBoxSize;
  pinBoardSide(box.inlineSize, box.blockSize);
}

// ResizeObserver callback on the board's frame: redraw when the counters
// need another size.
export function fitCounters(entries) {
  const box = entries[entries.length - 1].contentRect;
  boardPx = Math.min(box.width, box.height);
  const g = currentGame();
  if (g && app.doc.settings.counters && counterLayout(g.size).units !== drawnCounterUnits) {
    drawnSize = 0;
    render();
  }
}

function buildBoard(game) {
  const n = game.size;
  const board = $('board');
  board.textContent = '';
  const pad = 8;
  const layout = app.doc.settings.counters ? counterLayout(n) : null;
  const units = layout ? layout.units : 0;
  drawnCounterUnits = units;
  const extra = layout ? layout.extra : 0;
  const span = n * 100;
  board.setAttribute('viewBox', `${-pad} ${-pad} ${span + extra + 2 * pad} ${span + extra + 2 * pad}`);
  svgEl('rect', { class: 'board-frame', x: -pad, y: -pad, width: span + 2 * pad, height: span + 2 * pad, rx: 22 }, board);
  cellEls = [];
  cellShown = [];
  for (let r = 0; r < n; r++) {
    const row = svgEl('g', { role: 'row', 'aria-label': t(app.lang, 'row.label', { row: r + 1 }) }, board);
    for (let c = 0; c < n; c++) {
      const i = r * n + c;
      const cell = svgEl('g', { class: 'cell', id: `cell-${i}`, 'data-i': i, role: 'gridcell', transform: `translate(${c * 100} ${r * 100})` }, row);
      svgEl('rect', { class: 'bg', x: 4, y: 4, width: 92, height: 92, rx: 16 }, cell);
      // Placed by x/y, not a transform: the placing animation's CSS
      // transform would replace the attribute and throw the symbol into
      // the cell's corner.
      svgEl('use', { class: 'sym sun', href: '#g-sun', x: 50, y: 50 }, cell);
      svgEl('use', { class: 'sym moon', href: '#g-moon', x: 50, y: 50 }, cell);
      svgEl('path', { class: 'pin', d: 'M10 10h24L10 34z' }, cell);
      svgEl('rect', { class: 'mark', x: 7, y: 7, width: 86, height: 86, rx: 14 }, cell);
      svgEl('path', { class: 'bad-x', d: 'M64 12l22 22M86 12L64 34' }, cell);
      cellEls.push(cell);
      cellShown.push({ v: '', cls: 'cell', label: '' });
    }
  }
  // Thin guides every two cells help the eye count pairs on large grids.
  for (let k = 2; k < n; k += 2) {
    svgEl('line', { class: 'guide', x1: k * 100, y1: 6, x2: k * 100, y2: span - 6 }, board);
    svgEl('line', { class: 'guide', y1: k * 100, x1: 6, y2: k * 100, x2: span - 6 }, board);
  }
  counterEls = [];
  counterShown = [];
  if (extra) {
    for (let k = 0; k < 2 * n; k++) {
      const isRow = k < n;
      const base = (isRow ? k : k - n) * 100;
      // (offset along the line, offset across the gutter) of each counter
      const [sunAt, moonAt] = layout.along
        ? [[30, extra / 2], [70, extra / 2]]
        : [[50, 15 + 0.55 * units], [50, 15 + 1.65 * units]];
      const pos = ([along, across]) => (isRow ? { x: span + across, y: base + along } : { x: base + along, y: span + across });
      // The counters repeat what the cells' names say: kept out of the
      // accessibility tree so a row is not read as its cells plus digits.
      const suns = svgEl('text', { class: 'count sun-c', 'aria-hidden': 'true', 'font-size': units, ...pos(sunAt) }, board);
      const moons = svgEl('text', { class: 'count moon-c', 'aria-hidden': 'true', 'font-size': units, ...pos(moonAt) }, board);
      counterEls.push([suns, moons]);
      counterShown.push(['', '']);
    }
    // Legend in the corner: which counter is the suns, which the moons.
    const scale = (extra / 170).toFixed(3);
    svgEl('use', { class: 'legend', href: '#g-sun', transform: `translate(${span + extra / 2} ${span + extra * 0.3}) scale(${scale})` }, board);
    svgEl('use', { class: 'legend', href: '#g-moon', transform: `translate(${span + extra / 2} ${span + extra * 0.75}) scale(${scale})` }, board);
  }
  svgEl('rect', { class: 'cursor', id: 'cursor', x: 2, y: 2, width: 96, height: 96, rx: 18 }, board);
  drawnSize = n;
}

// A light that crosses the solved grid from its top-left corner, one
// diagonal after the other.
export function sweepBoard() {
  const board = $('board');
  const n = drawnSize;
  const step = 400 / Math.max(1, 2 * n - 2);
  cellEls.forEach((el, i) => el.style.setProperty('--sweep', `${Math.round(((i % n) + Math.floor(i / n)) * step)}ms`));
  board.classList.remove('sweep');
  board.getBoundingClientRect(); // restarts the animation if it ran before
  board.classList.add('sweep');
}

// What the board shows after a change of the state (see state.js).
export function showChange({ board, game, hint }) {
  if (board) drawnSize = 0;
  // What the message said was about the game that was on screen.
  if (game) setMessage('');
  if (hint && app.pendingHint) showHintStage();
  else if (!app.pendingHint) {
    $('btn-apply').hidden = true;
    $('btn-why').hidden = true;
  }
  render();
}

// The stage the hint is at: its sentence and its button (its marks are drawn
// with the board).
function showHintStage() {
  const { hint, stages, stage } = app.pendingHint;
  const s = stages[stage];
  const lang = app.lang;
  const placeNext = stage === stages.length - 2;
  $('btn-why').hidden = placeNext;
  $('btn-why').textContent = t(lang, s.kind === 'nudge' ? 'btn.why' : 'btn.nextStep');
  $('btn-apply').hidden = !placeNext;
  setMessage(formatHintStage(lang, hint, s, currentGame().size));
}

// What a screen reader says of a cell: where, what, and every mark on it.
export function cellLabel(i, clash = new Set(findViolations(cellsArray(currentGame()), currentGame().size).triples),
  wrong = shownWrong(currentGame())) {
  const g = currentGame();
  const lang = app.lang;
  const supposed = app.marks.supposed.has(i) && cellAt(g, i) === 0;
  const v = supposed ? app.marks.supposed.get(i) : cellAt(g, i);
  const state = t(lang, v === SUN ? 'sym.sun' : v === MOON ? 'sym.moon' : 'sym.empty');
  const notes = [];
  if (isGiven(g, i)) notes.push(t(lang, 'cell.given'));
  if (supposed) notes.push(t(lang, 'cell.supposed'));
  if (wrong.has(i)) notes.push(t(lang, 'cell.wrong'));
  if (clash.has(i)) notes.push(t(lang, 'cell.clash'));
  if (app.marks.hint === i) notes.push(t(lang, 'cell.hint'));
  return t(lang, 'cell.label', {
    row: Math.floor(i / g.size) + 1, col: (i % g.size) + 1, state, notes: notes.length ? ` (${notes.join(', ')})` : '',
  });
}

const TICK = '\u2713';

// Cells shown as wrong: those a check or a hint found, and with "show
// mistakes as you go" every placed symbol that differs from the solution.
function shownWrong(g) {
  if (!app.doc.settings.showMistakes) return app.marks.wrong;
  return new Set([...app.marks.wrong, ...mistakes(g)]);
}

function counterClass(kind, count, half) {
  return `count ${kind}${count > half ? ' over' : count === half ? ' full' : ''}`;
}

function drawCounters(g) {
  const n = g.size;
  const cells = cellsArray(g);
  const half = n / 2;
  for (let k = 0; k < 2 * n; k++) {
    const { s, m } = lineMasks(cells, n, k);
    const [sunText, moonText] = counterEls[k];
    const suns = popcount(s), moons = popcount(m);
    // A complete count reads as a tick: the line needs no more of that symbol.
    showCounter(sunText, k, 0, suns === half ? TICK : String(suns), counterClass('sun-c', suns, half));
    showCounter(moonText, k, 1, moons === half ? TICK : String(moons), counterClass('moon-c', moons, half));
  }
}

function showCounter(el, k, side, text, cls) {
  const shown = `${text}|${cls}`;
  if (counterShown[k][side] === shown) return;
  counterShown[k][side] = shown;
  el.textContent = text;
  el.setAttribute('class', cls);
}

function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// The title's parts; a narrow window wraps between them, never inside one,
// and a small phone shows the puzzle code without its "Puzzle #" (still
// read out).
function showTitle(g) {
  const lang = app.lang;
  const past = !g.daily && g.seed.startsWith(DAILY_SEED) ? g.seed.slice(DAILY_SEED.length) : null;
  const parts = g.daily ? [['', t(lang, 'puzzle.daily', { date: formatDate(lang, g.daily) })]]
    : past ? [['', t(lang, 'puzzle.pastDaily', { date: formatDate(lang, past) })]]
    : [['', t(lang, 'puzzle.label', { size: g.size, difficulty: t(lang, `diff.${g.difficulty}`) })],
      [t(lang, 'puzzle.seed', { seed: '' }), puzzleCode(g)]];
  const label = $('puzzle-label');
  const text = parts.map((p) => p.join('')).join(' · ');
  if (label.textContent === text) return;
  label.textContent = '';
  parts.forEach(([prefix, main], k) => {
    if (k) label.append(' · ');
    const part = document.createElement('span');
    part.className = 'code';
    if (prefix) {
      const pre = document.createElement('span');
      pre.className = 'prefix';
      pre.textContent = prefix;
      part.append(pre);
    }
    part.append(main);
    label.append(part);
  });
}

// A focused button that becomes disabled drops the focus to the page;
// the board is where the player was working, so it goes there instead.
function setEnabled(id, enabled) {
  const button = $(id);
  const hadFocus = document.activeElement === button;
  button.disabled = !enabled;
  if (hadFocus && !enabled) $('board').focus({ preventScroll: true });
}

function render() {
  const g = currentGame();
  if (!g) return;
  // The first board is laid out at its size at once: the area is read while
  // the board is not in it yet, rather than left to the observer, which
  // reports after a first layout of the whole board at no size.
  if (!boardSide) {
    const area = $('board-wrap').parentElement.getBoundingClientRect();
    pinBoardSide(area.width, area.height);
  }
  if (drawnSize !== g.size || cellEls.length !== g.size * g.size) buildBoard(g);
  const n = g.size;
  const board = $('board');
  setAttr(board, 'aria-label', t(app.lang, 'board.label', { size: n }));
  board.classList.toggle('solved', g.solved);
  if (!g.solved) board.classList.remove('sweep');
  // Three in a row is a visible rule break, not a hidden mistake: mark it
  // as it happens (checking against the solution stays on request).
  const clash = new Set(findViolations(cellsArray(g), n).triples);
  const { marks } = app;
  const wrong = shownWrong(g);
  for (let i = 0; i < n * n; i++) {
    const el = cellEls[i];
    const shown = cellShown[i];
    const supposed = marks.supposed.has(i) && cellAt(g, i) === 0;
    const v = String(supposed ? marks.supposed.get(i) : cellAt(g, i));
    if (shown.v !== v) { shown.v = v; el.setAttribute('data-v', v); }
    const cls = ['cell'];
    if (isGiven(g, i)) cls.push('given');
    if (wrong.has(i)) cls.push('wrong');
    if (marks.hint === i) cls.push('hint');
    if (marks.because.has(i)) cls.push('because');
    if (marks.look.has(i)) cls.push('look');
    if (supposed) cls.push('supposed');
    if (clash.has(i)) cls.push('clash');
    // The name says the symbol and the marks in the class (given, wrong,
    // hint, supposed, clash): it is made again only when one of them moved.
    const c = cls.join(' ');
    const labelKey = `${app.lang}|${v}|${c}`;
    if (shown.cls !== c) { shown.cls = c; el.setAttribute('class', c); }
    if (shown.label !== labelKey) { shown.label = labelKey; el.setAttribute('aria-label', cellLabel(i, clash, wrong)); }
  }
  if (counterEls.length) drawCounters(g);
  const cursorEl = $('cursor');
  if (cursorEl) setAttr(cursorEl, 'transform', `translate(${(app.cursor % n) * 100} ${Math.floor(app.cursor / n) * 100})`);
  // The keyboard cursor is what assistive technology follows on the grid.
  setAttr(board, 'aria-activedescendant', `cell-${app.cursor}`);
  showTitle(g);
  const live = !g.solved && !app.paused;
  setEnabled('btn-undo', live && g.history.length > 0);
  setEnabled('btn-redo', live && g.redo.length > 0);
  setEnabled('btn-check', live);
  setEnabled('btn-hint', live);
  setEnabled('btn-restart', !g.solved);
  setEnabled('btn-pause', !g.solved);
  setAttr($('btn-pause'), 'aria-pressed', String(app.paused));
  setText($('btn-pause').querySelector('span'), t(app.lang, app.paused ? 'btn.resume' : 'btn.pause'));
  board.classList.toggle('paused', app.paused);
  // Large grids on a phone can be zoomed (see .zoomed in style.css).
  $('app').classList.toggle('big-board', n >= 12);
  setAttr($('btn-zoom'), 'aria-pressed', String(app.zoom > 1));
  $('app').classList.toggle('zoomed', app.zoom > 1 && n >= 12);
  if (shownZoom !== app.zoom) {
    shownZoom = app.zoom;
    $('app').style.setProperty('--zoom', String(app.zoom));
  }
  $('paused-cover').hidden = !app.paused;
  updateClock();
}

function clockShouldRun() {
  const g = currentGame();
  // Thinking time counts only with the grid in view: not while a dialog
  // covers it, the game is paused or the page is hidden.
  return !!g && !g.solved && !app.quitting && !app.paused && document.visibilityState === 'visible'
    && !document.querySelector('dialog[open]');
}

export function updateClock() {
  runClock(clockShouldRun());
  showTime();
}

export function showTime() {
  setText($('timer'), formatDuration(app.clock.elapsed(currentGame())));
}

export function setMessage(text, tone) {
  // Any other message replaces the lesson's offer (see lesson.js).
  $('lesson-offer').hidden = true;
  const box = $('message');
  box.textContent = text || '';
  box.className = `message${tone ? ` ${tone}` : ''}`;
}

export function announce(text) {
  $('announce').textContent = text;
}
