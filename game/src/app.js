// The page: drawing, input, dialogs, and the link with the launcher.
// All game logic lives in the DOM-free modules imported here.
import { SIZES, DIFFICULTIES, SUN, MOON, EMPTY, lineMasks, popcount, findViolations } from './rules.js';
import { generate } from './generator.js';
import { nextHint } from './hints.js';
import { localDateKey, makeRng } from './rng.js';
import { messages, pickLanguage, t, tn, formatHint, formatDuration } from './i18n.js';
import { newGame, play, undo, redo, mistakes, isWon, cellsArray, cellAt, isGiven,
  recordStart, recordAbandon, recordWin, dailyStreakNow } from './game.js';
import { freshDoc, parseDoc, migrate, chooseStart } from './save.js';
import { SaveSync } from './sync.js';

const $ = (id) => document.getElementById(id);
const SVGNS = 'http://www.w3.org/2000/svg';
const LOCAL_KEY = 'vorbelune.save';
const BACKUP_KEY = 'vorbelune.backup';
const PING_MS = 60000;
const DAILY_SIZE = 10;
const DAILY_DIFFICULTY = 'medium';

const token = typeof window.ZARN_TOKEN === 'string' && /^[0-9a-f]{32}$/.test(window.ZARN_TOKEN) ? window.ZARN_TOKEN : null;
// Without a token there is no launcher to talk to (file://, or the page
// served by something else): play on, saving in the browser only.
const launcher = !!token && /^https?:$/.test(location.protocol);

let doc = freshDoc();
let lang = pickLanguage(navigator.language);
let sync = null;
let cursor = 0;
let marks = { wrong: new Set(), hint: -1, because: new Set() };
let pendingHint = null;
let clockStart = null; // performance.now() when the running clock segment began
let boardSize = 0;
let cellEls = [];
let countEls = [];
let quitting = false;
let offer = null;

// ---- storage -----------------------------------------------------------------

function storageGet(key) {
  try { return localStorage.getItem(key); } catch { return null; }
}
function storageSet(key, value) {
  try { localStorage.setItem(key, value); return true; } catch { return false; }
}

const backupStore = {
  write(d, synced) { storageSet(BACKUP_KEY, JSON.stringify({ synced, doc: d })); },
  read() {
    try { return JSON.parse(storageGet(BACKUP_KEY) || 'null'); } catch { return null; }
  },
};

function apiFetch(path, opts = {}, timeoutMs = 8000) {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeoutMs);
  const headers = { 'X-Zarn-Token': token, ...(opts.headers || {}) };
  return fetch(path, { cache: 'no-store', credentials: 'same-origin', ...opts, headers, signal: opts.keepalive ? undefined : ctl.signal })
    .finally(() => clearTimeout(timer));
}

async function postData(body, opts = {}) {
  const res = await apiFetch('/api/data', {
    method: 'POST', body, keepalive: !!opts.keepalive, headers: { 'Content-Type': 'application/json' },
  });
  return { status: res.status, text: await res.text().catch(() => '') };
}

// Browser-only mode: localStorage is the save itself.
async function postLocal(body) {
  return storageSet(LOCAL_KEY, body) ? { status: 200, text: 'ok' } : { status: 507, text: t(lang, 'status.localFailed') };
}

// ---- state changes -------------------------------------------------------------

function elapsedNow() {
  const g = doc.game;
  if (!g) return 0;
  return g.elapsedMs + (clockStart !== null ? Math.round(performance.now() - clockStart) : 0);
}

function foldClock() {
  if (doc.game && clockStart !== null) {
    const now = performance.now();
    doc.game.elapsedMs += Math.round(now - clockStart);
    clockStart = now;
  }
}

function clockShouldRun() {
  return !!doc.game && !doc.game.solved && !quitting && document.visibilityState === 'visible';
}

function updateClock() {
  if (clockShouldRun()) {
    if (clockStart === null) clockStart = performance.now();
  } else if (clockStart !== null) {
    foldClock();
    clockStart = null;
  }
  $('timer').textContent = formatDuration(elapsedNow());
}

// Every change of state goes through here: new revision, saved soon after.
function commit() {
  foldClock();
  doc.rev += 1;
  doc.savedAt = Date.now();
  sync.update(structuredClone(doc));
}

// ---- board drawing ----------------------------------------------------------------

function svgEl(name, attrs, parent) {
  const el = document.createElementNS(SVGNS, name);
  for (const k in attrs) el.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(el);
  return el;
}

function buildBoard() {
  const g = doc.game;
  const n = g.size;
  const board = $('board');
  board.textContent = '';
  const pad = 8;
  const extra = doc.settings.counters ? 70 : 0;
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
  countEls = [];
  if (extra) {
    for (let k = 0; k < 2 * n; k++) {
      const isRow = k < n;
      const base = (isRow ? k : k - n) * 100;
      const pos = (a, b) => (isRow ? { x: span + 20 + a, y: base + b } : { x: base + b, y: span + 20 + a });
      const s = svgEl('text', { class: 'count sun-c', ...pos(18, 30) }, board);
      const m = svgEl('text', { class: 'count moon-c', ...pos(18, 70) }, board);
      countEls.push([s, m]);
    }
    // Legend in the corner: which counter is the suns, which the moons.
    svgEl('use', { class: 'legend', href: '#g-sun', transform: `translate(${span + 38} ${span + 26}) scale(0.42)` }, board);
    svgEl('use', { class: 'legend', href: '#g-moon', transform: `translate(${span + 38} ${span + 62}) scale(0.42)` }, board);
  }
  svgEl('rect', { class: 'cursor', id: 'cursor', x: 2, y: 2, width: 96, height: 96, rx: 18 }, board);
  boardSize = n;
  if (cursor >= n * n) cursor = 0;
}

function cellLabel(i) {
  const g = doc.game;
  const v = cellAt(g, i);
  const state = t(lang, v === SUN ? 'sym.sun' : v === MOON ? 'sym.moon' : 'sym.empty');
  return t(lang, 'cell.label', {
    row: Math.floor(i / g.size) + 1, col: (i % g.size) + 1, state, given: isGiven(g, i) ? t(lang, 'cell.given') : '',
  });
}

function render(justChanged) {
  const g = doc.game;
  if (!g) return;
  if (boardSize !== g.size || cellEls.length !== g.size * g.size) buildBoard();
  const n = g.size;
  const board = $('board');
  board.setAttribute('aria-label', t(lang, 'board.label', { size: n }));
  board.classList.toggle('solved', g.solved);
  // Three in a row is a visible rule break, not a hidden mistake: mark it
  // as it happens (checking against the solution stays on request).
  const clash = new Set(findViolations(cellsArray(g), n).triples);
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
  if (countEls.length) {
    const cells = cellsArray(g);
    const half = n / 2;
    for (let k = 0; k < 2 * n; k++) {
      const { s, m } = lineMasks(cells, n, k);
      const [se, me] = countEls[k];
      const ps = popcount(s), pm = popcount(m);
      se.textContent = String(ps);
      me.textContent = String(pm);
      se.setAttribute('class', `count sun-c${ps > half ? ' over' : ps === half ? ' full' : ''}`);
      me.setAttribute('class', `count moon-c${pm > half ? ' over' : pm === half ? ' full' : ''}`);
    }
  }
  const cur = $('cursor');
  if (cur) cur.setAttribute('transform', `translate(${(cursor % n) * 100} ${Math.floor(cursor / n) * 100})`);
  board.classList.toggle('pop', !!justChanged);
  $('puzzle-label').textContent = g.daily
    ? t(lang, 'puzzle.daily', { date: g.daily })
    : `${t(lang, 'puzzle.label', { size: n, difficulty: t(lang, `diff.${g.difficulty}`) })} · ${t(lang, 'puzzle.seed', { seed: g.seed })}`;
  $('btn-undo').disabled = g.solved || !g.history.length;
  $('btn-redo').disabled = g.solved || !g.redo.length;
  $('btn-check').disabled = g.solved;
  $('btn-hint').disabled = g.solved;
  updateClock();
}

function setMessage(text, tone) {
  const m = $('message');
  m.textContent = text || '';
  m.className = `message${tone ? ` ${tone}` : ''}`;
}

function clearMarks() {
  marks = { wrong: new Set(), hint: -1, because: new Set() };
  pendingHint = null;
  $('btn-apply').hidden = true;
}

// ---- moves -----------------------------------------------------------------------

function afterMove(changed) {
  const g = doc.game;
  const hadMarks = marks.wrong.size || marks.hint >= 0;
  clearMarks();
  if (hadMarks) setMessage('');
  if (isWon(g)) {
    foldClock();
    g.solved = true;
    clockStart = null;
    const res = recordWin(doc.stats, g);
    commit();
    render(changed);
    showWin(res);
    return;
  }
  commit();
  render(changed);
}

function write(writes, opts) {
  const g = doc.game;
  if (!g || g.solved) return false;
  if (!play(g, writes, opts)) return false;
  afterMove(new Set(writes.map((w) => w[0])));
  return true;
}

const forward = (v) => (v + 1) % 3; // empty → sun → moon → empty
const backward = (v) => (v + 2) % 3;

function doUndo() {
  const step = doc.game && undo(doc.game);
  if (step) afterMove(new Set(step.map((s) => s[0])));
}
function doRedo() {
  const step = doc.game && redo(doc.game);
  if (step) afterMove(new Set(step.map((s) => s[0])));
}

function doCheck() {
  const g = doc.game;
  if (!g || g.solved) return;
  clearMarks();
  const wrong = mistakes(g);
  g.checks++;
  marks.wrong = new Set(wrong);
  if (wrong.length) setMessage(tn(lang, 'check.errors', wrong.length), 'bad');
  else setMessage(t(lang, g.cells.includes('0') ? 'check.ok' : 'check.complete'), 'good');
  commit();
  render();
}

function doHint() {
  const g = doc.game;
  if (!g || g.solved) return;
  clearMarks();
  const h = nextHint(cellsArray(g), Uint8Array.from(g.solution, (ch) => ch.charCodeAt(0) - 48), g.size);
  g.hints++;
  if (h.technique === 'mistakes') {
    marks.wrong = new Set(h.cells);
    setMessage(formatHint(lang, h, g.size), 'bad');
  } else {
    if (h.cell !== undefined) {
      marks.hint = h.cell;
      marks.because = new Set(h.because || []);
      cursor = h.cell;
      pendingHint = h;
      $('btn-apply').hidden = false;
    }
    setMessage(formatHint(lang, h, g.size));
  }
  commit();
  render();
}

function applyHint() {
  const h = pendingHint;
  if (!h) return;
  write([[h.cell, h.value]]);
  setMessage('');
}

// ---- pointer input ------------------------------------------------------------------

let drag = null;

function cellFromEvent(e) {
  const board = $('board');
  const ctm = board.getScreenCTM();
  if (!ctm) return -1;
  const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(ctm.inverse());
  const n = doc.game.size;
  const c = Math.floor(p.x / 100), r = Math.floor(p.y / 100);
  if (c < 0 || r < 0 || c >= n || r >= n) return -1;
  return r * n + c;
}

function onPointerDown(e) {
  const g = doc.game;
  if (!g || g.solved || (e.pointerType === 'mouse' && e.button !== 0 && e.button !== 2)) return;
  const i = cellFromEvent(e);
  if (i < 0) return;
  e.preventDefault();
  cursor = i;
  $('board').focus({ preventScroll: true });
  if (isGiven(g, i)) { render(); return; }
  const from = cellAt(g, i);
  const to = e.button === 2 ? backward(from) : forward(from);
  drag = { id: e.pointerId, from, to, seen: new Set([i]) };
  try { $('board').setPointerCapture(e.pointerId); } catch { /* synthetic events */ }
  write([[i, to]]);
}

function onPointerMove(e) {
  if (!drag || e.pointerId !== drag.id) return;
  const i = cellFromEvent(e);
  if (i < 0 || drag.seen.has(i)) return;
  drag.seen.add(i);
  const g = doc.game;
  // Dragging paints only cells that started like the first one, so a drag
  // over existing symbols does not wipe them.
  if (isGiven(g, i) || cellAt(g, i) !== drag.from) return;
  cursor = i;
  write([[i, drag.to]], { merge: true });
}

function onPointerUp(e) {
  if (drag && e.pointerId === drag.id) drag = null;
}

// ---- keyboard ---------------------------------------------------------------------------

function announce(text) {
  $('announce').textContent = text;
}

function onBoardKey(e) {
  const g = doc.game;
  if (!g) return;
  const n = g.size;
  let r = Math.floor(cursor / n), c = cursor % n;
  let handled = true;
  let moved = false;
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
      const v = cellAt(g, cursor);
      write([[cursor, e.shiftKey ? backward(v) : forward(v)]]);
      break;
    }
    case 's': case 'S': case '1': write([[cursor, SUN]]); break;
    case 'l': case 'L': case 'm': case 'M': case '2': write([[cursor, MOON]]); break;
    case '0': case 'Delete': case 'Backspace': case 'x': case 'X': write([[cursor, EMPTY]]); break;
    default: handled = false;
  }
  if (!handled) return;
  e.preventDefault();
  if (moved) {
    cursor = r * n + c;
    render();
  }
  announce(cellLabel(cursor));
}

function onKey(e) {
  if (quitting || document.querySelector('dialog[open]')) return;
  const tag = e.target && e.target.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
  const k = e.key.toLowerCase();
  if ((e.ctrlKey || e.metaKey) && !e.altKey) {
    if (k === 'z' && !e.shiftKey) { e.preventDefault(); doUndo(); }
    else if (k === 'y' || (k === 'z' && e.shiftKey)) { e.preventDefault(); doRedo(); }
    return;
  }
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.target === $('board')) {
    onBoardKey(e);
    if (e.defaultPrevented) return;
  }
  if (k === 'h') { e.preventDefault(); doHint(); }
  else if (k === 'v') { e.preventDefault(); doCheck(); }
  else if (k === 'n') { e.preventDefault(); openNewDialog(); }
  else if (k === '?') { e.preventDefault(); $('dlg-rules').showModal(); }
}

// ---- games ----------------------------------------------------------------------------------

function randomSeed() {
  const a = new Uint32Array(1);
  crypto.getRandomValues(a);
  return a[0].toString(36).padStart(6, '0').slice(-6);
}

function startPuzzle(size, difficulty, seed, daily) {
  if (doc.game) { foldClock(); recordAbandon(doc.stats, doc.game); }
  const puzzle = generate(size, difficulty, seed);
  doc.game = newGame(puzzle, { daily });
  recordStart(doc.stats, doc.game);
  clockStart = null;
  cursor = 0;
  clearMarks();
  setMessage('');
  commit();
  render();
}

// Generating a large hard grid takes a noticeable moment; show that the page
// is working before the main thread is busy.
function startPuzzleSoon(size, difficulty, seed, daily) {
  setMessage(t(lang, 'generating'));
  requestAnimationFrame(() => setTimeout(() => startPuzzle(size, difficulty, seed, daily), 0));
}

function startDaily() {
  const today = localDateKey(new Date());
  if (doc.game && doc.game.daily === today && !doc.game.solved) { setMessage(t(lang, 'puzzle.daily', { date: today })); return; }
  startPuzzleSoon(DAILY_SIZE, DAILY_DIFFICULTY, `daily-${today}`, today);
}

function openNewDialog() {
  const dlg = $('dlg-new');
  const mk = (container, name, values, current, label) => {
    container.textContent = '';
    for (const v of values) {
      const l = document.createElement('label');
      const inp = document.createElement('input');
      inp.type = 'radio'; inp.name = name; inp.value = String(v); inp.checked = v === current;
      l.append(inp, document.createTextNode(label(v)));
      container.appendChild(l);
    }
  };
  mk($('size-choices'), 'size', SIZES, doc.settings.size, (v) => `${v}×${v}`);
  mk($('diff-choices'), 'difficulty', DIFFICULTIES, doc.settings.difficulty, (v) => t(lang, `diff.${v}`));
  dlg.showModal();
  const checked = dlg.querySelector('input[name=size]:checked');
  if (checked) checked.focus();
}

function onNewClose() {
  const dlg = $('dlg-new');
  if (dlg.returnValue !== 'start') return;
  const size = Number(dlg.querySelector('input[name=size]:checked')?.value) || 8;
  const difficulty = dlg.querySelector('input[name=difficulty]:checked')?.value || 'easy';
  doc.settings.size = size;
  doc.settings.difficulty = difficulty;
  startPuzzleSoon(size, difficulty, randomSeed(), null);
}

function showWin(res) {
  const g = doc.game;
  const parts = [t(lang, 'win.text', { time: formatDuration(g.elapsedMs) })];
  parts.push(res.newBest ? t(lang, 'win.newBest') : t(lang, 'win.best', { time: formatDuration(res.best) }));
  parts.push(t(lang, 'win.streak', { difficulty: t(lang, `diff.${g.difficulty}`), streak: res.streak }));
  $('win-text').textContent = parts.join(' ');
  setMessage(t(lang, 'win.title'), 'good');
  $('dlg-win').showModal();
}

function showStats() {
  const s = doc.stats;
  const body = $('stats-body');
  body.textContent = '';
  const table = document.createElement('table');
  table.className = 'stats';
  const head = table.createTHead().insertRow();
  for (const h of ['', t(lang, 'stats.played'), t(lang, 'stats.won'), t(lang, 'stats.streak'), t(lang, 'stats.bestStreak')]) {
    const th = document.createElement('th'); th.textContent = h; head.appendChild(th);
  }
  const tb = table.createTBody();
  for (const d of DIFFICULTIES) {
    const row = tb.insertRow();
    for (const v of [t(lang, `diff.${d}`), s[d].played, s[d].won, s[d].streak, s[d].bestStreak]) row.insertCell().textContent = String(v);
  }
  body.appendChild(table);
  const times = document.createElement('table');
  times.className = 'stats';
  const th2 = times.createTHead().insertRow();
  const first = document.createElement('th'); first.textContent = ''; th2.appendChild(first);
  for (const size of SIZES) { const th = document.createElement('th'); th.textContent = `${size}×${size}`; th2.appendChild(th); }
  const tb2 = times.createTBody();
  for (const d of DIFFICULTIES) {
    const row = tb2.insertRow();
    row.insertCell().textContent = t(lang, `diff.${d}`);
    for (const size of SIZES) {
      const v = s[d].best[size];
      row.insertCell().textContent = v === undefined ? t(lang, 'stats.none') : formatDuration(v);
    }
  }
  const cap = document.createElement('h3');
  cap.textContent = t(lang, 'stats.bestTimes');
  body.append(cap, times);
  const daily = document.createElement('p');
  daily.textContent = t(lang, 'stats.daily', { streak: dailyStreakNow(s, localDateKey(new Date())), best: s.daily.best });
  body.appendChild(daily);
  $('dlg-stats').showModal();
}

// ---- language ------------------------------------------------------------------------------------

function applyLanguage() {
  document.documentElement.lang = lang;
  document.title = t(lang, 'app.title');
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(lang, el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(lang, el.dataset.i18nAria));
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(lang, el.dataset.i18nTitle);
  $('btn-lang').lang = lang === 'fr' ? 'en' : 'fr';
  if (offer) showOffer();
  showSaveStatus(sync ? sync.lastStatus : null);
  if (pendingHint && doc.game) setMessage(formatHint(lang, pendingHint, doc.game.size));
}

function toggleLanguage() {
  lang = lang === 'fr' ? 'en' : 'fr';
  doc.settings.lang = lang;
  applyLanguage();
  render();
  commit();
}

// ---- save status ------------------------------------------------------------------------------------

function showSaveStatus(s) {
  const el = $('save-status');
  const retry = $('btn-retry');
  retry.hidden = true;
  el.className = 'save-status';
  if (!launcher) {
    el.textContent = s && s.kind === 'failed' ? t(lang, 'status.localFailed') : t(lang, 'status.local');
    el.classList.add(s && s.kind === 'failed' ? 'bad' : 'warn');
    return;
  }
  if (!s) { el.textContent = ''; return; }
  const seconds = Math.round((s.retryMs || 0) / 1000);
  if (s.kind === 'saved') { el.textContent = t(lang, 'status.saved'); el.classList.add('ok'); }
  else if (s.kind === 'saving') el.textContent = t(lang, 'status.saving');
  else if (s.kind === 'failed') {
    el.textContent = t(lang, 'status.failed', { error: /[.!?]$/.test(s.error) ? s.error : `${s.error}.`, seconds });
    el.classList.add('bad');
    retry.hidden = false;
  } else if (s.kind === 'unreachable') {
    el.textContent = t(lang, 'status.unreachable', { seconds });
    el.classList.add('warn');
    retry.hidden = false;
  } else if (s.kind === 'loadFailed') {
    el.textContent = t(lang, 'status.loadFailed');
    el.classList.add('warn');
  }
}

function showOffer() {
  const date = new Date(offer.savedAt);
  $('restore-text').textContent = t(lang, 'restore.text', { date: date.toLocaleString(lang === 'fr' ? 'fr-FR' : 'en-GB') });
  $('restore-banner').hidden = false;
}

function acceptOffer() {
  const keepRev = Math.max(doc.rev, offer.rev);
  doc = offer;
  doc.rev = keepRev;
  offer = null;
  $('restore-banner').hidden = true;
  lang = doc.settings.lang || pickLanguage(navigator.language);
  applyLanguage();
  clockStart = null;
  clearMarks();
  setMessage('');
  boardSize = 0;
  commit();
  render();
}

function dismissOffer() {
  offer = null;
  $('restore-banner').hidden = true;
  backupStore.write(structuredClone(doc), true);
}

// ---- launcher link ------------------------------------------------------------------------------------

function ping() {
  if (!launcher || quitting) return;
  apiFetch('/api/ping', { method: 'POST' }, 5000).catch(() => {});
}

function flushSoon(keepalive) {
  if (!sync || quitting) return;
  foldClock();
  if (doc.game) {
    // Time played counts as a change worth keeping when the page goes away.
    doc.rev += 1;
    doc.savedAt = Date.now();
    sync.update(structuredClone(doc));
  }
  sync.flush({ keepalive });
}

function openQuit() {
  $('quit-error').hidden = true;
  $('dlg-quit').showModal();
}

async function confirmQuit() {
  const btn = $('quit-confirm');
  btn.disabled = true;
  const err = $('quit-error');
  const forced = btn.dataset.force === '1';
  foldClock();
  commit();
  const saved = await Promise.race([sync.flush(), new Promise((r) => setTimeout(() => r(false), 4000))]);
  if (!saved && !forced) {
    // Make the failure visible and let the player decide; a second press
    // quits anyway (the browser backup still holds the game).
    const s = sync.lastStatus;
    err.textContent = s && s.kind === 'failed' ? t(lang, 'status.failed', { error: s.error, seconds: Math.round((s.retryMs || 0) / 1000) }) : t(lang, 'status.unreachable', { seconds: 1 });
    err.hidden = false;
    btn.dataset.force = '1';
    btn.disabled = false;
    return;
  }
  try {
    const res = await apiFetch('/api/quit', { method: 'POST' }, 4000);
    const text = (await res.text()).trim();
    if (res.status !== 200) throw new Error(text || `HTTP ${res.status}`);
    quitting = true;
    updateClock();
    $('dlg-quit').close();
    $('quit-screen').hidden = false;
    $('app').hidden = true;
    $('quit-screen-text').textContent = t(lang, 'quit.done');
    try { window.close(); } catch { /* windows opened by the launcher may refuse */ }
  } catch (e) {
    err.textContent = t(lang, 'quit.failed', { error: e && e.message ? e.message : String(e) });
    err.hidden = false;
    btn.disabled = false;
  }
}

// ---- start ----------------------------------------------------------------------------------------------

async function loadFromLauncher() {
  try {
    let res;
    const early = window.__vorbeluneEarlyData;
    window.__vorbeluneEarlyData = undefined;
    if (early) {
      res = await Promise.race([early, new Promise((_, reject) => setTimeout(() => reject(new Error('timeout')), 3000))]);
    } else {
      const r = await apiFetch('/api/data', { method: 'GET' }, 3000);
      res = { status: r.status, text: await r.text() };
    }
    if (res.status !== 200) return { doc: null, reachable: true, unreadable: true };
    const parsed = parseDoc(res.text);
    const empty = /^\s*\{\s*\}\s*$/.test(res.text);
    return { doc: parsed, reachable: true, unreadable: !parsed && !empty };
  } catch {
    return { doc: null, reachable: false, unreadable: false };
  }
}

function wire() {
  const board = $('board');
  board.addEventListener('pointerdown', onPointerDown);
  board.addEventListener('pointermove', onPointerMove);
  board.addEventListener('pointerup', onPointerUp);
  board.addEventListener('pointercancel', onPointerUp);
  board.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('keydown', onKey);
  $('btn-new').addEventListener('click', openNewDialog);
  $('btn-daily').addEventListener('click', startDaily);
  $('new-daily').addEventListener('click', () => { $('dlg-new').close('cancel'); startDaily(); });
  $('dlg-new').addEventListener('close', onNewClose);
  $('btn-undo').addEventListener('click', doUndo);
  $('btn-redo').addEventListener('click', doRedo);
  $('btn-check').addEventListener('click', doCheck);
  $('btn-hint').addEventListener('click', doHint);
  $('btn-apply').addEventListener('click', applyHint);
  $('btn-stats').addEventListener('click', showStats);
  $('btn-rules').addEventListener('click', () => $('dlg-rules').showModal());
  $('btn-lang').addEventListener('click', toggleLanguage);
  $('btn-quit').addEventListener('click', openQuit);
  $('quit-confirm').addEventListener('click', confirmQuit);
  $('dlg-quit').addEventListener('close', () => { $('quit-confirm').dataset.force = ''; $('quit-confirm').disabled = false; });
  $('dlg-win').addEventListener('close', () => { if ($('dlg-win').returnValue === 'new') openNewDialog(); });
  $('btn-restore').addEventListener('click', acceptOffer);
  $('btn-discard').addEventListener('click', dismissOffer);
  $('btn-retry').addEventListener('click', () => sync.flush());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushSoon(true);
    else ping();
    updateClock();
  });
  window.addEventListener('pagehide', () => flushSoon(true));
  setInterval(() => $('timer').textContent = formatDuration(elapsedNow()), 1000);
  if (launcher) setInterval(ping, PING_MS);
}

async function main() {
  performance.mark('vorbelune-script');
  $('btn-quit').hidden = !launcher;
  applyLanguage();
  wire();
  let loaded = null;
  let status = null;
  if (launcher) {
    const r = await loadFromLauncher();
    performance.mark('vorbelune-data');
    loaded = r.doc;
    if (r.unreadable) status = { kind: 'loadFailed' };
    if (!r.reachable) status = { kind: 'unreachable', retryMs: 1000 };
    const start = chooseStart(loaded, backupStore.read());
    doc = start.doc;
    offer = start.offer;
    if (!r.reachable && offer) {
      // The launcher is not answering: the browser copy is the best we have.
      doc = offer;
      offer = null;
    }
    sync = new SaveSync({ post: postData, backup: backupStore, onStatus: showSaveStatus });
  } else {
    loaded = parseDoc(storageGet(LOCAL_KEY) || 'null');
    doc = loaded || freshDoc();
    sync = new SaveSync({ post: postLocal, backup: null, onStatus: showSaveStatus, minIntervalMs: 200 });
  }
  if (loaded) sync.markSaved(structuredClone(doc));
  lang = doc.settings.lang || pickLanguage(navigator.language);
  applyLanguage();
  if (!doc.game) {
    const puzzle = generate(doc.settings.size, doc.settings.difficulty, randomSeed());
    doc.game = newGame(puzzle);
    recordStart(doc.stats, doc.game);
    commit();
  }
  render();
  showSaveStatus(status);
  if (status && status.kind === 'unreachable') sync.update(structuredClone(doc));
  if (offer) showOffer();
  requestAnimationFrame(() => {
    window.__vorbelunePaintedAt = performance.now();
    performance.mark('vorbelune-board');
  });
  if (launcher) ping();
}

// Exposed for the end-to-end tests and for debugging from the console.
window.vorbelune = {
  get doc() { return doc; },
  get launcher() { return launcher; },
  get lang() { return lang; },
  seedRng: makeRng,
  generate,
  migrate,
  messages,
};

main();
