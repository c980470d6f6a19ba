// Getting an earlier game back: the launcher's dated backups, and one
// earlier copy this browser keeps of its own. Offered at the start when the
// save can't be read (instead of a silent new game), and listed in Settings.
// Restoring saves the game on screen first and keeps it aside in the
// browser, so a restore can be undone from the same list.
import { DIFFICULTIES } from '../core/rules.js';
import { t, tn, formatDate } from '../core/i18n.js';
import { migrate } from '../core/save.js';
import { app, commit } from '../state.js';
import { $ } from './dom.js';

const keptKey = () => `${app.client.copy.key}.previous`;

// The earlier copy kept in this browser, as a document, or null.
function keptDoc() {
  try { return migrate(JSON.parse(localStorage.getItem(keptKey()))); } catch { return null; }
}

function keep(doc) {
  try { localStorage.setItem(keptKey(), JSON.stringify(doc)); } catch { /* no room: the restore still goes on */ }
}

// Without a launcher the browser's copy is the only save: the copy as it
// stands when the page starts, if the game can read it, is kept aside before
// this session's first change replaces it. Call before the client loads.
export function keepBrowserCopy() {
  if (app.client.connected) return;
  const copy = app.client.copy.read();
  const doc = copy && !copy.unreadable ? migrate(copy.doc) : null;
  if (doc) keep(doc);
}

// "12 puzzles solved, daily streak: 3", read from the document itself.
function holds(lang, doc) {
  const s = doc.stats;
  const solved = DIFFICULTIES.reduce((n, d) => n + s[d].won, 0) + s.daily.won;
  return t(lang, 'backups.holds', { solved: tn(lang, 'backups.solved', solved), streak: s.daily.streak });
}

const keptName = (lang, doc) =>
  t(lang, 'backups.kept', { date: new Date(doc.savedAt).toLocaleString(lang === 'fr' ? 'fr-FR' : 'en-GB') });

// What can be restored, newest first: { name, load() → document or null, valid }.
async function sources() {
  const lang = app.lang;
  const list = [];
  const kept = keptDoc();
  if (kept) list.push({ name: keptName(lang, kept), valid: true, load: async () => kept });
  if (!app.client.connected) return list;
  const { backups, status } = await app.client.listBackups();
  if (status) return null;
  for (const b of backups) {
    list.push({ name: t(lang, 'backups.of', { date: formatDate(lang, b.date) }), date: b.date, valid: b.valid,
      load: async () => migrate((await app.client.readBackup(b.date)).data) });
  }
  return list;
}

// Asks one question in the restore dialog; resolves true for yes. The safe
// answer has the focus.
function ask(title, text, yes, no) {
  const dlg = $('dlg-restore');
  $('restore-title').textContent = title;
  $('restore-about').textContent = text;
  $('restore-yes').textContent = yes;
  $('restore-no').textContent = no;
  dlg.returnValue = '';
  dlg.showModal();
  $('restore-no').focus();
  return new Promise((resolve) => dlg.addEventListener('close', () => resolve(dlg.returnValue === 'yes'), { once: true }));
}

// At the start, when there was nothing readable to start from (the launcher
// answered `{}`, or a document or browser copy the game can't read): the
// newest backup the game can read, offered before anything new is started.
// Takes what load() resolved and the start chosen from it; resolves the
// document to start from, or null to start afresh.
export async function offerBackupAtStart({ data }, { offer, status }) {
  const kind = status && status.kind;
  if (offer || kind === 'unreachable' || kind === 'restarted' || (data !== null && !kind)) return null;
  const lang = app.lang;
  for (const s of (await sources()) || []) {
    // With a launcher, its own backups: the browser's kept copy is listed in Settings.
    const doc = s.valid && (s.date || !app.client.connected) ? await s.load() : null;
    if (!doc) continue;
    const date = s.date ? formatDate(lang, s.date) : new Date(doc.savedAt).toLocaleString(lang === 'fr' ? 'fr-FR' : 'en-GB');
    const text = t(lang, app.client.connected ? 'backups.foundLauncher' : 'backups.foundBrowser', { date, holds: holds(lang, doc) });
    return (await ask(t(lang, 'backups.foundTitle'), text, t(lang, 'backups.takeIt'), t(lang, 'backups.fresh'))) ? doc : null;
  }
  return null;
}

// The Settings list: each backup with what it holds and its Restore button.
async function openBackups(onRestore) {
  const lang = app.lang;
  const list = $('backups-list');
  const note = $('backups-note');
  list.textContent = '';
  note.textContent = t(lang, app.client.connected ? 'backups.launcher' : 'backups.browser');
  $('dlg-backups').showModal();
  const found = await sources();
  if (!found || !found.length) {
    note.textContent = t(lang, found ? 'backups.none' : 'backups.failed');
    return;
  }
  for (const s of found) {
    const item = document.createElement('li');
    const name = document.createElement('span');
    const about = document.createElement('span');
    name.textContent = s.name;
    about.className = 'note';
    about.textContent = t(lang, 'backups.reading');
    item.append(name, about);
    list.appendChild(item);
    (s.valid ? s.load() : Promise.resolve(null)).then((doc) => {
      if (!doc) { about.textContent = t(lang, 'backups.unreadable'); return; }
      about.textContent = holds(lang, doc);
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.textContent = t(lang, 'backups.restore');
      btn.setAttribute('aria-label', t(lang, 'backups.restoreAria', { what: s.name }));
      btn.addEventListener('click', () => confirmRestore(s, doc, onRestore));
      item.appendChild(btn);
    });
  }
}

async function confirmRestore(source, doc, onRestore) {
  const lang = app.lang;
  const text = t(lang, 'backups.confirm', { what: source.name, holds: holds(lang, doc) });
  if (!await ask(t(lang, 'backups.confirmTitle'), text, t(lang, 'backups.restore'), t(lang, 'btn.cancel'))) return;
  await restore(doc, onRestore);
  $('dlg-backups').close();
  $('dlg-settings').close();
}

// The game on screen is saved and kept aside first, then the restored
// document replaces it and is saved like any change.
async function restore(doc, onRestore) {
  commit();
  await app.client.flush();
  keep(app.doc);
  const restored = structuredClone(doc);
  restored.rev = Math.max(restored.rev, app.doc.rev);
  onRestore(restored);
}

// onRestore(doc) shows the restored document and saves it.
export function wireRestore(onRestore) {
  $('set-backups').addEventListener('click', () => openBackups(onRestore));
}
