// The dialogs: new game, the win, statistics and rules. What a choice leads
// to is wired by the caller, so these only draw and read.
import { SIZES, DIFFICULTIES } from '../core/rules.js';
import { localDateKey, dayNumber } from '../core/rng.js';
import { puzzleCode } from '../core/puzzle_code.js';
import { t, tn, formatDuration, formatDate } from '../core/i18n.js';
import { dailyStreakNow } from '../core/game.js';
import { app, currentGame } from '../state.js';
import { DAILY_CODE } from '../core/game.js';
import { setMessage } from './board_view.js';
import { drawRuleFigures } from './lesson.js';
import { $ } from './dom.js';

function radioChoices(container, name, values, current, label) {
  container.textContent = '';
  for (const v of values) {
    const choice = document.createElement('label');
    const input = document.createElement('input');
    input.type = 'radio'; input.name = name; input.value = String(v); input.checked = v === current;
    choice.append(input, document.createTextNode(label(v)));
    container.appendChild(choice);
  }
}

export function openNewDialog() {
  const dlg = $('dlg-new');
  radioChoices($('size-choices'), 'size', SIZES, app.doc.settings.size, (v) => `${v}×${v}`);
  radioChoices($('diff-choices'), 'difficulty', DIFFICULTIES, app.doc.settings.difficulty, (v) => t(app.lang, `diff.${v}`));
  $('new-code').value = '';
  // Past dailies: any day before today, played as a regular game (the day's
  // own record and streak belong to the day itself).
  const date = $('new-date');
  date.value = '';
  date.max = localDateKey(new Date(Date.now() - 86400000));
  const regular = app.doc.game;
  $('new-resume').hidden = !(app.doc.showing === 'daily' && regular && !regular.solved);
  dlg.showModal();
  const checked = dlg.querySelector('input[name=size]:checked');
  if (checked) checked.focus();
}

// The size and difficulty (or puzzle code) picked when the dialog closed
// with Play, else null.
export function readNewChoice() {
  const dlg = $('dlg-new');
  if (dlg.returnValue !== 'start') return null;
  return {
    size: Number(dlg.querySelector('input[name=size]:checked')?.value) || 8,
    difficulty: dlg.querySelector('input[name=difficulty]:checked')?.value || 'easy',
    code: $('new-code').value.trim() || pastDailyCode($('new-date').value),
  };
}

// The puzzle code of a past day's daily puzzle: the same grid, from the same seed.
function pastDailyCode(date) {
  return /^\d{4}-\d{2}-\d{2}$/.test(date) && date < localDateKey(new Date()) ? `${DAILY_CODE}${date}` : null;
}

// Asks a yes/no question; resolves true for yes. The safe answer has the
// focus, so Enter or Escape keeps what the player has.
export function confirmChoice(text, yesLabel) {
  const dlg = $('dlg-confirm');
  $('confirm-text').textContent = text;
  $('confirm-yes').textContent = yesLabel;
  dlg.returnValue = '';
  dlg.showModal();
  $('confirm-no').focus();
  return new Promise((resolve) => {
    dlg.addEventListener('close', () => resolve(dlg.returnValue === 'yes'), { once: true });
  });
}

// "Solved in 3:12 with no help." or "… with 2 hints and mistakes shown."
function solvedText(lang, time, { hints, mistakesShown }) {
  const help = [];
  if (hints) help.push(tn(lang, 'help.hints', hints));
  if (mistakesShown) help.push(t(lang, 'help.mistakes'));
  const shown = formatDuration(time);
  return help.length ? t(lang, 'win.helped', { time: shown, help: help.join(t(lang, 'help.and')) }) : t(lang, 'win.alone', { time: shown });
}

// The result to paste elsewhere, as a little card: the puzzle, the time and
// the help used, the streak, and the grid's shape without its answer (a
// square for each given cell, an open one for each the player filled).
export function shareText(lang, game, stats) {
  const what = game.daily ? t(lang, 'puzzle.daily', { date: formatDate(lang, game.daily) }) : puzzleCode(game);
  const streak = game.daily ? t(lang, 'win.dailyStreak', { streak: dailyStreakNow(stats, game.daily) })
    : t(lang, 'win.streak', { difficulty: t(lang, `diff.${game.difficulty}`), streak: stats[game.difficulty].streak });
  const rows = [];
  for (let r = 0; r < game.size; r++) {
    rows.push([...game.givens.slice(r * game.size, (r + 1) * game.size)].map((c) => (c === '0' ? '□' : '■')).join(''));
  }
  return [t(lang, 'share.text', { what, result: solvedText(lang, game.elapsedMs, game) }), streak, ...rows].join('\n');
}

// Two short sentences: how it was solved, and what it did to the records.
export function showWin(result) {
  const g = currentGame();
  const lang = app.lang;
  const parts = [solvedText(lang, g.elapsedMs, result)];
  if (result.daily) parts.push(t(lang, 'win.dailyStreak', { streak: result.streak }));
  else if (result.assisted) parts.push(t(lang, 'win.helpedNote', { streak: result.streak }));
  else {
    parts.push(result.newBest ? t(lang, 'win.newBest') : t(lang, 'win.best', { time: formatDuration(result.best) }));
    parts.push(t(lang, 'win.streak', { difficulty: t(lang, `diff.${g.difficulty}`), streak: result.streak }));
  }
  $('win-text').textContent = parts.join(' ');
  $('share-done').textContent = '';
  setMessage(t(lang, 'win.title'), 'good');
  $('dlg-win').showModal();
  // The news first, then the choices: a screen reader reads the heading and
  // the text, and no key still held down presses a button by accident.
  $('win-title').focus();
}

export async function copyShareText() {
  const text = shareText(app.lang, currentGame(), app.doc.stats);
  let ok = false;
  try { await navigator.clipboard.writeText(text); ok = true; } catch { /* no clipboard: show the text instead */ }
  $('share-done').textContent = ok ? t(app.lang, 'share.copied') : text;
}

// A table with one column per kind of game and one row per figure: a few
// narrow columns fit a phone, where a column per figure did not. The corner
// cell is a plain cell (an empty header names nothing), and each row's first
// cell heads its row. Large text may still make it wider than a phone: it
// then scrolls inside its frame, whose shaded edge shows there is more.
function statsTable(columns, rows) {
  const table = document.createElement('table');
  table.className = 'stats';
  const head = table.createTHead().insertRow();
  head.insertCell();
  for (const text of columns) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = text;
    head.appendChild(th);
  }
  const tbody = table.createTBody();
  for (const [label, values] of rows) {
    const row = tbody.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = label;
    row.appendChild(th);
    for (const v of values) row.insertCell().textContent = String(v);
  }
  const frame = document.createElement('div');
  frame.className = 'table-frame';
  frame.appendChild(table);
  return frame;
}

export function showStats() {
  const s = app.doc.stats;
  const lang = app.lang;
  const body = $('stats-body');
  body.textContent = '';
  const today = localDateKey(new Date());
  const none = t(lang, 'stats.none');
  const per = (f) => DIFFICULTIES.map((d) => f(s[d]));
  body.appendChild(statsTable(DIFFICULTIES.map((d) => t(lang, `diff.${d}`)), [
    [t(lang, 'stats.played'), per((x) => x.played)],
    [t(lang, 'stats.won'), per((x) => x.won)],
    [t(lang, 'stats.hinted'), per((x) => x.hinted)],
    [t(lang, 'stats.streak'), per((x) => x.streak)],
    [t(lang, 'stats.bestStreak'), per((x) => x.bestStreak)],
  ]));
  const times = statsTable(DIFFICULTIES.map((d) => t(lang, `diff.${d}`)),
    SIZES.map((size) => [`${size}×${size}`, per((x) => (x.best[size] === undefined ? none : formatDuration(x.best[size])))]));
  const caption = document.createElement('h3');
  caption.textContent = t(lang, 'stats.bestTimes');
  body.append(caption, times);
  const calendarTitle = document.createElement('h3');
  calendarTitle.textContent = t(lang, 'stats.calendar');
  const daily = document.createElement('p');
  daily.textContent = t(lang, 'stats.dailyLine', { played: s.daily.played, won: s.daily.won, streak: dailyStreakNow(s, today), best: s.daily.best });
  body.append(calendarTitle, daily, streakCalendar(lang, s.daily.days, today));
  $('dlg-stats').showModal();
}

// The examples are drawn when Rules opens (in the language of the moment),
// not while the page starts.
export function openRules() {
  drawRuleFigures();
  $('dlg-rules').showModal();
}

// The last five weeks, one square a day, filled where the daily was solved.
function streakCalendar(lang, days, today) {
  const solved = new Set(days);
  const list = document.createElement('ol');
  list.className = 'calendar';
  const end = dayNumber(today);
  for (let d = end - 34; d <= end; d++) {
    const key = dateKeyOfDay(d);
    const item = document.createElement('li');
    item.className = solved.has(key) ? 'done' : '';
    if (d === end) item.classList.add('today');
    item.textContent = String(Number(key.slice(8)));
    item.setAttribute('aria-label', `${formatDate(lang, key)}: ${t(lang, solved.has(key) ? 'stats.solvedDay' : 'stats.missedDay')}`);
    list.appendChild(item);
  }
  return list;
}

function dateKeyOfDay(day) {
  return new Date(day * 86400000).toISOString().slice(0, 10);
}
