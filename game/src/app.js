// The page's entry point: loads the save, wires the controls to what they
// do and the view to the state's changes, and starts. The state and every
// change of it live in state.js, what a player's action unfolds into in
// play.js, drawing and input in view/, the game logic in core/.
import { generate } from './core/generator.js';
import { makeRng } from './core/rng.js';
import { messages, t } from './core/i18n.js';
import { APP, migrate, chooseStart } from './core/save.js';
import { LauncherClient } from './launcher-client.js';
import { app, currentGame, commit, subscribe, connect, loadDoc, replaceDoc, acceptOffer, declineOffer, toggleLanguage,
  toggleZoom, togglePause, nextHintStage } from './state.js';
import { showChange, updateClock, showTime, fitCounters, followBoardArea } from './view/board_view.js';
import { openNewDialog, readNewChoice, showStats, openRules, copyShareText } from './view/dialogs.js';
import { write, undoMove, redoMove, check, showHint, placeHint, startNew, startDaily, startFirstPuzzle, resumeRegular,
  restart } from './play.js';
import { wireInput } from './view/input.js';
import { showSaveStatus, showLauncherGone, showOffer, showUnreadable, showOtherWindow, openQuit,
  confirmQuit } from './view/link_view.js';
import { applyAppearance, watchSystemTheme, openSettings, wireSettings } from './view/settings.js';
import { wireLesson, showLessonOffer } from './view/lesson.js';
import { holdPanelHeight, releasePanelHeight } from './view/steady_panel.js';
import { keepBrowserCopy, offerBackupAtStart, wireRestore } from './view/restore.js';
import { $ } from './view/dom.js';

// The save is loaded as soon as the script runs (from the page itself, where
// the launcher put it, or asked for while the rest of the page is parsed):
// the board is drawn the moment it is in.
// What the client reports before the page is in waits for it.
const pageIn = domReady();
const whenIn = (show) => (...args) => { pageIn.then(() => show(...args)); };
connect(new LauncherClient({
  name: APP,
  onStatus: whenIn(showSaveStatus),
  onReachable: whenIn((reachable) => showLauncherGone(!reachable)),
  onOtherWindow: whenIn(() => showOtherWindow(true)),
}));
moveOldBrowserSave();
keepBrowserCopy();
const loading = app.client.load();

// Pages from before the launcher client kept the game, when opened without a
// launcher, as the bare document under `vorbelune.save`; the client keeps
// it as its copy. An old save that is not JSON moves as it is, and is then
// set aside as unreadable like any other.
function moveOldBrowserSave() {
  const OLD_KEY = 'vorbelune.save';
  try {
    const old = localStorage.getItem(OLD_KEY);
    if (old === null || app.client.connected || app.client.copy.raw() !== null) return;
    let text = old;
    try { text = JSON.stringify({ synced: true, doc: JSON.parse(old) }); } catch { /* kept as it is */ }
    localStorage.setItem(app.client.copy.key, text);
    localStorage.removeItem(OLD_KEY);
  } catch { /* no storage: nothing to move */ }
}

function applyLanguage() {
  const lang = app.lang;
  document.documentElement.lang = lang;
  document.title = t(lang, 'app.title');
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(lang, el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(lang, el.dataset.i18nAria));
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(lang, el.dataset.i18nTitle);
  $('btn-lang').lang = lang === 'fr' ? 'en' : 'fr';
  showSaveStatus(app.client.lastStatus);
}

// What each change of the state redraws. The texts go first: the board's
// drawing rewrites some of them (the pause button's label says Resume while
// paused).
function showChanges() {
  subscribe((what) => { if (what.language) applyLanguage(); });
  subscribe((what) => { if (what.appearance) applyAppearance(); });
  subscribe((what) => { if (what.offer) showOffer(); });
  subscribe((what) => { if (what.game || what.language) releasePanelHeight(); });
  subscribe(showChange);
}

// Another window of the game saved: take its game here, or keep this one
// (which the other window is then told about).
function takeOtherWindow() {
  showOtherWindow(false);
  const doc = migrate(app.client.takeOther());
  if (doc) replaceDoc(doc);
  else commit();
}

function keepThisWindow() {
  showOtherWindow(false);
  app.client.keepMine();
  commit();
}

function wire() {
  showChanges();
  wireInput($('board'), { write, undo: undoMove, redo: redoMove, check, hint: showHint, placeHint });
  $('btn-new').addEventListener('click', openNewDialog);
  $('btn-daily').addEventListener('click', () => startDaily());
  $('new-daily').addEventListener('click', () => { $('dlg-new').close('cancel'); startDaily(); });
  $('new-resume').addEventListener('click', () => { $('dlg-new').close('cancel'); resumeRegular(); });
  $('new-cancel').addEventListener('click', () => $('dlg-new').close('cancel'));
  $('btn-pause').addEventListener('click', togglePause);
  $('btn-restart').addEventListener('click', restart);
  $('btn-zoom').addEventListener('click', toggleZoom);
  $('win-share').addEventListener('click', copyShareText);
  // The clock stops while any dialog is open and runs again when it closes.
  const dialogWatch = new MutationObserver(updateClock);
  for (const dlg of document.querySelectorAll('dialog')) dialogWatch.observe(dlg, { attributes: true, attributeFilter: ['open'] });
  $('dlg-new').addEventListener('close', () => { const choice = readNewChoice(); if (choice) startNew(choice); });
  $('btn-undo').addEventListener('click', undoMove);
  $('btn-redo').addEventListener('click', redoMove);
  $('btn-check').addEventListener('click', check);
  $('btn-hint').addEventListener('click', showHint);
  $('btn-apply').addEventListener('click', placeHint);
  $('btn-why').addEventListener('click', nextHintStage);
  $('btn-stats').addEventListener('click', showStats);
  $('btn-rules').addEventListener('click', openRules);
  $('btn-settings').addEventListener('click', openSettings);
  wireSettings();
  watchSystemTheme();
  wireRestore((doc) => { replaceDoc(doc); commit(); });
  wireLesson();
  $('btn-lang').addEventListener('click', toggleLanguage);
  $('btn-quit').addEventListener('click', openQuit);
  $('quit-confirm').addEventListener('click', confirmQuit);
  $('dlg-quit').addEventListener('close', () => { $('quit-confirm').dataset.force = ''; $('quit-confirm').disabled = false; });
  $('dlg-win').addEventListener('close', () => { if ($('dlg-win').returnValue === 'new') openNewDialog(); });
  $('btn-restore').addEventListener('click', acceptOffer);
  $('btn-discard').addEventListener('click', declineOffer);
  $('btn-unreadable-ok').addEventListener('click', () => showUnreadable(false));
  $('btn-take-other').addEventListener('click', takeOtherWindow);
  $('btn-keep-mine').addEventListener('click', keepThisWindow);
  $('btn-retry').addEventListener('click', () => app.client.flush());
  document.addEventListener('visibilitychange', updateClock);
  new ResizeObserver(followBoardArea).observe($('board-wrap').parentElement, { box: 'border-box' });
  new ResizeObserver(fitCounters).observe($('board-wrap'));
  holdPanelHeight();
  setInterval(showTime, 1000);
}

// The time played counts as a change worth keeping when the page goes away.
function saveBeforeLeaving() {
  if (!app.quitting && currentGame()) commit();
}

// What to start from: the loaded document when the game can read it. A
// browser copy the client read but the game cannot is set aside like one
// the client could not read; a launcher's document the game cannot read is
// said so (the launcher keeps its own backups).
function startingDoc({ data, offer, status }) {
  const doc = data === null ? null : migrate(data);
  let shown = status;
  if (data !== null && !doc) {
    const fromBrowser = !app.client.connected || (status && status.kind === 'unreachable');
    shown = fromBrowser ? { kind: 'copyUnreadable', key: app.client.setAside() } : { kind: 'loadFailed' };
  }
  const start = chooseStart(doc, offer ? { synced: false, doc: offer } : null);
  return { ...start, status: shown };
}

function domReady() {
  return document.readyState === 'loading'
    ? new Promise((resolve) => document.addEventListener('DOMContentLoaded', resolve, { once: true })) : Promise.resolve();
}

async function main() {
  await pageIn;
  performance.mark('vorbelune-script');
  $('btn-quit').hidden = !app.client.connected;
  applyLanguage();
  wire();
  const loaded = await loading;
  const start = startingDoc(loaded);
  performance.mark('vorbelune-data');
  const restored = await offerBackupAtStart(loaded, start);
  loadDoc(restored || start.doc, start.offer);
  if (!currentGame()) startFirstPuzzle();
  else if (restored) commit();
  showSaveStatus(restored ? app.client.lastStatus : start.status);
  if (!restored && start.status && start.status.kind === 'copyUnreadable') showUnreadable(true);
  showLessonOffer();
  requestAnimationFrame(() => {
    window.__vorbelunePaintedAt = performance.now();
    performance.mark('vorbelune-board');
  });
  app.client.attach(window, { beforeLeave: saveBeforeLeaving });
}

// Exposed for the end-to-end tests and for debugging from the console.
window.vorbelune = {
  get doc() { return app.doc; },
  get launcher() { return app.client.connected; },
  get lang() { return app.lang; },
  seedRng: makeRng,
  generate,
  migrate,
  messages,
};

main();
