// The page's launcher client in node against the stand-in launcher
// (fake_launcher.mjs) over loopback: loading and saving, coalescing, error
// replies and retries, the launcher going away and the offer back at the
// next start, keep-alive, pagehide and quit; and without a launcher.
import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startLauncher, waitFor, sleep, ROOT } from '../harness.mjs';
import { LauncherClient, pageSave, pageToken } from '../../../game/src/launcher-client.js';

const FAKE = join(ROOT, 'tests', 'page', 'fake_launcher.mjs');
const running = [];
afterEach(async () => { while (running.length) await running.pop().stop(); });

async function launcher(options = {}) {
  const L = await startLauncher(FAKE, options);
  running.push(L);
  const page = await (await fetch(L.url)).text();
  L.token = /window\.ZARN_TOKEN="([0-9a-f]{32})"/.exec(page)[1];
  return L;
}

// Real timers that don't keep node running: a client left failing keeps retrying.
const timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms).unref(),
  clearTimeout: (t) => clearTimeout(t),
};

function memoryStorage() {
  const items = new Map();
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => { items.set(k, String(v)); },
    removeItem: (k) => { items.delete(k); },
    copy: () => JSON.parse(items.get('counter.backup') ?? 'null'),
    keys: () => [...items.keys()],
  };
}

// A client of launcher L (or of none) whose requests are recorded.
function client(L, { storage = memoryStorage(), ...options } = {}) {
  const requests = [];
  let inFlight = 0;
  const statuses = [];
  const c = new LauncherClient({
    name: 'counter',
    token: L ? L.token : null,
    storage,
    timers,
    minIntervalMs: 30,
    retryDelays: [100, 200, 400],
    onStatus: (s) => statuses.push(s),
    fetch: async (path, init) => {
      const r = { path, method: init.method, keepalive: init.keepalive, body: init.body, inFlight: ++inFlight };
      requests.push(r);
      try {
        return await fetch(new URL(path, L.url), init);
      } finally {
        inFlight--;
      }
    },
    ...options,
  });
  return { c, requests, statuses, storage };
}

const posts = (requests) => requests.filter((r) => r.path === '/api/data' && r.method === 'POST');

describe('the launcher client with a launcher', { timeout: 60000 }, () => {
  test('loads nothing at first, saves, and the next start loads the save', async () => {
    const L = await launcher();
    const { c, storage } = client(L);
    assert.deepEqual(await c.load(), { data: null, offer: null, status: null });
    c.save({ count: 1 });
    assert.equal(await c.flush(), true);
    assert.deepEqual(L.readSave(), { count: 1 });
    assert.deepEqual([storage.copy().synced, storage.copy().doc], [true, { count: 1 }]);

    const next = client(L, { storage });
    assert.deepEqual(await next.c.load(), { data: { count: 1 }, offer: null, status: null });
  });

  test('a burst of saves goes out one request at a time, coalesced, the last state last', async () => {
    const L = await launcher();
    const { c, requests, statuses } = client(L);
    await c.load();
    for (let count = 1; count <= 40; count++) { c.save({ count }); await sleep(5); }
    assert.equal(await c.flush(), true);
    const saves = posts(requests);
    assert.ok(saves.length < 20, `${saves.length} requests for 40 saves`);
    assert.ok(saves.every((r) => r.inFlight === 1), 'two saves were in flight together');
    assert.equal(JSON.parse(saves.at(-1).body).count, 40);
    assert.deepEqual(L.readSave(), { count: 40 });
    assert.deepEqual(statuses.at(-1), { kind: 'saved' });
  });

  test('an error reply is reported with its text and retried with growing delays', async () => {
    const L = await launcher();
    const { c, statuses } = client(L);
    await c.load();
    // The stand-in can't make its Data folder where a file of that name lies.
    writeFileSync(join(L.dir, 'Data'), 'in the way');
    c.save({ count: 7 });
    await waitFor(() => statuses.filter((s) => s.kind === 'failed').length >= 3, { what: 'three failures' });
    const failures = statuses.filter((s) => s.kind === 'failed');
    assert.deepEqual(failures.map((s) => s.retryMs), [100, 200, 400]);
    assert.match(failures[0].error, /EEXIST.*Data/);
    assert.equal(failures[0].error, failures[0].error.trim());
    rmSync(join(L.dir, 'Data'));
    await waitFor(() => c.lastStatus?.kind === 'saved', { what: 'the retried save' });
    assert.deepEqual(L.readSave(), { count: 7 });
  });

  for (const choice of ['accepted', 'declined']) {
    test(`a change the launcher never got is offered at the next start, and ${choice}`, async () => {
      const first = await launcher();
      const { c, statuses, storage } = client(first);
      await c.load();
      c.save({ count: 1 });
      await c.flush();
      await first.stop();
      c.save({ count: 5 });
      assert.equal(await c.flush(), false);
      assert.equal(statuses.at(-1).kind, 'unreachable');
      assert.deepEqual([storage.copy().synced, storage.copy().doc], [false, { count: 5 }]);

      const second = await launcher({ files: { 'Data/vorbelune.json': '{"count":1}' } });
      const next = client(second, { storage });
      assert.deepEqual(await next.c.load(), { data: { count: 1 }, offer: { count: 5 }, status: null });
      if (choice === 'accepted') {
        assert.deepEqual(next.c.acceptOffer(), { count: 5 });
        assert.equal(await next.c.flush(), true);
      } else {
        next.c.declineOffer();
      }
      const kept = choice === 'accepted' ? 5 : 1;
      assert.deepEqual(second.readSave(), { count: kept });
      assert.deepEqual(await client(second, { storage }).c.load(), { data: { count: kept }, offer: null, status: null });
    });
  }

  test('lists the dated backups newest first and reads one back; anything else reads as null', async () => {
    const L = await launcher({ files: {
      'Data/Sauvegardes/vorbelune-2026-12-30.json': '{"count":4}',
      'Data/Sauvegardes/vorbelune-2026-12-31.json': 'torn {',
    } });
    const { c } = client(L);
    assert.deepEqual(await c.listBackups(), { backups: [
      { date: '2026-12-31', size: 6, valid: false }, { date: '2026-12-30', size: 11, valid: true }], status: null });
    assert.deepEqual(await c.readBackup('2026-12-30'), { data: { count: 4 }, status: null });
    for (const [name, kind] of [['2026-12-29', 'notFound'], ['2026-12-31', 'damaged'], ['../vorbelune', 'notFound']]) {
      assert.deepEqual(await c.readBackup(name), { data: null, status: { kind } }, name);
    }
    const alone = client(null).c;
    assert.deepEqual([await alone.listBackups(), await alone.readBackup('2026-12-30')],
      [{ backups: [], status: null }, { data: null, status: { kind: 'notFound' } }]);
  });

  test('a refused token (another launcher answers now) is reported as a restart, and not retried', async () => {
    const L = await launcher();
    const { c, requests, statuses, storage } = client(L, { token: 'f'.repeat(32) });
    assert.deepEqual(await c.load(), { data: null, offer: null, status: { kind: 'restarted' } });
    c.save({ count: 2 });
    await waitFor(() => statuses.at(-1)?.kind === 'restarted', { what: 'the refused save' });
    await sleep(500); // past every retry delay
    assert.equal(posts(requests).length, 1);
    assert.deepEqual([statuses.at(-1), c.pending], [{ kind: 'restarted' }, true]);
    const copy = storage.copy();
    assert.deepEqual([copy.synced, copy.doc, L.readSave()], [false, { count: 2 }, null]);
  });

  test('without an answer at the start, the browser copy is the game and is saved once the launcher answers', async () => {
    const L = await launcher();
    const storage = memoryStorage();
    storage.setItem('counter.backup', JSON.stringify({ synced: false, doc: { count: 3 } }));
    let down = true;
    const { c } = client(L, { storage });
    const real = c.fetch;
    c.fetch = (path, init) => (down ? Promise.reject(new TypeError('fetch failed')) : real(path, init));
    assert.deepEqual(await c.load(), { data: { count: 3 }, offer: null, status: { kind: 'unreachable' } });
    down = false;
    await waitFor(() => L.readSave()?.count === 3, { what: 'the browser copy saved' });
  });

  test('says when requests stop getting an answer, and when one is answered again', async () => {
    const L = await launcher();
    const reachable = [];
    const { c } = client(L, { onReachable: (r) => reachable.push(r) });
    await c.load();
    let down = true;
    const real = c.fetch;
    c.fetch = (path, init) => (down ? Promise.reject(new TypeError('fetch failed')) : real(path, init));
    assert.equal(await c.ping(), false);
    assert.equal(await c.ping(), false);
    assert.deepEqual(reachable, [false], 'told once');
    down = false;
    assert.equal(await c.ping(), true);
    assert.deepEqual(reachable, [false, true]);
  });

  test('pings keep the launcher alive; without them it ends', async () => {
    const L = await launcher({ env: { FAKE_LAUNCHER_IDLE_MS: '800' } });
    const { c } = client(L);
    let ended = false;
    L.exited.then(() => { ended = true; });
    for (let i = 0; i < 6; i++) { assert.equal(await c.ping(), true); await sleep(300); }
    assert.equal(ended, false, 'the launcher ended while pinged');
    await waitFor(() => ended, { timeoutMs: 3000, what: 'the idle launcher to end' });
  });

  test('pagehide sends the last state at once, with a keep-alive request', async () => {
    const L = await launcher();
    const { c, requests } = client(L, { minIntervalMs: 60000 });
    await c.load();
    const win = new EventTarget();
    win.document = Object.assign(new EventTarget(), { visibilityState: 'visible' });
    win.setInterval = setInterval;
    win.clearInterval = clearInterval;
    const detach = c.attach(win);
    c.save({ count: 2 });
    win.dispatchEvent(new Event('pagehide'));
    await waitFor(() => L.readSave()?.count === 2, { what: 'the flushed save' });
    assert.equal(posts(requests).at(-1).keepalive, true);
    assert.ok(requests.some((r) => r.path === '/api/ping'), 'attaching pings at once');
    detach();
  });

  test('quit saves what is pending, then the launcher ends with status 0', async () => {
    const L = await launcher();
    const { c } = client(L, { minIntervalMs: 60000 });
    await c.load();
    c.save({ count: 9 });
    assert.deepEqual(await c.quit(), { ok: true });
    assert.deepEqual(L.readSave(), { count: 9 });
    assert.deepEqual(await L.exited, { code: 0, signal: null });
    assert.equal(await c.ping(), false);
  });

  test('quit refuses to end the launcher while the last save fails, unless forced', async () => {
    const L = await launcher();
    const { c } = client(L);
    await c.load();
    writeFileSync(join(L.dir, 'Data'), 'in the way');
    c.save({ count: 4 });
    const refused = await c.quit();
    assert.equal(refused.ok, false);
    assert.match(refused.error, /EEXIST/);
    assert.deepEqual(await c.quit({ force: true }), { ok: true });
    assert.deepEqual(await L.exited, { code: 0, signal: null });
  });
});

describe('the launcher client without a launcher', () => {
  test('keeps the document in the browser and loads it back', async () => {
    const { c, requests, storage } = client(null);
    assert.equal(c.connected, false);
    assert.deepEqual(await c.load(), { data: null, offer: null, status: null });
    c.save({ count: 3 });
    assert.equal(await c.flush(), true);
    assert.deepEqual(await client(null, { storage }).c.load(), { data: { count: 3 }, offer: null, status: null });
    assert.deepEqual(await c.quit(), { ok: false, error: 'no launcher', reason: 'unreachable' });
    assert.equal(requests.length, 0);
  });

  test('says so when the browser refuses to store it', async () => {
    const storage = { getItem: () => null, setItem: () => { throw new Error('QuotaExceededError'); } };
    const { c, statuses } = client(null, { storage });
    await c.load();
    c.save({ count: 1 });
    assert.equal(await c.flush(), false);
    assert.equal(statuses.at(-1).kind, 'failed');
  });
});

describe('the browser copy', () => {
  // What a broken or foreign copy leaves: the client starts from nothing,
  // says why, and the stored text survives under a key of its own.
  for (const [what, text] of [['not JSON', '{"synced":tr'], ['JSON but no copy', '[1,2,3]'], ['a bare document', '{"count":7}']]) {
    test(`${what}: set aside and said so, not saved over`, async () => {
      const storage = memoryStorage();
      storage.setItem('counter.backup', text);
      const { c } = client(null, { storage });
      const { data, status } = await c.load();
      assert.equal(data, null);
      assert.equal(status.kind, 'copyUnreadable');
      assert.equal(storage.getItem(status.key), text);
      c.save({ count: 1 });
      await c.flush();
      assert.equal(storage.getItem(status.key), text, 'the saves leave the set-aside copy alone');
      assert.deepEqual(storage.copy().doc, { count: 1 });
    });
  }

  test('a copy the game itself cannot use is set aside on request', async () => {
    const storage = memoryStorage();
    const { c } = client(null, { storage });
    c.save({ format: 99 });
    await c.flush();
    const key = c.setAside();
    assert.match(key, /^counter\.backup\.unreadable\.\d+$/);
    assert.deepEqual(JSON.parse(storage.getItem(key)).doc, { format: 99 });
  });
});

describe('two windows of one game', () => {
  // Two clients on one storage, as two tabs on one origin; the browser's
  // storage event is what tells one of the other's writes.
  function twoWindows() {
    const storage = memoryStorage();
    const told = [];
    const a = client(null, { storage });
    const b = client(null, { storage, onOtherWindow: (doc) => told.push(doc) });
    const tellB = () => b.c.noticeCopy(storage.getItem('counter.backup'));
    return { storage, a, b, told, tellB };
  }

  test('the second window is told that the first moved on, and saves nothing over it until the player chooses', async () => {
    const { storage, a, b, told, tellB } = twoWindows();
    await a.c.load();
    await b.c.load();
    a.c.save({ count: 5 });
    await a.c.flush();
    tellB();
    assert.deepEqual(told, [{ count: 5 }]);
    b.c.save({ count: 1 });
    assert.equal(await b.c.flush(), false, 'held while the player has not chosen');
    assert.deepEqual(storage.copy().doc, { count: 5 }, 'the first window\'s game is intact');
    assert.deepEqual(b.c.takeOther(), { count: 5 });
    b.c.save({ count: 6 });
    assert.equal(await b.c.flush(), true);
    assert.deepEqual(storage.copy().doc, { count: 6 });
  });

  test('keeping this window\'s game saves it over the other\'s', async () => {
    const { storage, a, b, tellB } = twoWindows();
    await a.c.load();
    await b.c.load();
    b.c.save({ count: 2 });
    await b.c.flush();
    a.c.save({ count: 9 });
    await a.c.flush();
    tellB();
    b.c.keepMine();
    assert.equal(await b.c.flush(), true);
    assert.deepEqual(storage.copy().doc, { count: 2 });
  });

  test('a window is not told of its own writes, nor of the same document', async () => {
    const { storage, a, b, told, tellB } = twoWindows();
    await a.c.load();
    await b.c.load();
    b.c.save({ count: 3 });
    await b.c.flush();
    tellB();
    a.c.save({ count: 3 });
    await a.c.flush();
    tellB();
    assert.deepEqual(told, []);
    assert.deepEqual(storage.copy().doc, { count: 3 });
  });
});

describe('the save put into the page', { timeout: 60000 }, () => {
  // The text of the save's element in the page as L serves it.
  const inlinedIn = async (L) => /<script type="application\/json" id="zarn-data">(.*?)<\/script>/s
    .exec(await (await fetch(L.url)).text())[1];
  const copyOf = (doc, synced) => {
    const storage = memoryStorage();
    storage.setItem('counter.backup', JSON.stringify({ synced, doc }));
    return storage;
  };
  const gets = (requests) => requests.filter((r) => r.path === '/api/data' && r.method === 'GET');

  test('the first load takes it and asks for nothing; a later load asks', async () => {
    const L = await launcher({ files: { 'Data/vorbelune.json': '{"count":2,"note":"</script><!--\u2028"}' } });
    const { c, requests } = client(L, { inlinedSave: await inlinedIn(L) });
    assert.deepEqual(await c.load(), { data: { count: 2, note: '</script><!--\u2028' }, offer: null, status: null });
    assert.deepEqual(requests, []);
    writeFileSync(L.dataFile, '{"count":3}');
    assert.deepEqual((await c.load()).data, { count: 3 });
    assert.equal(gets(requests).length, 1);
    c.save({ count: 4 });
    assert.equal(await c.flush(), true);
    assert.deepEqual(L.readSave(), { count: 4 });
  });

  const cases = [
    { what: 'nothing saved yet', inlined: '{}', copy: null, asks: false, data: null, offer: null },
    { what: 'a copy the launcher confirmed', inlined: '{"count":6}', copy: [{ count: 1 }, true], asks: false,
      data: { count: 6 }, offer: null },
    { what: 'an unconfirmed copy the same as the save', inlined: '{"count":6}', copy: [{ count: 6 }, false], asks: false,
      data: { count: 6 }, offer: null },
    // The page was served before the page it replaced sent its last save.
    { what: 'an unconfirmed copy with other changes', inlined: '{"count":6}', copy: [{ count: 9 }, false], asks: true,
      data: { count: 7 }, offer: { count: 9 } },
    { what: 'a save that is not JSON', inlined: '{"count":', copy: null, asks: true, data: { count: 7 }, offer: null },
  ];
  for (const { what, inlined, copy, asks, data, offer } of cases) {
    test(`${what}: ${asks ? 'the launcher is asked' : 'nothing is asked'}`, async () => {
      const L = await launcher({ files: { 'Data/vorbelune.json': '{"count":7}' } });
      const storage = copy ? copyOf(...copy) : memoryStorage();
      const { c, requests } = client(L, { inlinedSave: inlined, storage });
      assert.deepEqual(await c.load(), { data, offer, status: null });
      assert.equal(gets(requests).length, asks ? 1 : 0);
    });
  }

  test('without a token it plays no part: the browser copy is the game', async () => {
    const { c, requests } = client(null, { inlinedSave: '{"count":6}', storage: copyOf({ count: 2 }, true) });
    assert.deepEqual(await c.load(), { data: { count: 2 }, offer: null, status: null });
    assert.deepEqual(requests, []);
  });

  const element = (attributes, text) => ({ localName: 'script', type: 'application/json', textContent: text, ...attributes });
  const pages = [
    ['the launcher put it in', element({}, '{"a":1}'), '{"a":1}'],
    ['an element of another kind with the id', element({ localName: 'div' }, '{"a":1}'), null],
    ['a script that is not JSON', element({ type: '' }, '{"a":1}'), null],
    ['none put in', null, null],
  ];
  for (const [what, el, expected] of pages) {
    test(`read from the page: ${what}`, () => {
      const win = { document: { getElementById: (id) => (id === 'zarn-data' ? el : null) } };
      assert.equal(pageSave(win), expected);
    });
  }
  test('read from no page at all (node)', () => assert.equal(pageSave({}), null));
});

describe('the page token', () => {
  const token = '0123456789abcdef0123456789abcdef';
  const cases = [
    ['served by a launcher', { ZARN_TOKEN: token, location: { protocol: 'http:' } }, token],
    ['opened from a file', { ZARN_TOKEN: token, location: { protocol: 'file:' } }, null],
    ['no token written', { location: { protocol: 'http:' } }, null],
    ['the placeholder left alone', { ZARN_TOKEN: '<!--ZARN_TOKEN-->', location: { protocol: 'http:' } }, null],
    ['upper-case hex', { ZARN_TOKEN: token.toUpperCase(), location: { protocol: 'http:' } }, null],
  ];
  for (const [what, win, expected] of cases) test(what, () => assert.equal(pageToken(win), expected));
});

// The backup routes as docs/page-api.md gives them, answered in this process:
// the token, the list, the bytes of a dated backup, 404 for anything else.
function backupRoutes({ token = '0123456789abcdef0123456789abcdef', backups = {}, down = false, status } = {}) {
  const requests = [];
  const fetch = async (path, init) => {
    requests.push({ path, method: init.method, token: init.headers['X-Zarn-Token'], body: init.body });
    if (down) throw new TypeError('fetch failed');
    const reply = (code, text, type = 'text/plain; charset=utf-8') =>
      new Response(text, { status: code, headers: { 'Content-Type': type } });
    if (init.headers['X-Zarn-Token'] !== token) return reply(403, 'forbidden\n');
    if (status) return reply(status.code, status.text);
    if (path === '/api/data' && init.method === 'POST') return reply(200, 'ok');
    if (path === '/api/backups') {
      const list = Object.entries(backups).sort(([a], [b]) => (a < b ? 1 : -1)).map(([date, text]) => {
        let valid = true;
        try { JSON.parse(text); } catch { valid = false; }
        return { date, size: Buffer.byteLength(text), valid };
      });
      return reply(200, JSON.stringify(list), 'application/json');
    }
    const date = /^\/api\/backups\/([0-9]{4}-[0-9]{2}-[0-9]{2})$/.exec(path)?.[1];
    if (date && date in backups) return reply(200, backups[date], 'application/json');
    return reply(404, 'no such backup\n');
  };
  return { fetch, requests, token };
}

function backupClient(routes, token = routes.token) {
  return new LauncherClient({ name: 'counter', token, storage: memoryStorage(), timers, minIntervalMs: 10,
    retryDelays: [100], fetch: routes.fetch });
}

describe('the launcher client and the backups', () => {
  const backups = { '2027-01-02': ' {"count": 2}\n', '2027-01-01': '{"count":', '2027-01-03': '[3]' };

  test('lists the backups newest first, asking with the token', async () => {
    const routes = backupRoutes({ backups });
    assert.deepEqual(await backupClient(routes).listBackups(), {
      backups: [
        { date: '2027-01-03', size: 3, valid: true },
        { date: '2027-01-02', size: 14, valid: true },
        { date: '2027-01-01', size: 9, valid: false },
      ],
      status: null,
    });
    assert.deepEqual(routes.requests, [{ path: '/api/backups', method: 'GET', token: routes.token, body: undefined }]);
    assert.deepEqual(await backupClient(backupRoutes()).listBackups(), { backups: [], status: null });
  });

  test('reads a backup by its date, and says which ones it can not give', async () => {
    const routes = backupRoutes({ backups });
    const client = backupClient(routes);
    const cases = [
      ['2027-01-02', { data: { count: 2 }, status: null }],
      ['2027-01-03', { data: [3], status: null }],
      ['2027-01-01', { data: null, status: { kind: 'damaged' } }],
      ['2027-01-09', { data: null, status: { kind: 'notFound' } }],
    ];
    for (const [date, expected] of cases) assert.deepEqual(await client.readBackup(date), expected, date);
    assert.deepEqual(routes.requests.map((r) => r.path),
      ['/api/backups/2027-01-02', '/api/backups/2027-01-03', '/api/backups/2027-01-01', '/api/backups/2027-01-09']);
    assert.ok(routes.requests.every((r) => r.method === 'GET' && r.token === routes.token));
  });

  test('sends nothing for a name that is not a date', async () => {
    const routes = backupRoutes({ backups });
    const client = backupClient(routes);
    for (const name of ['..', '.', '', '../data', '2027-01-02/..', '2027%2F01%2F02', '2027-1-2', '2027-01-02.json',
      ' 2027-01-02', '2027-01-02\n', '\u0662\u0660\u0662\u0667-01-02', undefined, null, 20270102, ['2027-01-02']]) {
      assert.deepEqual(await client.readBackup(name), { data: null, status: { kind: 'notFound' } }, String(name));
    }
    assert.deepEqual(routes.requests, []);
  });

  test('an error reply, a restarted launcher or none at all is said, with nothing listed or read', async () => {
    const cases = [
      ['a restarted launcher', backupRoutes(), 'an old token', { kind: 'failed', code: 403, error: 'forbidden' }],
      ['a disk error', backupRoutes({ status: { code: 500, text: 'open /d/Sauvegardes: Permission denied\n' } }),
        undefined, { kind: 'failed', code: 500, error: 'open /d/Sauvegardes: Permission denied' }],
      ['no reply', backupRoutes({ down: true }), undefined, { kind: 'unreachable' }],
    ];
    for (const [what, routes, token, status] of cases) {
      const client = backupClient(routes, token);
      assert.deepEqual(await client.listBackups(), { backups: [], status }, what);
      assert.deepEqual(await client.readBackup('2027-01-02'), { data: null, status }, what);
    }
  });

  test('without a launcher there are no backups and nothing is asked', async () => {
    const routes = backupRoutes({ backups });
    const client = backupClient(routes, null);
    assert.deepEqual(await client.listBackups(), { backups: [], status: null });
    assert.deepEqual(await client.readBackup('2027-01-02'), { data: null, status: { kind: 'notFound' } });
    assert.deepEqual(routes.requests, []);
  });

  test('restoring a backup is saving its document as usual', async () => {
    const routes = backupRoutes({ backups });
    const client = backupClient(routes);
    const { data } = await client.readBackup('2027-01-02');
    client.save(data);
    assert.equal(await client.flush(), true);
    const saves = routes.requests.filter((r) => r.path === '/api/data');
    assert.deepEqual(saves.map((r) => [r.method, JSON.parse(r.body)]), [['POST', { count: 2 }]]);
  });
});
