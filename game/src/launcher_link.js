// The link with the launcher: its API, the browser copies of the save, the
// save status in the footer, the restore offer, pings and quitting.
import { t } from './i18n.js';
import { parseDoc } from './save.js';
import { app, currentGame, commit } from './state.js';
import { updateClock } from './board_view.js';
import { $ } from './dom.js';

const LOCAL_KEY = 'vorbelune.save';
const BACKUP_KEY = 'vorbelune.backup';

function storageGet(key) {
  try { return localStorage.getItem(key); } catch { return null; }
}
function storageSet(key, value) {
  try { localStorage.setItem(key, value); return true; } catch { return false; }
}

export const backupStore = {
  write(d, synced) { storageSet(BACKUP_KEY, JSON.stringify({ synced, doc: d })); },
  read() {
    try { return JSON.parse(storageGet(BACKUP_KEY) || 'null'); } catch { return null; }
  },
};

// Browser-only mode: the document localStorage holds is the save itself.
export function readLocalSave() {
  return parseDoc(storageGet(LOCAL_KEY) || 'null');
}

function apiFetch(path, opts = {}, timeoutMs = 8000) {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeoutMs);
  const headers = { 'X-Zarn-Token': app.token, ...(opts.headers || {}) };
  return fetch(path, { cache: 'no-store', credentials: 'same-origin', ...opts, headers, signal: opts.keepalive ? undefined : ctl.signal })
    .finally(() => clearTimeout(timer));
}

export async function postData(body, opts = {}) {
  const res = await apiFetch('/api/data', {
    method: 'POST', body, keepalive: !!opts.keepalive, headers: { 'Content-Type': 'application/json' },
  });
  return { status: res.status, text: await res.text().catch(() => '') };
}

export async function postLocal(body) {
  return storageSet(LOCAL_KEY, body) ? { status: 200, text: 'ok' } : { status: 507, text: t(app.lang, 'status.localFailed') };
}

export async function loadFromLauncher() {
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

// No answer at all (a save or a ping) means the launcher is gone: quit
// from another window, or ended while the computer slept. The page says so
// plainly; any answer, even an error, means it is back.
function showLauncherGone(gone) {
  $('gone-banner').hidden = !gone;
}

export function showSaveStatus(s) {
  const lang = app.lang;
  if (app.launcher && s && s.kind !== 'saving') showLauncherGone(s.kind === 'unreachable');
  const el = $('save-status');
  const retry = $('btn-retry');
  retry.hidden = true;
  el.className = 'save-status';
  if (!app.launcher) {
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

export function showOffer() {
  const date = new Date(app.offer.savedAt);
  $('restore-text').textContent = t(app.lang, 'restore.text', { date: date.toLocaleString(app.lang === 'fr' ? 'fr-FR' : 'en-GB') });
  $('restore-banner').hidden = false;
}

export function dismissOffer() {
  app.offer = null;
  $('restore-banner').hidden = true;
  backupStore.write(structuredClone(app.doc), true);
}

export function ping() {
  if (!app.launcher || app.quitting) return;
  apiFetch('/api/ping', { method: 'POST' }, 5000).then(() => showLauncherGone(false), () => showLauncherGone(true));
}

export function flushSoon(keepalive) {
  if (!app.sync || app.quitting) return;
  const g = currentGame();
  app.clock.fold(g);
  if (g) {
    // Time played counts as a change worth keeping when the page goes away.
    app.doc.rev += 1;
    app.doc.savedAt = Date.now();
    app.sync.update(structuredClone(app.doc));
  }
  app.sync.flush({ keepalive });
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
  const forced = btn.dataset.force === '1';
  commit();
  const saved = await Promise.race([app.sync.flush(), new Promise((r) => setTimeout(() => r(false), 4000))]);
  if (!saved && !forced) {
    // Make the failure visible and let the player decide; a second press
    // quits anyway (the browser backup still holds the game).
    const s = app.sync.lastStatus;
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
    app.quitting = true;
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
