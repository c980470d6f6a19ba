// The browser's copy of the game, in the page without a launcher: two tabs
// of the game never overwrite each other unseen, and a copy that can't be
// read is said so and kept, not replaced in silence by a fresh game.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, waitFor, pageAsFile } from '../harness.mjs';

const KEY = 'vorbelune.backup';
const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));
const stored = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), KEY);
const firstFree = (g) => [...g.givens].findIndex((c, i) => c === '0' && g.cells[i] === '0');

async function open(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForSelector('#board .cell');
  return page;
}

// Lays down what the browser holds before the page's first script runs
// (a page that is open saves its own game when it goes away).
async function storedBefore(context, items) {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem('laid')) return;
    sessionStorage.setItem('laid', '1');
    localStorage.clear();
    for (const [k, v] of entries) localStorage.setItem(k, v);
  }, Object.entries(items));
}

describe('the browser copy', { timeout: 120000 }, () => {
  let file;
  before(() => { file = pageAsFile(); });
  after(() => file.remove());

  test('two tabs: each is told when the other moved on, and chooses', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const one = await open(B.context, file.url);
      const two = await open(B.context, file.url);
      assert.deepEqual((await doc(two)).game.givens, (await doc(one)).game.givens, 'both tabs show the saved game');
      const g = (await doc(one)).game;
      const f = firstFree(g);
      await one.click(`#board .cell[data-i="${f}"]`);
      await two.waitForSelector('#other-banner', { state: 'visible' });
      assert.match(await two.textContent('#other-banner'), /moved on in another window/);
      // A move in the second tab now is not saved over the first's.
      const f2 = firstFree((await doc(two)).game);
      await two.click(`#board .cell[data-i="${f2}"]`);
      await two.waitForTimeout(500);
      assert.equal((await stored(one)).doc.game.cells[f], '1', 'the first tab\'s move is kept');
      await two.click('#btn-take-other');
      assert.equal(await two.isHidden('#other-banner'), true);
      assert.equal((await doc(two)).game.cells, (await stored(two)).doc.game.cells, 'the second tab shows the saved game');
      assert.equal(await two.getAttribute(`#board .cell[data-i="${f}"]`, 'data-v'), '1');
      // Now the second tab moves on: the first is told and keeps its own.
      await two.click(`#board .cell[data-i="${f}"]`);
      await one.waitForSelector('#other-banner', { state: 'visible' });
      await one.click('#btn-keep-mine');
      await waitFor(async () => (await stored(one)).doc.game.cells[f] === '1', { what: 'the first tab saved over' });
      await two.waitForSelector('#other-banner', { state: 'visible' });
    } finally {
      await B.close();
    }
  });

  // A copy that is not JSON (the client sets it aside) and a copy in a
  // format this page can't read (the game sets it aside): both said so.
  const broken = [
    ['not JSON', '{"synced":true,"doc":{"form'],
    ['a format from a later version', JSON.stringify({ synced: true, doc: { app: 'vorbelune', format: 99, stats: { easy: { won: 40 } } } })],
  ];
  for (const [what, text] of broken) {
    test(`a browser save that is ${what} is said so and kept`, async () => {
      const B = await launchBrowser({ locale: 'fr-FR' });
      try {
        await storedBefore(B.context, { [KEY]: text });
        const page = await open(B.context, file.url);
        await page.waitForSelector('#unreadable-banner', { state: 'visible' });
        assert.match(await page.textContent('#unreadable-banner'), /n’a pas pu être lue.*mise de côté/);
        const aside = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('vorbelune.backup.unreadable.'))
          .map((k) => localStorage.getItem(k)));
        assert.deepEqual(aside, [text], 'the unreadable copy is kept as it was');
        assert.equal((await doc(page)).stats.easy.won, 0);
        await page.click('#btn-unreadable-ok');
        assert.equal(await page.isHidden('#unreadable-banner'), true);
      } finally {
        await B.close();
      }
    });
  }

  test('a save kept by an earlier page under its old key is found again', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const old = await (await open(B.context, file.url)).evaluate(() => window.vorbelune.doc);
      old.stats.hard.won = 12;
      await storedBefore(B.context, { 'vorbelune.save': JSON.stringify(old) });
      const page = await open(B.context, file.url);
      assert.equal((await doc(page)).stats.hard.won, 12);
      assert.equal(await page.evaluate(() => localStorage.getItem('vorbelune.save')), null);
      assert.equal(await page.isHidden('#unreadable-banner'), true);
    } finally {
      await B.close();
    }
  });
});
