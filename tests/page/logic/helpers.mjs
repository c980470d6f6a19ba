import { SUN, MOON, EMPTY } from '../../../game/src/core/rules.js';

// Reads a grid drawn as text: S sun, M moon, . empty.
export function grid(rows) {
  return Uint8Array.from(rows.join('').split('').map((ch) => (ch === 'S' ? SUN : ch === 'M' ? MOON : EMPTY)));
}

// Fake clock for code that takes injected setTimeout/clearTimeout.
export function fakeTimers() {
  let now = 0;
  let seq = 0;
  const due = new Map();
  return {
    setTimeout(fn, ms) { const id = ++seq; due.set(id, { at: now + ms, fn }); return id; },
    clearTimeout(id) { due.delete(id); },
    get pending() { return due.size; },
    get now() { return now; },
    // Runs every timer due within ms, in time order, letting promises settle.
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        await settle();
        let next = null;
        for (const [id, d] of due) if (d.at <= end && (!next || d.at < next[1].at)) next = [id, d];
        if (!next) break;
        due.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = end;
      await settle();
    },
  };
}

export async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((r) => setImmediate(r));
}
