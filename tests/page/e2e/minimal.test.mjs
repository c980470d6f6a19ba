// The one-screen example page (examples/minimal.html) served by the real
// launcher to Debian's Chromium: the whole contract through the launcher
// client, with the launcher's own error reply, the launcher gone, and the
// browser's copy offered back at the next start.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { startLauncher, launchBrowser, launcherPath, waitFor, ROOT } from '../harness.mjs';
import { buildExample, OUT } from '../../../examples/build.mjs';

const count = async (page) => Number(await page.textContent('#count'));
const status = (page) => page.textContent('#status');

async function open(page, L) {
  await page.goto(L.url);
  await page.waitForFunction(() => document.getElementById('quit').hidden === false);
}

async function plus(page, times) {
  for (let i = 0; i < times; i++) await page.click('#plus');
}

test('examples/minimal.html equals what examples/build.mjs makes (run node examples/build.mjs)', () => {
  assert.ok(readFileSync(OUT, 'utf8') === buildExample(), 'examples/minimal.html is stale');
});

describe('the example page with the launcher', { timeout: 120000 }, () => {
  let B, page;
  const launchers = [];
  const errors = [];
  const start = async (options) => {
    const L = await startLauncher(launcherPath(), { page: OUT, ...options });
    launchers.push(L);
    return L;
  };

  before(async () => {
    B = await launchBrowser({ locale: 'en-US' });
    page = await B.context.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
  });
  after(async () => {
    await B?.close();
    for (const L of launchers) await L.stop();
  });

  test('counts, saves into Data, reloads the count, and the launcher\'s error reply is shown and retried', async () => {
    const L = await start();
    await open(page, L);
    assert.equal(await count(page), 0);
    await plus(page, 3);
    await waitFor(() => L.readSave()?.count === 3, { what: 'the saved count' });
    await waitFor(async () => (await status(page)) === 'Saved', { what: 'the saved status' });
    await page.reload();
    await page.waitForFunction(() => document.getElementById('count').textContent === '3');

    // A folder where the save goes: the launcher refuses the save and says why.
    rmSync(L.dataFile);
    mkdirSync(L.dataFile);
    await plus(page, 1);
    await waitFor(async () => /^Not saved: .+\(trying again in \d+ s\)$/.test(await status(page)), { what: 'the error' });
    assert.equal(await page.getAttribute('#status', 'class'), 'bad');
    rmSync(L.dataFile, { recursive: true });
    await waitFor(() => L.readSave()?.count === 4, { timeoutMs: 8000, what: 'the retried save' });
    assert.deepEqual(errors, []);
    // A launcher still running would take the next one's start as a hand-over.
    await L.stop();
  });

  test('with the launcher gone the count is kept, and the next launcher offers it back', async () => {
    const first = await start({ files: { 'Data/vorbelune.json': '{"count":10}' } });
    await open(page, first);
    assert.equal(await count(page), 10);
    await first.stop();
    await plus(page, 2);
    await waitFor(async () => /does not answer/.test(await status(page)), { what: 'the unreachable status' });

    // The next start, on the same address, holds only the older count.
    const second = await start({ files: { 'Data/vorbelune.json': '{"count":10}' } });
    assert.equal(new URL(second.url).origin, new URL(first.url).origin, 'the browser copy is kept per address');
    await open(page, second);
    assert.equal(await count(page), 10);
    await page.waitForSelector('#offer:not([hidden])');
    assert.equal(await page.textContent('#offer-count'), '12');
    await page.click('#restore');
    assert.equal(await count(page), 12);
    await waitFor(() => second.readSave()?.count === 12, { what: 'the restored count saved' });
    await second.stop();
  });

  test('Quit saves the last count and ends the launcher with status 0', async () => {
    const L = await start();
    await open(page, L);
    await plus(page, 1);
    await page.click('#quit');
    await page.waitForSelector('#closed:not([hidden])');
    assert.deepEqual(await L.exited, { code: 0, signal: null });
    assert.deepEqual(L.readSave(), { count: 1 });
  });
});
