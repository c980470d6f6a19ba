// The page's side of the launcher: everything a game page needs to load and
// save its one document, keep the launcher alive and quit, with no dependency
// and nothing specific to one game. docs/page-api.md describes the contract.
//
//   const client = new LauncherClient({ name: 'mygame', onStatus });
//   const { data, offer } = await client.load();
//   client.save(state);          // as often as you like
//   client.attach();             // keep-alive, and the last save when the page goes away
//   await client.quit();
//
// Everything the outside world provides (fetch, storage, timers, the window)
// can be injected, so that node tests it without a browser.

export const TOKEN_HEADER = 'X-Zarn-Token';
const TOKEN_RE = /^[0-9a-f]{32}$/;
export const SAVE_ELEMENT_ID = 'zarn-data';

// The token the launcher wrote into the page, or null when no launcher served
// it (opened from a file, or served by something else).
export function pageToken(win = globalThis) {
  const token = win.ZARN_TOKEN;
  const served = /^https?:$/.test(win.location?.protocol ?? '');
  return served && typeof token === 'string' && TOKEN_RE.test(token) ? token : null;
}

// The save document the launcher wrote into the page, as its JSON text, or
// null when it wrote none (no launcher, a page without the placeholder, or a
// save too large to go in): the page then loads it with a request.
export function pageSave(win = globalThis) {
  const el = win.document?.getElementById?.(SAVE_ELEMENT_ID);
  return el && el.localName === 'script' && el.type === 'application/json' ? el.textContent : null;
}

// Keeps the launcher's copy of one document up to date.
// - At most one POST in flight, and at most one every `minIntervalMs`: a
//   burst of changes becomes a few saves, the last one carrying the final state.
// - Every change is first written to `backup` marked unsynced; the mark is
//   cleared only when the launcher confirmed that very change, so a change
//   made while the launcher is gone is never lost in silence.
// - A failure (an error reply with its text, or no reply at all) is reported
//   through onStatus and retried with growing delays.
// `post(body, opts)` sends one body and resolves to { status, text }.
export class SaveQueue {
  constructor({ post, backup = null, writer = null, onStatus = () => {}, timers = globalThis, minIntervalMs = 350,
    retryDelays = [1000, 2000, 5000, 10000, 20000] }) {
    this.post = post;
    this.backup = backup;
    this.writer = writer;
    this.onStatus = onStatus;
    this.timers = timers;
    this.minIntervalMs = minIntervalMs;
    this.retryDelays = retryDelays;
    this.latest = null;
    this.revision = 0; // one more with every change
    this.savedRevision = -1;
    this.timer = null;
    this.inFlight = null;
    this.failures = 0;
    this.lastStatus = null;
  }

  status(s) {
    this.lastStatus = s;
    this.onStatus(s);
  }

  get pending() {
    return this.revision !== this.savedRevision;
  }

  // The launcher already holds this document (just loaded from it).
  markSaved(doc) {
    this.latest = doc;
    this.savedRevision = this.revision;
  }

  update(doc) {
    this.latest = doc;
    this.revision += 1;
    try { this.backup?.write(doc, false, this.writer); } catch { /* a full storage must not stop the game */ }
    if (!this.timer && !this.inFlight) this.schedule(this.minIntervalMs);
  }

  schedule(ms) {
    if (this.timer) this.timers.clearTimeout(this.timer);
    this.timer = this.timers.setTimeout(() => { this.timer = null; this.send(); }, ms);
  }

  async send(opts = {}) {
    if (!this.pending) return true;
    if (this.inFlight) {
      // The next save starts when this one answers (see the finally below).
      return this.inFlight.then(() => this.send(opts));
    }
    const doc = this.latest;
    const revision = this.revision;
    const body = JSON.stringify(doc);
    this.status({ kind: 'saving' });
    let ok = false;
    this.inFlight = (async () => {
      try {
        const res = await this.post(body, opts);
        if (res.status === 200) {
          ok = true;
          this.savedRevision = revision;
          this.failures = 0;
          if (this.revision === revision) {
            try { this.backup?.write(doc, true, this.writer); } catch { /* ignore */ }
          }
        } else if (res.status === 403) {
          // The page always sends its token, so a refusal means another
          // launcher answers now (restarted, with a new token): no retry can
          // succeed, and the page must be loaded again from that launcher.
          this.status({ kind: 'restarted' });
        } else {
          this.fail({ kind: 'failed', error: String(res.text || `HTTP ${res.status}`).trim() });
        }
      } catch {
        this.fail({ kind: 'unreachable' });
      }
    })();
    try {
      await this.inFlight;
    } finally {
      this.inFlight = null;
    }
    if (ok) {
      if (this.pending) this.schedule(this.minIntervalMs);
      else this.status({ kind: 'saved' });
    }
    return ok && !this.pending;
  }

  // No more retries: the launcher has gone for good.
  cancel() {
    if (this.timer) { this.timers.clearTimeout(this.timer); this.timer = null; }
  }

  fail(s) {
    const delay = this.retryDelays[Math.min(this.failures, this.retryDelays.length - 1)];
    this.failures++;
    this.status({ ...s, retryMs: delay });
    this.schedule(delay);
  }

  // Sends the latest state now (keepalive when the page is going away).
  // Resolves true when the launcher holds the latest change.
  async flush(opts = {}) {
    if (this.timer) { this.timers.clearTimeout(this.timer); this.timer = null; }
    if (!this.pending) return true;
    if (opts.keepalive && this.inFlight) {
      // The page may be frozen before the running request answers, so the
      // final state goes out alongside it. The two may land in either order;
      // the backup therefore stays marked unsynced, and the next start offers
      // it back if the launcher ended up with the older one.
      try { await this.post(JSON.stringify(this.latest), opts); } catch { /* the backup still holds it */ }
      return false;
    }
    return this.send(opts);
  }
}

// The browser's copy of the document, { synced, doc, writer } under one
// storage key: written before every save, marked synced once the launcher
// confirmed it. `writer` names the window that wrote it, so that another
// window of the same game can tell it moved on.
export class LocalCopy {
  constructor(storage, key) {
    this.storage = storage;
    this.key = key;
  }

  // False when the browser refused it (full, or storage turned off).
  write(doc, synced, writer) {
    try {
      this.storage.setItem(this.key, JSON.stringify({ synced, doc, writer }));
      return true;
    } catch {
      return false;
    }
  }

  raw() {
    try { return this.storage.getItem(this.key); } catch { return null; }
  }

  // The copy, null when there is none, or { unreadable: true } when what the
  // storage holds is not a copy.
  read() {
    return LocalCopy.parse(this.raw());
  }

  static parse(text) {
    if (text === null || text === undefined) return null;
    try {
      const copy = JSON.parse(text);
      if (copy && typeof copy === 'object' && typeof copy.synced === 'boolean' && 'doc' in copy) return copy;
    } catch { /* unreadable, below */ }
    return { unreadable: true };
  }

  // Keeps the stored text under a key of its own, where no save overwrites
  // it; returns that key, or null when there was nothing or no room.
  setAside(now = Date.now()) {
    const text = this.raw();
    if (text === null) return null;
    const key = `${this.key}.unreadable.${now}`;
    try {
      this.storage.setItem(key, text);
      return key;
    } catch {
      return null;
    }
  }
}

const PING_MS = 60000;
const LOAD_TIMEOUT_MS = 3000;
const REQUEST_TIMEOUT_MS = 8000;
const QUIT_FLUSH_MS = 4000;

export class LauncherClient {
  // name: the game's storage key prefix (its local copy is `<name>.backup`).
  // onStatus({ kind, error?, retryMs? }) follows the saves: 'saving', 'saved',
  // 'failed' (an error reply; error is its text), 'unreachable' (no reply),
  // 'restarted' (refused: the launcher was restarted, the page must be
  // reloaded; not retried).
  // onReachable(reachable) is told when requests (saves and pings) stop
  // getting any answer, and when one is answered again.
  // onOtherWindow(doc) is told when another window of the same game saved a
  // document of its own; see takeOther() and keepMine().
  // The token and the save the launcher put into the page are read from the
  // page once, here; the save serves the first load() only.
  constructor({ name, onStatus = () => {}, onReachable = () => {}, onOtherWindow = () => {}, token = pageToken(),
    inlinedSave = pageSave(), fetch = (...args) => globalThis.fetch(...args), storage = globalThis.localStorage,
    timers = globalThis, minIntervalMs, retryDelays } = {}) {
    if (!name) throw new Error('LauncherClient needs a name for its local copy');
    this.token = token;
    this.inlinedSave = inlinedSave;
    this.fetch = fetch;
    this.timers = timers;
    this.onReachable = onReachable;
    this.onOtherWindow = onOtherWindow;
    this.reachable = true;
    this.copy = new LocalCopy(storage, `${name}.backup`);
    this.id = Math.random().toString(36).slice(2, 10);
    this.offered = null;
    // Another window's document awaiting the player's choice, and this
    // window's latest, held back meanwhile.
    this.other = null;
    this.held = undefined;
    this.gone = false;
    this.queue = new SaveQueue({
      post: token ? (body, opts) => this.postData(body, opts) : async (body) => this.keepLocally(body),
      backup: this.copy, writer: this.id, onStatus, timers, minIntervalMs, retryDelays,
    });
  }

  // True when a launcher served the page; without one, saves stay in the browser.
  get connected() { return !!this.token; }
  get lastStatus() { return this.queue.lastStatus; }
  get pending() { return this.queue.pending; }

  async request(path, { method = 'GET', body, keepalive = false, timeoutMs = REQUEST_TIMEOUT_MS } = {}) {
    const controller = new AbortController();
    const timer = this.timers.setTimeout(() => controller.abort(), timeoutMs);
    const headers = { [TOKEN_HEADER]: this.token };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    try {
      // A keep-alive request outlives the page, so no timer may abort it.
      const res = await this.fetch(path, { method, body, headers, keepalive, cache: 'no-store',
        credentials: 'same-origin', signal: keepalive ? undefined : controller.signal });
      this.setReachable(true);
      return { status: res.status, text: await res.text().catch(() => '') };
    } catch (e) {
      this.setReachable(false);
      throw e;
    } finally {
      this.timers.clearTimeout(timer);
    }
  }

  setReachable(reachable) {
    if (reachable === this.reachable || this.gone) return;
    this.reachable = reachable;
    this.onReachable(reachable);
  }

  postData(body, { keepalive = false } = {}) {
    return this.request('/api/data', { method: 'POST', body, keepalive });
  }

  // Without a launcher the local copy is the save itself.
  keepLocally(body) {
    return this.copy.write(JSON.parse(body), true, this.id)
      ? { status: 200, text: 'ok' } : { status: 507, text: 'the browser refused to store the game' };
  }

  // The saved document and what to do with the browser's copy:
  //   data: the launcher's document (null when it holds none: it answers {}),
  //   offer: the browser's copy when it holds changes the launcher never
  //          confirmed and differs from data; ask the player, then
  //          acceptOffer() or declineOffer(),
  //   status: null, or { kind: 'loadFailed' } / { kind: 'unreachable' } /
  //          { kind: 'restarted' } (refused: see onStatus), or
  //          { kind: 'copyUnreadable', key } when the browser's copy was
  //          what to start from and could not be read.
  // When the launcher does not answer, data is the browser's copy. A copy
  // that cannot be read is first set aside (under `key`), never overwritten.
  // The first load takes the save the launcher put into the page, when there
  // is one, and asks for nothing.
  async load() {
    let local = this.copy.read();
    let asideKey = null;
    if (local && local.unreadable) {
      asideKey = this.copy.setAside();
      local = null;
    }
    const unreadable = asideKey ? { kind: 'copyUnreadable', key: asideKey } : null;
    if (!this.token) {
      const data = local ? local.doc : null;
      this.queue.markSaved(data);
      return { data, offer: null, status: unreadable };
    }
    let data = this.takeInlinedSave();
    let offer = data === undefined ? null : unconfirmedCopy(local, data);
    // A page is served before the page it replaces (a reload) sends its last
    // save, so a copy holding other changes than the page's save may hold
    // the newer one: the launcher's file is asked for then.
    if (data === undefined || offer !== null) {
      let reply;
      try {
        reply = await this.request('/api/data', { timeoutMs: LOAD_TIMEOUT_MS });
      } catch {
        // Saved again as soon as the launcher answers.
        const doc = local ? local.doc : null;
        if (doc !== null) this.queue.update(doc);
        return { data: doc, offer: null, status: unreadable || { kind: 'unreachable' } };
      }
      if (reply.status !== 200) return { data: null, offer: null, status: { kind: reply.status === 403 ? 'restarted' : 'loadFailed' } };
      data = parseSave(reply.text);
      if (data === undefined) return { data: null, offer: null, status: { kind: 'loadFailed' } };
      offer = unconfirmedCopy(local, data);
    }
    this.queue.markSaved(data);
    this.offered = offer;
    return { data, offer, status: null };
  }

  // The save the launcher put into the page (null for none saved yet), the
  // first time only; undefined when there is none to take.
  takeInlinedSave() {
    const text = this.inlinedSave;
    this.inlinedSave = null;
    return text === null || text === undefined ? undefined : parseSave(text);
  }

  // The browser's copy as it is stored now set aside under a key of its own
  // (for a copy this client could read but the game cannot use). Returns the
  // key, or null.
  setAside() {
    return this.copy.setAside();
  }

  // The player took the browser's copy back: it becomes the save.
  acceptOffer() {
    const doc = this.offered;
    this.offered = null;
    if (doc !== null) this.save(doc);
    return doc;
  }

  // The player kept the launcher's document: the copy is not offered again.
  declineOffer() {
    this.offered = null;
    this.copy.write(this.queue.latest, true, this.id);
  }

  // While another window's document is waiting for the player's choice,
  // this window's changes are held back, so neither overwrites the other
  // unseen; the latest is sent once the player keeps it (keepMine).
  save(doc) {
    if (this.gone) return;
    if (this.other !== null) this.held = doc;
    else this.queue.update(doc);
  }

  // The player takes the other window's document here: it is already saved.
  takeOther() {
    const doc = this.other;
    this.other = null;
    this.held = undefined;
    if (doc !== null) this.queue.markSaved(doc);
    return doc;
  }

  // The player keeps this window's game: it is saved over the other's, and
  // the other window is told in turn.
  keepMine() {
    const doc = this.held !== undefined ? this.held : this.queue.latest;
    this.other = null;
    this.held = undefined;
    this.queue.update(doc);
  }

  // Another window wrote the copy: a document that is not this window's own
  // means that window moved on.
  noticeCopy(text) {
    const copy = LocalCopy.parse(text);
    if (!copy || copy.unreadable || copy.writer === this.id || this.gone) return;
    if (JSON.stringify(copy.doc) === JSON.stringify(this.held !== undefined ? this.held : this.queue.latest)) return;
    if (this.other === null && this.held === undefined) this.held = this.queue.latest;
    this.other = copy.doc;
    this.onOtherWindow(copy.doc);
  }

  // Resolves true once the launcher holds the latest save.
  flush(opts) { return this.other !== null ? Promise.resolve(false) : this.queue.flush(opts); }

  // Any request with the token keeps the launcher from ending for three minutes.
  async ping() {
    if (!this.token || this.gone) return false;
    try {
      return (await this.request('/api/ping', { method: 'POST', timeoutMs: 5000 })).status === 200;
    } catch {
      return false;
    }
  }

  // Pings every minute and when the page is shown again; sends the last state
  // with a keep-alive request when the page is hidden or goes away, after
  // beforeLeave() (where the page saves what it has not yet); listens for
  // other windows of the game saving. Returns a function that undoes it.
  attach(win = globalThis, { beforeLeave = () => {} } = {}) {
    const doc = win.document;
    const leave = () => { if (!this.gone) { beforeLeave(); this.flush({ keepalive: true }); } };
    const visibility = () => { if (doc.visibilityState === 'hidden') leave(); else this.ping(); };
    const storage = (e) => { if (e.key === this.copy.key && e.newValue !== null) this.noticeCopy(e.newValue); };
    const interval = this.token ? win.setInterval(() => this.ping(), PING_MS) : null;
    win.addEventListener('pagehide', leave);
    win.addEventListener('storage', storage);
    doc?.addEventListener('visibilitychange', visibility);
    if (this.token) this.ping();
    return () => {
      if (interval !== null) win.clearInterval(interval);
      win.removeEventListener('pagehide', leave);
      win.removeEventListener('storage', storage);
      doc?.removeEventListener('visibilitychange', visibility);
    };
  }

  // Saves what is pending (waiting up to 4 s), then asks the launcher to end.
  // Resolves { ok: true } once it said goodbye; otherwise { ok: false, error,
  // reason } with the save's or the quit's failure ('failed': the launcher's
  // error text; 'unreachable': no answer; 'refused': the quit's own reply),
  // and the launcher is left running: call quit({ force: true }) to quit
  // without the last save.
  async quit({ force = false } = {}) {
    if (!this.token) return { ok: false, error: 'no launcher', reason: 'unreachable' };
    const saved = await Promise.race([this.flush(),
      new Promise((resolve) => this.timers.setTimeout(() => resolve(false), QUIT_FLUSH_MS))]);
    if (!saved && !force) {
      const s = this.queue.lastStatus;
      return s && s.kind === 'failed' ? { ok: false, error: s.error, reason: 'failed' }
        : { ok: false, error: 'the launcher does not answer', reason: 'unreachable' };
    }
    try {
      const reply = await this.request('/api/quit', { method: 'POST', timeoutMs: QUIT_FLUSH_MS });
      if (reply.status !== 200) return { ok: false, error: reply.text.trim() || `HTTP ${reply.status}`, reason: 'refused' };
    } catch {
      return { ok: false, error: 'the launcher does not answer', reason: 'unreachable' };
    }
    this.gone = true;
    this.queue.cancel();
    return { ok: true };
  }

  // The dated backups the launcher keeps, newest first:
  //   { backups: [{ date: 'YYYY-MM-DD', size, valid }], status }
  // valid is false for a backup that is not JSON (empty or cut short). status
  // is null, { kind: 'failed', code, error } (an error reply: code 403 when
  // the launcher was restarted with another token) or { kind: 'unreachable' },
  // and backups is empty then. Without a launcher there are none.
  async listBackups() {
    if (!this.token) return { backups: [], status: null };
    let reply;
    try {
      reply = await this.request('/api/backups');
    } catch {
      return { backups: [], status: { kind: 'unreachable' } };
    }
    if (reply.status !== 200) return { backups: [], status: failedReply(reply) };
    try {
      const backups = JSON.parse(reply.text);
      if (Array.isArray(backups)) return { backups, status: null };
    } catch { /* answered below */ }
    return { backups: [], status: { kind: 'failed', code: reply.status, error: 'not a list of backups' } };
  }

  // The document the backup of `date` holds: { data, status }, data null when
  // status is { kind: 'notFound' } (no backup of that date, or `date` is not
  // 'YYYY-MM-DD'), { kind: 'damaged' } (the backup is not JSON), or as for
  // listBackups(). Restoring it is saving it: save(data), as any other state.
  async readBackup(date) {
    if (!this.token || !isBackupDate(date)) return { data: null, status: { kind: 'notFound' } };
    let reply;
    try {
      reply = await this.request(`/api/backups/${date}`);
    } catch {
      return { data: null, status: { kind: 'unreachable' } };
    }
    if (reply.status === 404) return { data: null, status: { kind: 'notFound' } };
    if (reply.status !== 200) return { data: null, status: failedReply(reply) };
    try {
      return { data: JSON.parse(reply.text), status: null };
    } catch {
      return { data: null, status: { kind: 'damaged' } };
    }
  }
}

function isEmptyObject(x) {
  return x !== null && typeof x === 'object' && !Array.isArray(x) && Object.keys(x).length === 0;
}

// The launcher's document as the game gets it: null for "{}" (nothing saved),
// undefined when the text is not JSON.
function parseSave(text) {
  try {
    const data = JSON.parse(text);
    return isEmptyObject(data) ? null : data;
  } catch {
    return undefined;
  }
}

// The browser's copy when it holds changes the launcher never confirmed and
// differs from the launcher's `data`; null otherwise.
function unconfirmedCopy(local, data) {
  return local && !local.synced && JSON.stringify(local.doc) !== JSON.stringify(data) ? local.doc : null;
}

// A backup is named by its date alone; nothing else is sent as one.
function isBackupDate(date) {
  return typeof date === 'string' && /^[0-9]{4}-[0-9]{2}-[0-9]{2}$/.test(date);
}

function failedReply(reply) {
  return { kind: 'failed', code: reply.status, error: String(reply.text || `HTTP ${reply.status}`).trim() };
}
