// The launcher link as the player sees it: the save status in the footer,
// the banners (launcher gone, a browser copy offered back, a copy that could
// not be read, another window that moved on) and quitting. The link itself
// is the launcher client (launcher-client.js), kept in app.client.
import { t } from '../core/i18n.js';
import { app, commit, setQuitting } from '../state.js';
import { $ } from './dom.js';

// No answer at all (a save or a ping) means the launcher is gone: quit
// from another window, or ended while the computer slept. The page says so
// plainly; any answer, even an error, means it is back.
export function showLauncherGone(gone) {
  $('gone-banner').hidden = !gone;
}

export function showSaveStatus(s) {
  const lang = app.lang;
  const el = $('save-status');
  const retry = $('btn-retry');
  retry.hidden = true;
  el.className = 'save-status';
  if (!app.client.connected) {
    el.textContent = s && s.kind === 'failed' ? t(lang, 'status.localFailed') : t(lang, 'status.local');
    el.classList.add(s && s.kind === 'failed' ? 'bad' : 'warn');
    return;
  }
  if (!s || s.kind === 'copyUnreadable') { el.textContent = ''; return; }
  const seconds = Math.max(1, Math.round((s.retryMs || 0) / 1000));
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
  } else if (s.kind === 'restarted') {
    el.textContent = t(lang, 'status.restarted');
    el.classList.add('bad');
  } else if (s.kind === 'loadFailed') {
    el.textContent = t(lang, 'status.loadFailed');
    el.classList.add('warn');
  }
}

// The browser copy offered back, while it is (see state.js's acceptOffer
// and declineOffer).
export function showOffer() {
  $('restore-banner').hidden = !app.offer;
  if (!app.offer) return;
  const date = new Date(app.offer.savedAt);
  $('restore-text').textContent = t(app.lang, 'restore.text', { date: date.toLocaleString(app.lang === 'fr' ? 'fr-FR' : 'en-GB') });
}

// The browser's copy could not be read: it was set aside, untouched, and the
// game started afresh. Said once, until the player has read it.
export function showUnreadable(shown) {
  $('unreadable-banner').hidden = !shown;
}

export function showOtherWindow(shown) {
  $('other-banner').hidden = !shown;
}

export function openQuit() {
  $('quit-error').hidden = true;
  $('dlg-quit').showModal();
}

export async function confirmQuit() {
  const lang = app.lang;
  const btn = $('quit-confirm');
  btn.disabled = true;
  const err = $('quit-error');
  const force = btn.dataset.force === '1';
  commit();
  const r = await app.client.quit({ force });
  if (!r.ok) {
    // Make the failure visible and let the player decide; after a failed
    // save a second press quits anyway (the browser copy still holds the game).
    const seconds = Math.round((app.client.lastStatus?.retryMs || 1000) / 1000);
    err.textContent = r.reason === 'failed' ? t(lang, 'status.failed', { error: r.error, seconds })
      : r.reason === 'unreachable' ? t(lang, 'status.unreachable', { seconds })
        : t(lang, 'quit.failed', { error: r.error });
    err.hidden = false;
    if (r.reason !== 'refused') btn.dataset.force = '1';
    btn.disabled = false;
    return;
  }
  setQuitting();
  $('dlg-quit').close();
  $('quit-screen').hidden = false;
  $('app').hidden = true;
  $('quit-screen-text').textContent = t(lang, 'quit.done');
  try { window.close(); } catch { /* windows opened by the launcher may refuse */ }
}
