// End to end: the real launcher binary (or, while developing, the stand-in
// tests/page/fake_launcher.mjs via VORBELUNE_LAUNCHER) serving the page to
// Debian's Chromium. The launcher is copied with the page into a temp folder;
// its $BROWSER is a script that records the URL, which we then open here.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, copyFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startLauncher, launchBrowser, launcherPath, waitFor, ROOT, PAGE } from '../harness.mjs';
import { generate } from '../../../game/src/core/generator.js';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
mkdirSync(SHOTS, { recursive: true });

const gameState = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc.game)));
const cellValue = (page, i) => page.getAttribute(`#board .cell[data-i="${i}"]`, 'data-v');
const freeCells = (g) => [...g.givens].map((c, i) => (c === '0' && g.cells[i] === '0' ? i : -1)).filter((i) => i >= 0);

// Clicking cycles empty → sun → moon, so v clicks on an empty cell give value v.
async function clickTo(page, i, v) {
  for (let k = 0; k < v; k++) await page.click(`#board .cell[data-i="${i}"]`);
}

// Moves the keyboard cursor to cell i from anywhere.
async function keyTo(page, n, i) {
  await page.focus('#board');
  await page.keyboard.press('PageUp');
  await page.keyboard.press('Home');
  for (let c = 0; c < i % n; c++) await page.keyboard.press('ArrowRight');
  for (let r = 0; r < Math.floor(i / n); r++) await page.keyboard.press('ArrowDown');
}

async function openBoard(page, url) {
  await page.goto(url);
  await page.waitForSelector('#board .cell');
  await page.waitForFunction(() => window.__vorbelunePaintedAt !== undefined);
}

describe('with the launcher', { timeout: 180000 }, () => {
  let L, B, page, origin;
  const requests = [];
  const errors = [];
  let moves;

  before(async () => {
    L = await startLauncher(launcherPath());
    origin = new URL(L.url).origin;
    B = await launchBrowser({ locale: 'en-US' });
    page = await B.context.newPage();
    page.on('request', (r) => requests.push(r.url()));
    page.on('pageerror', (e) => errors.push(e.message));
  });
  after(async () => {
    await B?.close();
    await L?.stop();
  });

  test('the page loads with its token and paints the board', async (t) => {
    await openBoard(page, L.url);
    const info = await page.evaluate(() => ({
      token: window.ZARN_TOKEN,
      launcher: window.vorbelune.launcher,
      lang: document.documentElement.lang,
      title: document.title,
      paint: window.__vorbelunePaintedAt - performance.getEntriesByType('navigation')[0].responseEnd,
    }));
    assert.match(info.token, /^[0-9a-f]{32}$/);
    assert.equal(info.launcher, true);
    assert.equal(info.lang, 'en');
    assert.equal(info.title, 'Vorbelune - logic game');
    assert.equal(await page.isVisible('#btn-quit'), true);
    t.diagnostic(`board painted ${info.paint.toFixed(0)} ms after the page was served`);
    // A fresh start is saved at once.
    await waitFor(() => L.readSave()?.game, { what: 'the first save' });
  });

  test('moves by mouse and keyboard land in Data/vorbelune.json', async () => {
    const g = await gameState(page);
    const free = freeCells(g);
    moves = [[free[0], '1'], [free[1], '2'], [free[2], '2']];
    await clickTo(page, free[0], 1);
    await clickTo(page, free[1], 2);
    await keyTo(page, g.size, free[2]);
    await page.keyboard.press('m');
    for (const [i, v] of moves) assert.equal(await cellValue(page, i), v);
    const saved = await waitFor(() => {
      const d = L.readSave();
      return d && moves.every(([i, v]) => d.game.cells[i] === v) && d;
    }, { what: 'the moves in the save file' });
    assert.equal(saved.game.history.length, 4);
    assert.equal(saved.format, 2);
  });

  test('a reload restores the grid and its undo history', async () => {
    await page.reload();
    await page.waitForSelector('#board .cell');
    for (const [i, v] of moves) assert.equal(await cellValue(page, i), v);
    await page.focus('#board');
    await page.keyboard.press('Control+z');
    assert.equal(await cellValue(page, moves[2][0]), '0');
    await page.keyboard.press('Control+z');
    assert.equal(await cellValue(page, moves[1][0]), '1', 'second click of the moon undone');
    await page.keyboard.press('Control+y');
    await page.keyboard.press('Control+y');
    assert.equal(await cellValue(page, moves[2][0]), '2');
    await waitFor(() => L.readSave()?.game.cells[moves[2][0]] === '2', { what: 'redo saved' });
  });

  test('hint names a deduction and places it; check shows a mistake', async () => {
    // Clear our three moves first: they may be wrong, and a hint would
    // then only point at them.
    for (const [i] of moves) { await keyTo(page, (await gameState(page)).size, i); await page.keyboard.press('Delete'); }
    await page.keyboard.press('h');
    const hint = await page.textContent('#message');
    assert.match(hint, /row|column/);
    // First only where to look; H again gives the reason and the cell.
    assert.equal(await page.locator('#board .cell.hint').count(), 0);
    for (let k = 0; k < 200 && await page.isHidden('#btn-apply'); k++) await page.keyboard.press('h');
    const target = Number(await page.getAttribute('#board .cell.hint', 'data-i'));
    await page.click('#btn-apply');
    const g = await gameState(page);
    assert.equal(g.cells[target], g.solution[target]);
    const f = freeCells(g)[0];
    await clickTo(page, f, 3 - Number(g.solution[f]));
    await page.keyboard.press('v');
    assert.match(await page.getAttribute(`#board .cell[data-i="${f}"]`, 'class'), /\bwrong\b/);
    assert.equal(await page.locator('#board .cell.wrong').count(), 1);
    assert.match(await page.textContent('#message'), /^1 cell does not match/);
    await page.keyboard.press('Control+z');
  });

  test('the language switch turns the page French and is remembered', async () => {
    await page.click('#btn-lang');
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
    assert.equal(await page.title(), 'Vorbelune - jeu de logique');
    assert.equal((await page.textContent('#btn-new [data-i18n="btn.new"]')).trim(), 'Nouvelle partie');
    await waitFor(() => L.readSave()?.settings.lang === 'fr', { what: 'language saved' });
    await page.reload();
    await page.waitForSelector('#board .cell');
    assert.equal((await page.textContent('#btn-hint')).trim(), 'Indice');
  });

  test('a failed save is shown with its text and retried', async () => {
    await page.route('**/api/data', (route) => (route.request().method() === 'POST'
      ? route.fulfill({ status: 500, contentType: 'text/plain', body: 'open /x/Data/vorbelune.json.tmp: Permission denied\n' })
      : route.continue()));
    const g = await gameState(page);
    const f = freeCells(g)[0];
    await clickTo(page, f, 1);
    await waitFor(async () => /Permission denied/.test(await page.textContent('#save-status')), { what: 'the error text' });
    assert.match(await page.getAttribute('#save-status', 'class'), /bad/);
    assert.equal(L.readSave().game.cells[f], '0');
    await page.unroute('**/api/data');
    await waitFor(() => L.readSave().game.cells[f] === '1', { timeoutMs: 8000, what: 'the retried save' });
    await waitFor(async () => (await page.textContent('#save-status')) === 'Enregistré', { what: 'saved status' });
  });

  test('while the launcher is unreachable progress is kept and offered back', async () => {
    await page.route('**/api/data', (route) => (route.request().method() === 'POST' ? route.abort('connectionrefused') : route.continue()));
    const g = await gameState(page);
    const f = freeCells(g)[0];
    await clickTo(page, f, 2);
    await waitFor(async () => /ne répond pas/.test(await page.textContent('#save-status')), { what: 'unreachable status' });
    assert.equal(await page.isVisible('#gone-banner'), true, 'no answer at all: the launcher has gone, and the page says so');
    const backup = await page.evaluate(() => JSON.parse(localStorage.getItem('vorbelune.backup')));
    assert.equal(backup.synced, false);
    assert.equal(backup.doc.game.cells[f], '2');
    // A launcher that is gone would not take the page's final flush either.
    // The route does not catch keepalive requests sent while the page
    // unloads, so cut this page's fetch off at the source.
    await page.evaluate(() => { window.fetch = () => Promise.reject(new TypeError('Failed to fetch')); });
    await page.reload();
    await page.waitForSelector('#board .cell');
    assert.equal(await cellValue(page, f), '0', 'the launcher copy is older');
    await page.waitForSelector('#restore-banner:not([hidden])');
    await page.unroute('**/api/data');
    await page.click('#btn-restore');
    assert.equal(await cellValue(page, f), '2');
    await waitFor(() => L.readSave().game.cells[f] === '2', { what: 'restored progress saved' });
    assert.equal(await page.isVisible('#gone-banner'), false);
  });

  test('a launcher that does not answer at the start is said gone at once, and back when it answers', async () => {
    // Every request of the next load fails without an answer, the first
    // ones before the page has even been parsed.
    await page.route('**/api/**', (route) => route.abort('connectionrefused'));
    await page.reload();
    await page.waitForSelector('#board .cell');
    await page.waitForSelector('#gone-banner', { state: 'visible' });
    await page.unroute('**/api/**');
    await page.click('#btn-retry');
    await page.waitForSelector('#gone-banner', { state: 'hidden' });
  });

  test('screenshots at two window sizes and a large grid', async (t) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.screenshot({ path: join(SHOTS, 'board-1280x800.png') });
    await page.setViewportSize({ width: 1920, height: 1080 });
    await page.screenshot({ path: join(SHOTS, 'board-1920x1080.png') });
    await page.click('#btn-new');
    await page.check('#size-choices input[value="14"]');
    await page.check('#diff-choices input[value="hard"]');
    const t0 = Date.now();
    await page.click('#new-start');
    // The game on the board has moves: the page asks before dropping them.
    await page.click('#confirm-yes');
    await page.waitForFunction(() => document.querySelectorAll('#board .cell').length === 196);
    t.diagnostic(`14x14 hard new game shown ${Date.now() - t0} ms after the click`);
    const g = await gameState(page);
    assert.equal(g.size, 14);
    assert.equal(g.difficulty, 'hard');
    await page.keyboard.press('h');
    await page.keyboard.press('h');
    await page.waitForSelector('#board .cell.hint');
    await page.screenshot({ path: join(SHOTS, 'board-14-hard-hint-1920x1080.png') });
    await page.setViewportSize({ width: 820, height: 1180 });
    await page.screenshot({ path: join(SHOTS, 'board-portrait-820x1180.png') });
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  test('every request stayed on the page origin and pinged the launcher', () => {
    const foreign = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('data:'));
    assert.deepEqual(foreign, []);
    assert.ok(requests.some((u) => u === `${origin}/api/ping`));
    assert.deepEqual(errors, []);
  });

  test('Quit saves, ends the launcher with status 0 and says the window may be closed', async () => {
    const g = await gameState(page);
    const f = freeCells(g)[0];
    await clickTo(page, f, 1);
    await page.click('#btn-quit');
    await page.click('#quit-confirm');
    await page.waitForSelector('#quit-screen:not([hidden])');
    assert.match(await page.textContent('#quit-screen'), /Vous pouvez fermer cette fenêtre/);
    const exit = await Promise.race([L.exited, new Promise((r) => setTimeout(() => r('still running'), 5000))]);
    assert.deepEqual(exit, { code: 0, signal: null });
    assert.equal(L.readSave().game.cells[f], '1', 'the last move was flushed before quitting');
  });
});

// What the launcher may find in Data/ at start: the page must cope with each.
// A burst of moves and the page left at once, before any frame shows
// them: each move is in the launcher's file and in the browser's copy.
describe('leaving right after a burst of moves', { timeout: 120000 }, () => {
  // Taps on the board within one task, the way fast fingers land between
  // two frames.
  function tapCells(cells) {
    const board = document.getElementById('board');
    const ctm = board.getScreenCTM();
    const n = window.vorbelune.doc.game.size;
    for (const i of cells) {
      const p = new DOMPoint((i % n) * 100 + 50, Math.floor(i / n) * 100 + 50).matrixTransform(ctm);
      const at = { clientX: p.x, clientY: p.y, pointerId: 1, pointerType: 'mouse', button: 0, bubbles: true, cancelable: true };
      board.dispatchEvent(new PointerEvent('pointerdown', { ...at, buttons: 1 }));
      board.dispatchEvent(new PointerEvent('pointerup', at));
    }
  }
  const leaves = [
    { how: 'reloaded in the same task', leave: (page, cells) => page.evaluate(`(${tapCells})(${JSON.stringify(cells)}); location.reload()`) },
    { how: 'sent to another page in the same task',
      leave: (page, cells) => page.evaluate(`(${tapCells})(${JSON.stringify(cells)}); location.href = 'about:blank'`) },
    { how: 'closed', leave: async (page, cells) => { await page.evaluate(tapCells, cells); await page.close(); } },
  ];
  for (const { how, leave } of leaves) {
    test(`the page ${how}`, async () => {
      const L = await startLauncher(launcherPath());
      const B = await launchBrowser();
      try {
        const page = await B.context.newPage();
        await openBoard(page, L.url);
        const cells = freeCells(await gameState(page)).slice(0, 8);
        const kept = (doc) => !!doc?.game && cells.every((i) => doc.game.cells[i] === '1');
        await leave(page, cells);
        await waitFor(() => kept(L.readSave()), { what: `the ${cells.length} moves in the launcher's file` });
        // The copy read from a page of the same origin that runs no game.
        const other = await B.context.newPage();
        await other.goto(new URL('/no-such-page', L.url).href);
        const copy = await other.evaluate(() => JSON.parse(localStorage.getItem('vorbelune.backup')));
        assert.ok(kept(copy.doc), `the browser's copy holds ${copy.doc.game.cells}, not the ${cells.length} moves`);
      } finally {
        await B.close();
        await L.stop();
      }
    });
  }
});

describe('starting from an existing save file', { timeout: 120000 }, () => {
  const puzzle = generate(6, 'hard', 'old-save');
  const firstFree = puzzle.givens.indexOf('0');
  const formatOne = {
    version: 1, language: 'en', saved: 1690000000000,
    puzzle: { n: 6, level: 3, seed: 'old', start: puzzle.givens, answer: puzzle.solution,
      grid: `${puzzle.givens.slice(0, firstFree)}2${puzzle.givens.slice(firstFree + 1)}`, moves: [[firstFree, 0, 2]], time: 30 },
    scores: { hard: { games: 5, wins: 4 } },
  };
  const cases = [
    { name: 'unreadable: starts fresh and saves over it', text: 'not json {', check: (d) => assert.equal(d.game.size, 8) },
    // The first puzzle counts as played only once a move is made.
    { name: 'empty object: starts fresh', text: '{}', check: (d) => assert.deepEqual([d.stats.easy.played, d.game.size], [0, 8]) },
    { name: 'format 1: migrated, same grid, rewritten as format 2', text: JSON.stringify(formatOne),
      check: (d) => {
        assert.equal(d.game.cells, formatOne.puzzle.grid);
        assert.equal(d.stats.hard.won, 4);
        assert.equal(d.game.history.length, 1);
      } },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const L = await startLauncher(launcherPath(), { files: { 'Data/vorbelune.json': c.text } });
      const B = await launchBrowser();
      try {
        const page = await B.context.newPage();
        await openBoard(page, L.url);
        // Nudge a save: a language round trip is a change of state.
        await page.click('#btn-lang');
        await page.click('#btn-lang');
        const d = await waitFor(() => { const x = L.readSave(); return x && x.format === 2 && x.game && x; }, { what: 'a format-2 save' });
        c.check(d);
        const g = await gameState(page);
        assert.equal(g.cells, d.game.cells, 'the page shows what was saved');
      } finally {
        await B.close();
        await L.stop();
      }
    });
  }

  // The launcher puts the save into the page: the board is drawn from it
  // before any request, whatever its strings hold.
  test('the save in the page draws the board with no request before it', async () => {
    const saved = { ...formatOne, note: '</script><script>window.__injected = 1</script><!-- \u2028 & >' };
    const L = await startLauncher(launcherPath(), { files: { 'Data/vorbelune.json': JSON.stringify(saved) } });
    const B = await launchBrowser();
    try {
      const page = await B.context.newPage();
      const requests = [];
      page.on('request', (r) => requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
      await openBoard(page, L.url);
      const seen = await page.evaluate(() => ({
        inlined: JSON.parse(document.getElementById('zarn-data').textContent),
        injected: window.__injected,
        asked: performance.getEntriesByType('resource').filter((e) => new URL(e.name).pathname === '/api/data')
          .map((e) => ({ at: e.startTime, before: e.startTime < window.__vorbelunePaintedAt })),
      }));
      assert.deepEqual(seen.inlined, saved);
      assert.equal(seen.injected, undefined);
      assert.deepEqual(seen.asked.filter((e) => e.before), [], 'the save was asked for before the board was drawn');
      assert.equal(requests.includes('GET /api/data'), false, `asked for the save anyway: ${requests}`);
      assert.equal((await gameState(page)).cells, formatOne.puzzle.grid);
    } finally {
      await B.close();
      await L.stop();
    }
  });
});

describe('without the launcher', { timeout: 120000 }, () => {
  let dir, url;
  before(() => {
    dir = mkdtempSync(join(tmpdir(), 'vorbelune-file-'));
    copyFileSync(PAGE, join(dir, 'Vorbelune.html'));
    url = pathToFileURL(join(dir, 'Vorbelune.html')).href;
  });
  after(() => rmSync(dir, { recursive: true, force: true }));

  test('plays, wins and keeps statistics in the browser', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      await openBoard(page, url);
      assert.equal(await page.evaluate(() => window.ZARN_TOKEN), undefined);
      assert.equal(await page.textContent('#save-status'), 'No launcher: the game is saved in this browser.');
      assert.equal(await page.isVisible('#btn-quit'), false);
      // Keyboard focus is visible on the board.
      for (let k = 0; k < 20 && (await page.evaluate(() => document.activeElement?.id)) !== 'board'; k++) await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('cursor')).display), 'block');
      const g = await gameState(page);
      const free = freeCells(g);
      for (const i of free) await clickTo(page, i, Number(g.solution[i]));
      await page.waitForSelector('#dlg-win[open]');
      assert.match(await page.textContent('#win-text'), /^Solved in \d+:\d\d/);
      await page.click('#dlg-win button[value="close"]');
      await page.reload();
      await page.waitForSelector('#board .cell');
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('vorbelune.backup')).doc);
      assert.equal(saved.stats[g.difficulty].won, 1);
      assert.equal(saved.game.solved, true);
      await page.click('#btn-stats');
      assert.match(await page.textContent('#stats-body'), /Solved/);
      assert.deepEqual(requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:')), []);
    } finally {
      await B.close();
    }
  });

  test('starts in French for a French browser and plays by touch', async () => {
    const B = await launchBrowser({ locale: 'fr-FR', hasTouch: true });
    try {
      const page = await B.context.newPage();
      await openBoard(page, url);
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr');
      assert.equal(await page.textContent('#save-status'), 'Sans lanceur : partie gardée dans ce navigateur.');
      const f = freeCells(await gameState(page))[0];
      await page.tap(`#board .cell[data-i="${f}"]`);
      assert.equal(await cellValue(page, f), '1');
      // Reduced motion: the hint marker stops moving. (Undo the tap first: it
      // may be a mistake, and the hint would then point at it instead.)
      await page.keyboard.press('Control+z');
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.click('#btn-hint');
      await page.click('#btn-why');
      assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#board .cell.hint .mark')).animationName), 'none');
      await page.emulateMedia({ reducedMotion: 'no-preference' });
      assert.notEqual(await page.evaluate(() => getComputedStyle(document.querySelector('#board .cell.hint .mark')).animationName), 'none');
    } finally {
      await B.close();
    }
  });
});
