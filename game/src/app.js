// The page's entry point: loads the save, wires the controls to what they
// do, and starts. Drawing, input, dialogs and the launcher link live in
// their own modules; the game logic in the DOM-free ones.
import { generate } from './generator.js';
import { makeRng } from './rng.js';
import { messages, pickLanguage, t } from './i18n.js';
import { freshDoc, migrate, chooseStart } from './save.js';
import { SaveSync } from './sync.js';
import { app, currentGame, commit } from './state.js';
import { render, updateClock, showTime, setMessage, clearMarks, invalidateBoard, fitCounters } from './board_view.js';
import { openNewDialog, readNewChoice, showStats, openRules, copyShareText } from './dialogs.js';
import { undoMove, redoMove, checkGrid, showHint, placeHint, startNew, startDaily, startFirstPuzzle, resumeRegular, restartGame,
  togglePause, showHintStage, nextHintStage } from './play.js';
import { wireBoardInput, onKey } from './input.js';
import { backupStore, readLocalSave, postData, postLocal, loadFromLauncher, showSaveStatus, showOffer, dismissOffer,
  ping, flushSoon, openQuit, confirmQuit } from './launcher_link.js';
import { applyAppearance, watchSystemTheme, openSettings, wireSettings } from './settings.js';
import { wireLesson, showLessonOffer } from './lesson.js';
import { $ } from './dom.js';

const PING_MS = 60000;

function applyLanguage() {
  const lang = app.lang;
  document.documentElement.lang = lang;
  document.title = t(lang, 'app.title');
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(lang, el.dataset.i18n);
  for (const el of document.querySelectorAll('[data-i18n-aria]')) el.setAttribute('aria-label', t(lang, el.dataset.i18nAria));
  for (const el of document.querySelectorAll('[data-i18n-title]')) el.title = t(lang, el.dataset.i18nTitle);
  $('btn-lang').lang = lang === 'fr' ? 'en' : 'fr';
  if (app.offer) showOffer();
  showSaveStatus(app.sync ? app.sync.lastStatus : null);
  if (app.pendingHint && currentGame()) showHintStage();
}

function toggleLanguage() {
  app.lang = app.lang === 'fr' ? 'en' : 'fr';
  app.doc.settings.lang = app.lang;
  applyLanguage();
  invalidateBoard(); // the rows' names are drawn with the board
  render();
  commit();
}

function acceptOffer() {
  const keepRev = Math.max(app.doc.rev, app.offer.rev);
  app.doc = app.offer;
  app.doc.rev = keepRev;
  app.offer = null;
  $('restore-banner').hidden = true;
  app.lang = app.doc.settings.lang || pickLanguage(navigator.language);
  applyLanguage();
  applyAppearance();
  app.clock.reset();
  clearMarks();
  setMessage('');
  invalidateBoard();
  commit();
  render();
}

function wire() {
  wireBoardInput($('board'));
  document.addEventListener('keydown', onKey);
  $('btn-new').addEventListener('click', openNewDialog);
  $('btn-daily').addEventListener('click', () => startDaily());
  $('new-daily').addEventListener('click', () => { $('dlg-new').close('cancel'); startDaily(); });
  $('new-resume').addEventListener('click', () => { $('dlg-new').close('cancel'); resumeRegular(); });
  $('new-cancel').addEventListener('click', () => $('dlg-new').close('cancel'));
  $('btn-pause').addEventListener('click', togglePause);
  $('btn-restart').addEventListener('click', restartGame);
  $('win-share').addEventListener('click', copyShareText);
  // The clock stops while any dialog is open and runs again when it closes.
  const dialogWatch = new MutationObserver(updateClock);
  for (const dlg of document.querySelectorAll('dialog')) dialogWatch.observe(dlg, { attributes: true, attributeFilter: ['open'] });
  $('dlg-new').addEventListener('close', () => { const choice = readNewChoice(); if (choice) startNew(choice); });
  $('btn-undo').addEventListener('click', undoMove);
  $('btn-redo').addEventListener('click', redoMove);
  $('btn-check').addEventListener('click', checkGrid);
  $('btn-hint').addEventListener('click', showHint);
  $('btn-apply').addEventListener('click', placeHint);
  $('btn-why').addEventListener('click', nextHintStage);
  $('btn-stats').addEventListener('click', showStats);
  $('btn-rules').addEventListener('click', openRules);
  $('btn-settings').addEventListener('click', openSettings);
  wireSettings((countersChanged) => {
    if (countersChanged) invalidateBoard();
    render();
    commit();
  });
  watchSystemTheme();
  wireLesson();
  $('btn-lang').addEventListener('click', toggleLanguage);
  $('btn-quit').addEventListener('click', openQuit);
  $('quit-confirm').addEventListener('click', confirmQuit);
  $('dlg-quit').addEventListener('close', () => { $('quit-confirm').dataset.force = ''; $('quit-confirm').disabled = false; });
  $('dlg-win').addEventListener('close', () => { if ($('dlg-win').returnValue === 'new') openNewDialog(); });
  $('btn-restore').addEventListener('click', acceptOffer);
  $('btn-discard').addEventListener('click', dismissOffer);
  $('btn-retry').addEventListener('click', () => app.sync.flush());
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushSoon(true);
    else ping();
    updateClock();
  });
  window.addEventListener('pagehide', () => flushSoon(true));
  new ResizeObserver(fitCounters).observe($('board-wrap'));
  setInterval(showTime, 1000);
  if (app.launcher) setInterval(ping, PING_MS);
}

async function main() {
  performance.mark('vorbelune-script');
  $('btn-quit').hidden = !app.launcher;
  applyLanguage();
  wire();
  let loaded = null;
  let status = null;
  if (app.launcher) {
    const r = await loadFromLauncher();
    performance.mark('vorbelune-data');
    loaded = r.doc;
    if (r.unreadable) status = { kind: 'loadFailed' };
    if (!r.reachable) status = { kind: 'unreachable', retryMs: 1000 };
    const start = chooseStart(loaded, backupStore.read());
    app.doc = start.doc;
    app.offer = start.offer;
    if (!r.reachable && app.offer) {
      // The launcher is not answering: the browser copy is the best we have.
      app.doc = app.offer;
      app.offer = null;
    }
    app.sync = new SaveSync({ post: postData, backup: backupStore, onStatus: showSaveStatus });
  } else {
    loaded = readLocalSave();
    app.doc = loaded || freshDoc();
    app.sync = new SaveSync({ post: postLocal, backup: null, onStatus: showSaveStatus, minIntervalMs: 200 });
  }
  if (loaded) app.sync.markSaved(structuredClone(app.doc));
  app.lang = app.doc.settings.lang || pickLanguage(navigator.language);
  applyLanguage();
  applyAppearance();
  if (!currentGame()) startFirstPuzzle();
  render();
  showSaveStatus(status);
  showLessonOffer();
  if (status && status.kind === 'unreachable') app.sync.update(structuredClone(app.doc));
  if (app.offer) showOffer();
  requestAnimationFrame(() => {
    window.__vorbelunePaintedAt = performance.now();
    performance.mark('vorbelune-board');
  });
  if (app.launcher) ping();
}

// Exposed for the end-to-end tests and for debugging from the console.
window.vorbelune = {
  get doc() { return app.doc; },
  get launcher() { return app.launcher; },
  get lang() { return app.lang; },
  seedRng: makeRng,
  generate,
  migrate,
  messages,
};

main();
