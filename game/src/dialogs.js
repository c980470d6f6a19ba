// The dialogs: new game, the win, statistics and rules. What a choice leads
// to is wired by the caller, so these only draw and read.
import { SIZES, DIFFICULTIES } from './rules.js';
import { localDateKey } from './rng.js';
import { t, formatDuration } from './i18n.js';
import { dailyStreakNow } from './game.js';
import { app, currentGame } from './state.js';
import { setMessage } from './board_view.js';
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
  dlg.showModal();
  const checked = dlg.querySelector('input[name=size]:checked');
  if (checked) checked.focus();
}

// The size and difficulty picked when the dialog closed with Play, else null.
export function readNewChoice() {
  const dlg = $('dlg-new');
  if (dlg.returnValue !== 'start') return null;
  return {
    size: Number(dlg.querySelector('input[name=size]:checked')?.value) || 8,
    difficulty: dlg.querySelector('input[name=difficulty]:checked')?.value || 'easy',
  };
}

export function showWin(result) {
  const g = currentGame();
  const lang = app.lang;
  const parts = [t(lang, 'win.text', { time: formatDuration(g.elapsedMs) })];
  parts.push(result.newBest ? t(lang, 'win.newBest') : t(lang, 'win.best', { time: formatDuration(result.best) }));
  parts.push(t(lang, 'win.streak', { difficulty: t(lang, `diff.${g.difficulty}`), streak: result.streak }));
  $('win-text').textContent = parts.join(' ');
  setMessage(t(lang, 'win.title'), 'good');
  $('dlg-win').showModal();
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
  headRow(games, ['', t(lang, 'stats.played'), t(lang, 'stats.won'), t(lang, 'stats.streak'), t(lang, 'stats.bestStreak')]);
  const gamesBody = games.createTBody();
  for (const d of DIFFICULTIES) {
    const row = gamesBody.insertRow();
    for (const v of [t(lang, `diff.${d}`), s[d].played, s[d].won, s[d].streak, s[d].bestStreak]) row.insertCell().textContent = String(v);
  }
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
  const daily = document.createElement('p');
  daily.textContent = t(lang, 'stats.daily', { streak: dailyStreakNow(s, localDateKey(new Date())), best: s.daily.best });
  body.appendChild(daily);
  $('dlg-stats').showModal();
}

export function openRules() {
  $('dlg-rules').showModal();
}
