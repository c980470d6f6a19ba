// The app's state: the save document and what the page shows beside it.
// Shared by every page module through the one `app` object (the bundle
// copies imported names, so a shared value must live in an object).
import { freshDoc } from './save.js';
import { pickLanguage } from './i18n.js';
import { PlayClock } from './clock.js';

const token = typeof window.ZARN_TOKEN === 'string' && /^[0-9a-f]{32}$/.test(window.ZARN_TOKEN) ? window.ZARN_TOKEN : null;

// What a check or a hint marks on the board: wrong cells, the hinted cell
// and the cells behind it, the line a hint points to, and the symbols a
// "suppose" hint places for the sake of its argument.
export function noMarks() {
  return { wrong: new Set(), hint: -1, because: new Set(), look: new Set(), supposed: new Map() };
}

export const app = {
  token,
  // Without a token there is no launcher to talk to (file://, or the page
  // served by something else): play on, saving in the browser only.
  launcher: !!token && /^https?:$/.test(location.protocol),
  doc: freshDoc(),
  lang: pickLanguage(navigator.language),
  sync: null,
  cursor: 0,
  marks: noMarks(),
  // The hint being told: { hint, stages, stage } (see hintStages).
  pendingHint: null,
  quitting: false,
  offer: null,
  // The player paused the clock: the grid is covered until play resumes.
  paused: false,
  clock: new PlayClock(),
};

export function currentGame() {
  return app.doc.showing === 'daily' ? app.doc.dailyGame : app.doc.game;
}

// Every change of state goes through here: new revision, saved soon after.
export function commit() {
  app.clock.fold(currentGame());
  app.doc.rev += 1;
  app.doc.savedAt = Date.now();
  app.sync.update(structuredClone(app.doc));
}
