// The dialogs: new game, the win, statistics and rules. What a choice leads
// to is wired by the caller, so these only draw and read.
import { SIZES, DIFFICULTIES } from './rules.js';
import { localDateKey, dayNumber } from './rng.js';
import { puzzleCode } from './puzzle_code.js';
import { t, tn, formatDuration, formatDate } from './i18n.js';
import { dailyStreakNow } from './game.js';
import { app, currentGame } from './state.js';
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
    code: $('new-code').value.trim() || null,
  };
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

function winFacts(lang, result) {
  if (!result.hints && !result.checks && !result.mistakesShown) return t(lang, 'win.noHelp');
  const facts = `${tn(lang, 'win.hints', result.hints)} ${tn(lang, 'win.checks', result.checks)}`;
  return result.mistakesShown ? `${facts} ${t(lang, 'win.mistakesShown')}` : facts;
}

// The result to paste elsewhere: the puzzle, the time and the help used.
export function shareText(lang, game) {
  const what = game.daily ? t(lang, 'puzzle.daily', { date: formatDate(lang, game.daily) }) : puzzleCode(game);
  return t(lang, 'share.text', { what, time: formatDuration(game.elapsedMs), help: winFacts(lang, game) });
}

export function showWin(result) {
  const g = currentGame();
  const lang = app.lang;
  const parts = [t(lang, 'win.text', { time: formatDuration(g.elapsedMs) }), winFacts(lang, result)];
  if (result.daily) parts.push(t(lang, 'win.dailyStreak', { streak: result.streak }));
  else {
    if (result.assisted) parts.push(t(lang, 'win.noRecord'));
    else parts.push(result.newBest ? t(lang, 'win.newBest') : t(lang, 'win.best', { time: formatDuration(result.best) }));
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
  const text = shareText(app.lang, currentGame());
  let ok = false;
  try { await navigator.clipboard.writeText(text); ok = true; } catch { /* no clipboard: show the text instead */ }
  $('share-done').textContent = ok ? t(app.lang, 'share.copied') : text;
}

function headRow(table, headings) {
  const row = table.createTHead().insertRow();
  for (const text of headings) {
    const th = document.createElement('th');
    th.textContent = text;
    row.appendChild(th);
  }
}

export function showStats() {
  const s = app.doc.stats;
  const lang = app.lang;
  const body = $('stats-body');
  body.textContent = '';
  const games = document.createElement('table');
  games.className = 'stats';
  headRow(games, ['', t(lang, 'stats.played'), t(lang, 'stats.won'), t(lang, 'stats.hinted'), t(lang, 'stats.streak'), t(lang, 'stats.bestStreak')]);
  const gamesBody = games.createTBody();
  for (const d of DIFFICULTIES) {
    const row = gamesBody.insertRow();
    for (const v of [t(lang, `diff.${d}`), s[d].played, s[d].won, s[d].hinted, s[d].streak, s[d].bestStreak]) row.insertCell().textContent = String(v);
  }
  const dailyRow = gamesBody.insertRow();
  const today = localDateKey(new Date());
  for (const v of [t(lang, 'btn.daily'), s.daily.played, s.daily.won, '', dailyStreakNow(s, today), s.daily.best]) dailyRow.insertCell().textContent = String(v);
  body.appendChild(games);
  const times = document.createElement('table');
  times.className = 'stats';
  headRow(times, ['', ...SIZES.map((size) => `${size}×${size}`)]);
  const timesBody = times.createTBody();
  for (const d of DIFFICULTIES) {
    const row = timesBody.insertRow();
    row.insertCell().textContent = t(lang, `diff.${d}`);
    for (const size of SIZES) {
      const v = s[d].best[size];
      row.insertCell().textContent = v === undefined ? t(lang, 'stats.none') : formatDuration(v);
    }
  }
  const caption = document.createElement('h3');
  caption.textContent = t(lang, 'stats.bestTimes');
  body.append(caption, times);
  const calendarTitle = document.createElement('h3');
  calendarTitle.textContent = t(lang, 'stats.calendar');
  body.append(calendarTitle, streakCalendar(lang, s.daily.days, today));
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
