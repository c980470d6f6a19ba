// Getting a backup back, in Chromium against the real launcher: a save file
// that can't be read offers the newest whole backup before anything new is
// started; Settings lists the backups with what each holds and restores one
// (and the game it replaced, kept in the browser, back again); a browser copy
// that can't be read offers the earlier copy the page kept; a launcher
// restarted under the page (a new token) is told as such.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { startLauncher, launchBrowser, launcherPath, pageAsFile, waitFor, ROOT } from '../harness.mjs';
import { generate } from '../../../game/src/core/generator.js';
import { newGame } from '../../../game/src/core/game.js';
import { freshDoc } from '../../../game/src/core/save.js';
import { localDateKey } from '../../../game/src/core/rng.js';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
mkdirSync(SHOTS, { recursive: true });
const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function axeViolations(page) {
  await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
}

// A saved game of ours with `won` easy puzzles solved and a daily streak.
function savedDoc({ won, streak, seed }) {
  const doc = freshDoc();
  doc.game = newGame(generate(6, 'easy', seed));
  doc.stats.easy.played = won;
  doc.stats.easy.won = won;
  doc.stats.daily.streak = streak;
  doc.rev = 9;
  doc.savedAt = Date.UTC(2026, 11, 20, 12);
  return doc;
}

const daysAgo = (n) => localDateKey(new Date(Date.now() - n * 86400000));
const backupFile = (date) => `Data/Sauvegardes/vorbelune-${date}.json`;
const shownDoc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));

async function openPage(page, url) {
  await page.goto(url);
  await page.waitForSelector('#board .cell');
}

// The newest whole backup is 3 days old; a torn one is newer, an older whole one older.
const newest = savedDoc({ won: 7, streak: 2, seed: 'newest' });
const older = savedDoc({ won: 3, streak: 1, seed: 'older' });
const damagedSave = {
  'Data/vorbelune.json': '{"format":2,"app":"vorb',
  [backupFile(daysAgo(2))]: '',
  [backupFile(daysAgo(3))]: JSON.stringify(newest),
  [backupFile(daysAgo(6))]: JSON.stringify(older),
};

describe('a save file that cannot be read, with backups on disk', { timeout: 120000 }, () => {
  const cases = [
    { name: 'restoring the newest whole backup starts from it and saves it', button: '#restore-yes',
      check: (saved) => {
        assert.equal(saved.stats.easy.won, 7);
        assert.equal(saved.game.givens, newest.game.givens);
      } },
    { name: 'starting afresh starts a new game, statistics at zero', button: '#restore-no',
      check: (saved) => {
        assert.equal(saved.stats.easy.won, 0);
        assert.notEqual(saved.game.givens, newest.game.givens);
      } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const L = await startLauncher(launcherPath(), { files: damagedSave });
      const B = await launchBrowser({ locale: 'en-US' });
      try {
        const page = await B.context.newPage();
        await page.goto(L.url);
        await page.waitForSelector('#dlg-restore[open]');
        const text = await page.textContent('#restore-about');
        assert.match(text, /^The launcher holds no readable save of the game\. Its newest backup, of \d+ \w+ \d{4}, holds: 7 puzzles solved, daily streak: 2\.$/);
        assert.equal(await page.textContent('#restore-title'), 'Restore a backup?');
        // Nothing new is started, nor saved over the damaged file, while the player decides.
        assert.equal(await page.evaluate(() => window.vorbelune.doc.game), null);
        assert.equal(readFileSync(L.dataFile, 'utf8'), damagedSave['Data/vorbelune.json']);
        if (c.button === '#restore-yes') {
          await page.screenshot({ path: join(SHOTS, 'restore-offered-at-start.png') });
          assert.deepEqual(await axeViolations(page), []);
        }
        await page.click(c.button);
        await page.waitForSelector('#board .cell');
        const saved = await waitFor(() => { const d = L.readSave(); return d && d.game && d; }, { what: 'the start saved' });
        c.check(saved);
        assert.equal((await shownDoc(page)).game.givens, saved.game.givens, 'the page shows what was saved');
        // The damaged bytes are kept aside by the launcher, not destroyed.
        assert.ok(readdirSync(join(L.dir, 'Data', 'Sauvegardes')).some((n) => n.includes('damaged')));
      } finally {
        await B.close();
        await L.stop();
      }
    });
  }
});

describe('Restore a backup, from Settings', { timeout: 180000 }, () => {
  const current = savedDoc({ won: 12, streak: 5, seed: 'current' });
  const languages = [
    { locale: 'en-US', open: 'Restore a backup', backup: /^Backup of \d+ \w+ \d{4}$/, holds: '7 puzzles solved, daily streak: 2',
      kept: /^Copy kept in this browser, of /, keptHolds: '12 puzzles solved, daily streak: 5', restore: 'Restore',
      confirm: /: 7 puzzles solved, daily streak: 2\. The game on screen is saved first, and kept in this browser/ },
    { locale: 'fr-FR', open: 'Restaurer une sauvegarde', backup: /^Sauvegarde du \d+ \S+ \d{4}$/, holds: '7 grilles résolues, série de grilles du jour : 2',
      kept: /^Copie gardée dans ce navigateur, du /, keptHolds: '12 grilles résolues, série de grilles du jour : 5', restore: 'Restaurer',
      confirm: / : 7 grilles résolues, série de grilles du jour : 2\. La partie à l’écran est d’abord enregistrée, et gardée dans ce navigateur/ },
  ];
  for (const lang of languages) {
    test(`${lang.locale}: the list, what each holds, a restore confirmed and undone`, async () => {
      const L = await startLauncher(launcherPath(), { files: {
        'Data/vorbelune.json': JSON.stringify(current),
        [backupFile(daysAgo(3))]: JSON.stringify(newest),
        [backupFile(daysAgo(4))]: 'torn {',
      } });
      const B = await launchBrowser({ locale: lang.locale });
      try {
        const page = await B.context.newPage();
        await openPage(page, L.url);
        assert.equal(await page.isVisible('#dlg-restore'), false, 'a readable save offers nothing');
        await page.click('#btn-settings');
        assert.equal((await page.textContent('#set-backups')).trim(), lang.open);
        await page.click('#set-backups');
        await page.waitForSelector('#backups-list li button');
        const items = await page.$$eval('#backups-list li', (lis) => lis.map((li) => [...li.children].map((c) => c.textContent)));
        assert.equal(items.length, 2);
        assert.match(items[0][0], lang.backup);
        assert.deepEqual(items[0].slice(1), [lang.holds, lang.restore]);
        assert.equal(items[1].length, 2, 'a torn backup has no Restore button');
        await page.screenshot({ path: join(SHOTS, `restore-list-${lang.locale}.png`) });
        assert.deepEqual(await axeViolations(page), []);

        await page.click('#backups-list li:first-child button');
        await page.waitForSelector('#dlg-restore[open]');
        assert.match(await page.textContent('#restore-about'), lang.confirm);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'restore-no', 'the safe answer has the focus');
        await page.screenshot({ path: join(SHOTS, `restore-confirm-${lang.locale}.png`) });
        assert.deepEqual(await axeViolations(page), []);
        await page.click('#restore-yes');
        await page.waitForSelector('#dlg-settings', { state: 'hidden' });
        await waitFor(() => L.readSave()?.stats.easy.won === 7, { what: 'the backup saved' });
        assert.equal((await shownDoc(page)).game.givens, newest.game.givens);

        // The game it replaced is in the list now, and comes back the same way.
        await page.click('#btn-settings');
        await page.click('#set-backups');
        await page.waitForSelector('#backups-list li:first-child button');
        const first = await page.$$eval('#backups-list li:first-child > *', (els) => els.map((e) => e.textContent));
        assert.match(first[0], lang.kept);
        assert.equal(first[1], lang.keptHolds);
        await page.click('#backups-list li:first-child button');
        await page.click('#restore-yes');
        await waitFor(() => L.readSave()?.stats.easy.won === 12, { what: 'the replaced game saved back' });
        assert.equal((await shownDoc(page)).game.givens, current.game.givens);
      } finally {
        await B.close();
        await L.stop();
      }
    });
  }
});

describe('without the launcher', { timeout: 60000 }, () => {
  test('a browser copy that cannot be read offers the earlier copy the page kept', async () => {
    const file = pageAsFile();
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      // The tab showing the game is closed first, so that its last save has
      // landed, and what the test plants in the copy is put there as the next
      // tab starts, before the page's script reads it. (Planting and then
      // reloading raced the leaving page's last save.)
      let page = await B.context.newPage();
      await openPage(page, file.url);
      const reopenWithCopy = async (text) => {
        await page.close();
        page = await B.context.newPage();
        await page.addInitScript((planted) => {
          if (sessionStorage.getItem('planted') !== null) return;
          localStorage.setItem('vorbelune.backup', planted);
          sessionStorage.setItem('planted', 'yes');
        }, text);
        await page.goto(file.url);
      };
      await reopenWithCopy(JSON.stringify({ synced: true, doc: newest }));
      await page.waitForSelector('#board .cell');
      assert.equal((await shownDoc(page)).stats.easy.won, 7);
      await reopenWithCopy('{"synced":tr');
      await page.waitForSelector('#dlg-restore[open]');
      assert.match(await page.textContent('#restore-about'),
        /^The game kept in this browser could not be read\. An earlier copy, of .+, holds: 7 puzzles solved, daily streak: 2\.$/);
      await page.click('#restore-yes');
      await page.waitForSelector('#board .cell');
      assert.equal((await shownDoc(page)).game.givens, newest.game.givens);
      assert.equal(await page.isVisible('#unreadable-banner'), false);
      const stored = await page.evaluate(() => ({
        copy: JSON.parse(localStorage.getItem('vorbelune.backup')).doc.stats.easy.won,
        aside: Object.keys(localStorage).filter((k) => k.startsWith('vorbelune.backup.unreadable.')).map((k) => localStorage.getItem(k)),
      }));
      assert.deepEqual(stored, { copy: 7, aside: ['{"synced":tr'] });
    } finally {
      await B.close();
      file.remove();
    }
  });
});

describe('the launcher restarted under the page', { timeout: 60000 }, () => {
  test('a save refused for the old token says to reload, in both languages, and the reload offers the game back', async () => {
    const first = await startLauncher(launcherPath());
    let second = null;
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await openPage(page, first.url);
      await waitFor(() => first.readSave()?.game, { what: 'the first save' });
      await first.stop();
      second = await startLauncher(launcherPath());
      assert.equal(new URL(second.url).origin, new URL(first.url).origin, 'the new launcher answers on the same address');
      await page.click('#btn-lang');
      await waitFor(async () => (await page.textContent('#save-status')) === 'Le lanceur a été redémarré : rechargez la page.',
        { what: 'the French message' });
      await page.click('#btn-lang');
      await waitFor(async () => (await page.textContent('#save-status')) === 'The launcher was restarted: reload the page.',
        { what: 'the English message' });
      assert.equal(await page.isVisible('#btn-retry'), false, 'no retry offered: it cannot succeed');
      await page.screenshot({ path: join(SHOTS, 'restore-launcher-restarted.png') });
      await page.reload();
      await page.waitForSelector('#restore-banner:not([hidden])');
    } finally {
      await B.close();
      await second?.stop();
      await first.stop();
    }
  });
});
