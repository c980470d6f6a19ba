// The app's state: the save document and what the page shows beside it.
// Shared by every page module through the one `app` object (the bundle
// copies imported names, so a shared value must live in an object).
import { freshDoc } from './save.js';
import { pickLanguage } from './i18n.js';
import { PlayClock } from './clock.js';

// What a check or a hint marks on the board: wrong cells, the hinted cell
// and the cells behind it, the line a hint points to, and the symbols a
// "suppose" hint places for the sake of its argument.
export function noMarks() {
  return { wrong: new Set(), hint: -1, because: new Set(), look: new Set(), supposed: new Map() };
}

export const app = {
  doc: freshDoc(),
  lang: pickLanguage(navigator.language),
  // The launcher client (launcher-client.js): loads and saves the document.
  // Without a launcher (file://, or the page served by something else) it
  // keeps the game in the browser.
  client: null,
  cursor: 0,
  marks: noMarks(),
  // The hint being told: { hint, stages, stage } (see hintStages).
  pendingHint: null,
  quitting: false,
  offer: null,
  // The player paused the clock: the grid is covered until play resumes.
  paused: false,
  // A large grid shown at twice the size on a phone, scrolled by touch.
  zoomed: false,
  clock: new PlayClock(),
};

// A pointer pressed on the board and not yet released: what waits for its
// release runs then (the win dialog must not open under a finger that is
// still down, or lifting it would press whatever button appeared there).
const releaseWaiters = [];
let pointerHeld = false;

export function holdPointer(held) {
  pointerHeld = held;
  while (!held && releaseWaiters.length) releaseWaiters.shift()();
}

export function afterRelease(fn) {
  if (pointerHeld) releaseWaiters.push(fn);
  else fn();
}

export function currentGame() {
  return app.doc.showing === 'daily' ? app.doc.dailyGame : app.doc.game;
}

// Every change of state goes through here: new revision, saved soon after.
// The copy of the document handed to the client (and the browser copy it
// writes at once) is made now, with any move still waiting (commitSoon).
export function commit() {
  stamp();
  persist();
}

// A move: stamped now, handed to the client once the frame that shows it
// has been drawn, so that copying, serialising and storing the document
// stay out of the time between a tap and its frame. Moves quicker than
// frames are handed over together. commit() hands over what is waiting,
// as does the page going away (it commits before the client's last save).
let persistPending = false;

export function commitSoon() {
  stamp();
  if (persistPending) return;
  persistPending = true;
  // A frame callback runs before that frame is rendered; the task it posts
  // runs after.
  requestAnimationFrame(() => setTimeout(() => { if (persistPending) persist(); }, 0));
}

function stamp() {
  app.clock.fold(currentGame());
  app.doc.rev += 1;
  app.doc.savedAt = Date.now();
}

function persist() {
  persistPending = false;
  app.client.save(structuredClone(app.doc));
}
