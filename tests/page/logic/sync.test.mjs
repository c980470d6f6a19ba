import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { SaveQueue } from '../../../game/src/launcher-client.js';
import { fakeTimers, settle } from './helpers.mjs';

// A scripted launcher: answers each POST from a list of replies
// ({status, text} or 'down' for no answer), then 200 ok.
function setup(replies = []) {
  const timers = fakeTimers();
  const posts = [];
  const statuses = [];
  const backups = [];
  const sync = new SaveQueue({
    timers,
    minIntervalMs: 300,
    retryDelays: [1000, 2000, 5000],
    onStatus: (s) => statuses.push(s),
    backup: { write: (doc, synced) => backups.push({ rev: doc.rev, synced }) },
    post: async (body, opts) => {
      posts.push({ doc: JSON.parse(body), opts });
      const r = replies.shift();
      if (r === 'down') throw new TypeError('Failed to fetch');
      return r || { status: 200, text: 'ok' };
    },
  });
  return { sync, timers, posts, statuses, backups };
}
const doc = (rev) => ({ rev, payload: `state ${rev}` });

describe('debounced saving', () => {
  test('a burst of changes becomes few saves, the last one complete', async () => {
    const { sync, timers, posts } = setup();
    for (let r = 1; r <= 20; r++) { sync.update(doc(r)); await timers.advance(50); }
    await timers.advance(2000);
    assert.ok(posts.length <= 5, `${posts.length} saves for 1 s of changes`);
    assert.equal(posts.at(-1).doc.rev, 20);
    assert.equal(sync.pending, false);
  });
  test('nothing is sent before the interval', async () => {
    const { sync, timers, posts } = setup();
    sync.update(doc(1));
    await timers.advance(299);
    assert.equal(posts.length, 0);
    await timers.advance(1);
    assert.equal(posts.length, 1);
  });
  test('the backup is marked synced only once the launcher confirmed that revision', async () => {
    const { sync, timers, backups } = setup();
    sync.update(doc(1));
    assert.deepEqual(backups, [{ rev: 1, synced: false }]);
    await timers.advance(300);
    assert.deepEqual(backups.at(-1), { rev: 1, synced: true });
  });
});

describe('failures are shown and retried', () => {
  const cases = [
    { name: 'an error reply with its text', reply: { status: 500, text: 'open /d/vorbelune.json.tmp: Permission denied\n' },
      kind: 'failed', error: 'open /d/vorbelune.json.tmp: Permission denied' },
    { name: 'no answer at all', reply: 'down', kind: 'unreachable' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { sync, timers, posts, statuses, backups } = setup([c.reply, c.reply]);
      sync.update(doc(1));
      await timers.advance(300);
      const s = statuses.at(-1);
      assert.equal(s.kind, c.kind);
      if (c.error) assert.equal(s.error, c.error);
      assert.equal(s.retryMs, 1000);
      assert.equal(backups.at(-1).synced, false, 'an unconfirmed change stays marked unsynced');
      await timers.advance(1000);
      assert.equal(posts.length, 2);
      assert.equal(statuses.at(-1).retryMs, 2000, 'retries back off');
      await timers.advance(2000);
      assert.equal(posts.length, 3);
      assert.equal(statuses.at(-1).kind, 'saved');
      assert.equal(backups.at(-1).synced, true);
    });
  }
  // The page always sends its token: a refusal means another launcher
  // answers now, which no retry can change.
  test('a refused token is told as the launcher restarted, kept unsynced, not retried', async () => {
    const refused = { status: 403, text: 'forbidden\n' };
    const { sync, timers, posts, statuses, backups } = setup([refused, refused]);
    sync.update(doc(1));
    await timers.advance(300);
    assert.deepEqual(statuses.at(-1), { kind: 'restarted' });
    assert.equal(backups.at(-1).synced, false);
    await timers.advance(30000);
    assert.equal(posts.length, 1);
    sync.update(doc(2));
    await timers.advance(300);
    assert.deepEqual([posts.length, statuses.at(-1), sync.pending], [2, { kind: 'restarted' }, true]);
  });
  test('changes made while failing go out with the retry', async () => {
    const { sync, timers, posts } = setup(['down']);
    sync.update(doc(1));
    await timers.advance(300);
    sync.update(doc(2));
    sync.update(doc(3));
    await timers.advance(1000);
    assert.deepEqual(posts.map((p) => p.doc.rev), [1, 3]);
  });
});

describe('flush', () => {
  test('sends at once with keepalive when the page goes away', async () => {
    const { sync, posts } = setup();
    sync.update(doc(5));
    const done = sync.flush({ keepalive: true });
    await settle();
    assert.equal(posts.length, 1);
    assert.equal(posts[0].opts.keepalive, true);
    assert.equal(await done, true);
  });
  test('resolves false when the save fails', async () => {
    const { sync } = setup([{ status: 500, text: 'disk full' }]);
    sync.update(doc(1));
    assert.equal(await sync.flush(), false);
  });
  test('nothing to send when the launcher already has the document', async () => {
    const { sync, posts } = setup();
    sync.markSaved(doc(4));
    assert.equal(await sync.flush(), true);
    assert.equal(posts.length, 0);
  });
  test('a change during a running save is sent after it', async () => {
    let release;
    const timers = fakeTimers();
    const sent = [];
    const sync = new SaveQueue({
      timers, minIntervalMs: 300, backup: null,
      post: (body) => { sent.push(JSON.parse(body).rev); return sent.length === 1 ? new Promise((r) => { release = () => r({ status: 200 }); }) : Promise.resolve({ status: 200 }); },
    });
    sync.update(doc(1));
    await timers.advance(300);
    sync.update(doc(2));
    const flushed = sync.flush();
    await settle();
    assert.deepEqual(sent, [1]);
    release();
    assert.equal(await flushed, true);
    assert.deepEqual(sent, [1, 2]);
  });
});
