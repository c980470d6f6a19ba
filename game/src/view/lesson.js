// The first lesson, in a dialog of its own: one rule or technique a step,
// shown on a line or two of six cells the player fills in. Offered in the
// message box at the first start (until taken, declined or a move is made)
// and always from Rules. Also draws the small example lines of the Rules
// dialog.
import { SUN, MOON, EMPTY } from '../core/rules.js';
import { t } from '../core/i18n.js';
import { LESSON_STEPS, stepCells, judgeStep } from '../core/lesson_steps.js';
import { app, markLessonSeen } from '../state.js';
import { $ } from './dom.js';

const SVGNS = 'http://www.w3.org/2000/svg';
const WIDTH = 6;

let step = 0;
let cells = [];

function symbol(v) {
  const svg = document.createElementNS(SVGNS, 'svg');
  svg.setAttribute('viewBox', '-50 -50 100 100');
  svg.setAttribute('aria-hidden', 'true');
  if (v !== EMPTY) {
    const use = document.createElementNS(SVGNS, 'use');
    use.setAttribute('href', v === SUN ? '#g-sun' : '#g-moon');
    svg.appendChild(use);
  }
  return svg;
}

const symbolName = (v) => t(app.lang, v === SUN ? 'sym.sun' : v === MOON ? 'sym.moon' : 'sym.empty');

function drawStep() {
  const s = LESSON_STEPS[step];
  const lang = app.lang;
  $('lesson-progress').textContent = t(lang, 'lesson.progress', { step: step + 1, steps: LESSON_STEPS.length });
  $('lesson-heading').textContent = t(lang, `lesson.${s.key}.title`);
  $('lesson-text').textContent = t(lang, `lesson.${s.key}.text`);
  const last = step === LESSON_STEPS.length - 1;
  $('lesson-next').textContent = t(lang, last ? 'lesson.finish' : 'lesson.next');
  drawBoard();
}

function drawBoard() {
  const s = LESSON_STEPS[step];
  const givens = stepCells(s);
  const board = $('lesson-board');
  board.textContent = '';
  board.hidden = !givens.length;
  for (let r = 0; r < s.rows.length; r++) {
    const row = document.createElement('div');
    row.className = 'lesson-row';
    row.setAttribute('role', 'group');
    row.setAttribute('aria-label', t(app.lang, 'row.label', { row: r + 1 }));
    for (let c = 0; c < WIDTH; c++) {
      const i = r * WIDTH + c;
      const given = givens[i] !== EMPTY;
      const cell = document.createElement('button');
      cell.type = 'button';
      cell.className = `lesson-cell${given ? ' given' : ' target'}`;
      cell.dataset.i = String(i);
      cell.dataset.v = String(cells[i]);
      cell.disabled = given;
      cell.setAttribute('aria-label', t(app.lang, 'lesson.cell', { col: c + 1, state: symbolName(cells[i]) }));
      cell.appendChild(symbol(cells[i]));
      row.appendChild(cell);
    }
    board.appendChild(row);
  }
  const verdict = givens.length ? judgeStep(s, cells) : 'right';
  const feedback = $('lesson-feedback');
  feedback.textContent = verdict === 'open' ? '' : t(app.lang, `lesson.${s.key}.${verdict}`);
  feedback.className = `lesson-feedback ${verdict}`;
  $('lesson-next').disabled = verdict !== 'right';
}

function startStep(k) {
  step = k;
  cells = stepCells(LESSON_STEPS[step]);
  drawStep();
}

export function openLesson() {
  hideLessonOffer(true);
  startStep(0);
  $('dlg-rules').close();
  $('dlg-lesson').showModal();
  $('lesson-next').focus();
  $('lesson-board').querySelector('.target')?.focus();
}

export function wireLesson() {
  $('lesson-board').addEventListener('click', (e) => {
    const cell = e.target.closest('.lesson-cell');
    if (!cell || cell.disabled) return;
    const i = Number(cell.dataset.i);
    cells[i] = (cells[i] + 1) % 3; // empty → sun → moon → empty, as on the board
    drawBoard();
    $('lesson-board').querySelector(`[data-i="${i}"]`).focus();
  });
  $('lesson-next').addEventListener('click', () => {
    if (step === LESSON_STEPS.length - 1) { $('dlg-lesson').close(); return; }
    startStep(step + 1);
    ($('lesson-board').querySelector('.target') || $('lesson-next')).focus();
  });
  $('btn-lesson').addEventListener('click', openLesson);
  $('btn-lesson-no').addEventListener('click', () => hideLessonOffer(true));
  $('rules-lesson').addEventListener('click', openLesson);
}

// At the first start the message box offers the lesson.
export function showLessonOffer() {
  if (app.doc.settings.lessonSeen) return;
  $('message').textContent = t(app.lang, 'lesson.offer');
  $('lesson-offer').hidden = false;
}

// The offer goes once taken or declined (remembered), or when the player
// starts playing without it.
export function hideLessonOffer(decided) {
  if ($('lesson-offer').hidden && !decided) return;
  const wasShown = !$('lesson-offer').hidden;
  $('lesson-offer').hidden = true;
  if (wasShown && $('message').textContent === t(app.lang, 'lesson.offer')) $('message').textContent = '';
  markLessonSeen();
}

// The example lines in Rules: one that breaks the rule, one that keeps it.
export function drawRuleFigures() {
  for (const fig of document.querySelectorAll('.rule-fig')) {
    fig.textContent = '';
    fig.setAttribute('role', 'img');
    fig.setAttribute('aria-label', t(app.lang, fig.dataset.label));
    for (const line of fig.dataset.lines.split(' ')) {
      const row = document.createElement('span');
      row.className = `fig-line${line.startsWith('!') ? ' bad' : ' good'}`;
      for (const ch of line.replace('!', '')) {
        const cell = document.createElement('span');
        cell.className = 'fig-cell';
        cell.appendChild(symbol(ch === 'S' ? SUN : ch === 'M' ? MOON : EMPTY));
        row.appendChild(cell);
      }
      fig.appendChild(row);
    }
  }
}
