// Keeps the launcher's copy of the save document up to date.
// - At most one POST in flight, and at most one every `minIntervalMs`: a
//   burst of moves becomes a few saves, the last one carrying the final state.
// - Every change is first written to a browser backup marked unsynced; the
//   mark is cleared only when the launcher confirmed that very revision, so a
//   change made while the launcher is gone is never lost in silence.
// - A failure (an error reply with its text, or no reply at all) is reported
//   through onStatus and retried with growing delays.
// Everything the outside world provides is injected, so node can test it.

export class SaveSync {
  constructor({ post, backup, onStatus = () => {}, timers = globalThis, minIntervalMs = 350,
    retryDelays = [1000, 2000, 5000, 10000, 20000] }) {
    this.post = post;
    this.backup = backup;
    this.onStatus = onStatus;
    this.timers = timers;
    this.minIntervalMs = minIntervalMs;
    this.retryDelays = retryDelays;
    this.latest = null;
    this.savedRev = -1;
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
    return !!this.latest && this.latest.rev !== this.savedRev;
  }

  // The launcher already holds this document (just loaded from it).
  markSaved(doc) {
    this.latest = doc;
    this.savedRev = doc.rev;
  }

  update(doc) {
    this.latest = doc;
    try { this.backup?.write(doc, false); } catch { /* a full storage must not stop the game */ }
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
    const body = JSON.stringify(doc);
    this.status({ kind: 'saving' });
    let ok = false;
    this.inFlight = (async () => {
      try {
        const res = await this.post(body, opts);
        if (res.status === 200) {
          ok = true;
          this.savedRev = doc.rev;
          this.failures = 0;
          if (this.latest === doc) {
            try { this.backup?.write(doc, true); } catch { /* ignore */ }
          }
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

  fail(s) {
    const delay = this.retryDelays[Math.min(this.failures, this.retryDelays.length - 1)];
    this.failures++;
    this.status({ ...s, retryMs: delay });
    this.schedule(delay);
  }

  // Sends the latest state now (keepalive when the page is going away).
  // Resolves true when the launcher holds the latest revision.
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
