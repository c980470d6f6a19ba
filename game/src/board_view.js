// The board and its side panel as drawn: the SVG grid with its counters,
// the puzzle's title, the timer, the message box and which tools are live.
import { SUN, MOON, lineMasks, popcount, findViolations } from './rules.js';
import { t, formatDuration } from './i18n.js';
import { cellsArray, cellAt, isGiven } from './game.js';
import { app, currentGame, noMarks } from './state.js';
import { $ } from './dom.js';

const SVGNS = 'http://www.w3.org/2000/svg';

let drawnSize = 0;
let cellEls = [];
let counterEls = [];

function svgEl(name, attrs, parent) {
  const el = document.createElementNS(SVGNS, name);
  for (const k in attrs) el.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(el);
  return el;
}

function buildBoard(game) {
  const n = game.size;
  const board = $('board');
  board.textContent = '';
  const pad = 8;
  const extra = app.doc.settings.counters ? 70 : 0;
  const span = n * 100;
  board.setAttribute('viewBox', `${-pad} ${-pad} ${span + extra + 2 * pad} ${span + extra + 2 * pad}`);
  svgEl('rect', { x: -pad, y: -pad, width: span + 2 * pad, height: span + 2 * pad, rx: 22, fill: '#0c1230', stroke: '#33408a', 'stroke-width': 3 }, board);
  cellEls = [];
  for (let r = 0; r < n; r++) {
    const row = svgEl('g', { role: 'row' }, board);
    for (let c = 0; c < n; c++) {
      const i = r * n + c;
      const cell = svgEl('g', { class: 'cell', 'data-i': i, role: 'gridcell', transform: `translate(${c * 100} ${r * 100})` }, row);
      svgEl('rect', { class: 'bg', x: 4, y: 4, width: 92, height: 92, rx: 16 }, cell);
      svgEl('use', { class: 'sym sun', href: '#g-sun', transform: 'translate(50 50)' }, cell);
      svgEl('use', { class: 'sym moon', href: '#g-moon', transform: 'translate(50 50)' }, cell);
      svgEl('rect', { class: 'mark', x: 7, y: 7, width: 86, height: 86, rx: 14 }, cell);
      svgEl('path', { class: 'bad-x', d: 'M72 18l10 10M82 18L72 28' }, cell);
      cellEls.push(cell);
    }
  }
  // Thin guides every two cells help the eye count pairs on large grids.
  for (let k = 2; k < n; k += 2) {
    svgEl('line', { x1: k * 100, y1: 6, x2: k * 100, y2: span - 6, stroke: '#3b4890', 'stroke-width': 2, 'stroke-dasharray': '2 10', 'pointer-events': 'none' }, board);
    svgEl('line', { y1: k * 100, x1: 6, y2: k * 100, x2: span - 6, stroke: '#3b4890', 'stroke-width': 2, 'stroke-dasharray': '2 10', 'pointer-events': 'none' }, board);
  }
  counterEls = [];
  if (extra) {
    for (let k = 0; k < 2 * n; k++) {
      const isRow = k < n;
      const base = (isRow ? k : k - n) * 100;
      const pos = (a, b) => (isRow ? { x: span + 20 + a, y: base + b } : { x: base + b, y: span + 20 + a });
      const suns = svgEl('text', { class: 'count sun-c', ...pos(18, 30) }, board);
      const moons = svgEl('text', { class: 'count moon-c', ...pos(18, 70) }, board);
      counterEls.push([suns, moons]);
    }
    // Legend in the corner: which counter is the suns, which the moons.
    svgEl('use', { class: 'legend', href: '#g-sun', transform: `translate(${span + 38} ${span + 26}) scale(0.42)` }, board);
    svgEl('use', { class: 'legend', href: '#g-moon', transform: `translate(${span + 38} ${span + 62}) scale(0.42)` }, board);
  }
  svgEl('rect', { class: 'cursor', id: 'cursor', x: 2, y: 2, width: 96, height: 96, rx: 18 }, board);
  drawnSize = n;
  if (app.cursor >= n * n) app.cursor = 0;
}

// The next render draws the board from scratch (another document was loaded).
export function invalidateBoard() {
  drawnSize = 0;
}

export function cellLabel(i) {
  const g = currentGame();
  const v = cellAt(g, i);
  const state = t(app.lang, v === SUN ? 'sym.sun' : v === MOON ? 'sym.moon' : 'sym.empty');
  return t(app.lang, 'cell.label', {
    row: Math.floor(i / g.size) + 1, col: (i % g.size) + 1, state, given: isGiven(g, i) ? t(app.lang, 'cell.given') : '',
  });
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
    sunText.textContent = String(suns);
    moonText.textContent = String(moons);
    sunText.setAttribute('class', counterClass('sun-c', suns, half));
    moonText.setAttribute('class', counterClass('moon-c', moons, half));
  }
}

function puzzleTitle(g) {
  const lang = app.lang;
  if (g.daily) return t(lang, 'puzzle.daily', { date: g.daily });
  return `${t(lang, 'puzzle.label', { size: g.size, difficulty: t(lang, `diff.${g.difficulty}`) })} · ${t(lang, 'puzzle.seed', { seed: g.seed })}`;
}

export function render(justChanged) {
  const g = currentGame();
  if (!g) return;
  if (drawnSize !== g.size || cellEls.length !== g.size * g.size) buildBoard(g);
  const n = g.size;
  const board = $('board');
  board.setAttribute('aria-label', t(app.lang, 'board.label', { size: n }));
  board.classList.toggle('solved', g.solved);
  // Three in a row is a visible rule break, not a hidden mistake: mark it
  // as it happens (checking against the solution stays on request).
  const clash = new Set(findViolations(cellsArray(g), n).triples);
  const { marks } = app;
  for (let i = 0; i < n * n; i++) {
    const el = cellEls[i];
    const v = String(cellAt(g, i));
    if (el.getAttribute('data-v') !== v) el.setAttribute('data-v', v);
    const cls = ['cell'];
    if (isGiven(g, i)) cls.push('given');
    if (marks.wrong.has(i)) cls.push('wrong');
    if (marks.hint === i) cls.push('hint');
    if (marks.because.has(i)) cls.push('because');
    if (clash.has(i)) cls.push('clash');
    if (justChanged && justChanged.has(i)) cls.push('just');
    const c = cls.join(' ');
    if (el.getAttribute('class') !== c) el.setAttribute('class', c);
    el.setAttribute('aria-label', cellLabel(i));
  }
  if (counterEls.length) drawCounters(g);
  const cursorEl = $('cursor');
  if (cursorEl) cursorEl.setAttribute('transform', `translate(${(app.cursor % n) * 100} ${Math.floor(app.cursor / n) * 100})`);
  board.classList.toggle('pop', !!justChanged);
  $('puzzle-label').textContent = puzzleTitle(g);
  $('btn-undo').disabled = g.solved || !g.history.length;
  $('btn-redo').disabled = g.solved || !g.redo.length;
  $('btn-check').disabled = g.solved;
  $('btn-hint').disabled = g.solved;
  updateClock();
}

function clockShouldRun() {
  const g = currentGame();
  return !!g && !g.solved && !app.quitting && document.visibilityState === 'visible';
}

export function updateClock() {
  app.clock.set(currentGame(), clockShouldRun());
  showTime();
}

export function showTime() {
  $('timer').textContent = formatDuration(app.clock.elapsed(currentGame()));
}

export function setMessage(text, tone) {
  const box = $('message');
  box.textContent = text || '';
  box.className = `message${tone ? ` ${tone}` : ''}`;
}

export function clearMarks() {
  app.marks = noMarks();
  app.pendingHint = null;
  $('btn-apply').hidden = true;
}

export function announce(text) {
  $('announce').textContent = text;
}
