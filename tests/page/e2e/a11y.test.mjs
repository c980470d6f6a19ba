// The page checked with axe-core in Chromium, in both languages, with no
// dialog and with each kind of dialog open: no violation may be "serious"
// or "critical". Also what a screen reader is told about the grid.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser, pageAsFile, chooseAppearance } from '../harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function violations(page) {
  await page.addScriptTag({ content: axeSource });
  return page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
}

async function seriousViolations(page) {
  return (await violations(page)).filter((v) => v.impact === 'serious' || v.impact === 'critical');
}

// Solves the game on screen by clicks (empty → sun → moon).
async function solve(page) {
  const g = await page.evaluate(() => window.vorbelune.doc.game);
  for (let i = 0; i < g.cells.length; i++) {
    for (let k = 0; k < (Number(g.solution[i]) - Number(g.cells[i]) + 3) % 3; k++) await page.click(`#board .cell[data-i="${i}"]`);
  }
  await page.waitForSelector('#dlg-win[open]');
}

describe('accessibility', { timeout: 240000 }, () => {
  let file, url;
  before(() => { file = pageAsFile(); url = file.url; });
  after(() => file.remove());

  const states = [
    ['no dialog', async () => {}],
    ['New game open', (page) => page.click('#btn-new')],
    ['Statistics open', (page) => page.click('#btn-stats')],
    ['Rules open', (page) => page.click('#btn-rules')],
    ['Settings open', (page) => page.click('#btn-settings')],
    ['Restore a backup open', async (page) => { await page.click('#btn-settings'); await page.click('#set-backups'); }],
    ['Lesson open', (page) => page.click('#btn-lesson')],
  ];
  // At phone width the header's buttons show only their icons.
  for (const [locale, viewport] of [['en-US', { width: 1280, height: 800 }], ['fr-FR', { width: 1280, height: 800 }],
    ['en-US', { width: 390, height: 844 }], ['fr-FR', { width: 390, height: 844 }]]) {
    for (const [name, open] of states) {
      test(`${locale} at ${viewport.width}x${viewport.height}, ${name}: no serious or critical violation`, async () => {
        const B = await launchBrowser({ locale, viewport });
        try {
          const page = await B.context.newPage();
          await page.goto(url);
          await page.waitForSelector('#board .cell');
          await open(page);
          assert.deepEqual(await seriousViolations(page), []);
        } finally {
          await B.close();
        }
      });
    }
  }

  // Each theme, with and without high contrast, with Settings closed and open
  // (colour contrast is among the serious rules).
  for (const locale of ['en-US', 'fr-FR']) {
    for (const theme of ['dark', 'light']) {
      for (const contrast of [false, true]) {
        for (const open of [false, true]) {
          test(`${locale}, ${theme} theme${contrast ? ', high contrast' : ''}${open ? ', Settings open' : ''}: no serious or critical violation`, async () => {
            const B = await launchBrowser({ locale });
            try {
              const page = await B.context.newPage();
              await page.goto(url);
              await page.waitForSelector('#board .cell');
              await chooseAppearance(page, { theme, contrast });
              assert.equal(await page.getAttribute('html', 'data-theme'), theme);
              if (open) await page.click('#btn-settings');
              assert.deepEqual(await seriousViolations(page), []);
            } finally {
              await B.close();
            }
          });
        }
      }
    }
  }

  // What this page's later changes touched, held to no violation at all,
  // minor ones included (the Statistics tables' blank corner cells were one).
  const touched = [
    ['Statistics open', async (page) => page.click('#btn-stats')],
    ['the win dialog open', solve],
    ['a browser copy that could not be read', async (page, context) => {
      await context.addInitScript(() => { if (!sessionStorage.getItem('laid')) { sessionStorage.setItem('laid', '1'); localStorage.setItem('vorbelune.backup', '{'); } });
      await page.reload();
      await page.waitForSelector('#unreadable-banner', { state: 'visible' });
    }],
    ['another tab moved on', async (page, context) => {
      const other = await context.newPage();
      await other.goto(page.url());
      await other.waitForSelector('#board .cell');
      const g = await other.evaluate(() => window.vorbelune.doc.game);
      await other.click(`#board .cell[data-i="${[...g.givens].indexOf('0')}"]`);
      await page.waitForSelector('#other-banner', { state: 'visible' });
    }],
    ['a 14x14 zoomed', async (page) => {
      await page.click('#btn-new');
      await page.fill('#new-code', '14e-axe1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.querySelectorAll('#board .cell').length === 196);
      if (await page.isVisible('#btn-zoom')) await page.click('#btn-zoom');
    }],
    ['wrong cells and three in a row marked', async (page) => {
      const g = await page.evaluate(() => window.vorbelune.doc.game);
      for (let i = 0; i < g.cells.length; i++) if (g.givens[i] === '0') await page.click(`#board .cell[data-i="${i}"]`);
      await page.click('#btn-check');
      await page.waitForSelector('#board .cell.wrong');
      await page.waitForSelector('#board .cell.clash');
    }],
  ];
  for (const [locale, viewport] of [['en-US', { width: 1280, height: 800 }], ['fr-FR', { width: 360, height: 640 }]]) {
    for (const [name, reach] of touched) {
      test(`${locale} at ${viewport.width}x${viewport.height}, ${name}: no violation at all`, async () => {
        const B = await launchBrowser({ locale, viewport });
        try {
          const page = await B.context.newPage();
          await page.goto(url);
          await page.waitForSelector('#board .cell');
          await reach(page, B.context);
          assert.deepEqual(await violations(page), []);
        } finally {
          await B.close();
        }
      });
    }
  }

  test('keys for a screen reader: a line\'s counts, a given cell that cannot change, placing the hint', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await page.goto(url);
      await page.waitForSelector('#board .cell');
      const g = await page.evaluate(() => window.vorbelune.doc.game);
      const n = g.size;
      const given = [...g.givens].findIndex((c) => c !== '0');
      await page.focus('#board');
      for (let k = 0; k < given % n; k++) await page.keyboard.press('ArrowRight');
      for (let k = 0; k < Math.floor(given / n); k++) await page.keyboard.press('ArrowDown');
      const r = Math.floor(given / n), c = given % n;
      const count = (cells, v) => cells.filter((x) => x === v).length;
      const row = [...g.cells.slice(r * n, r * n + n)], col = [...g.cells].filter((x, i) => i % n === c);
      const noun = (k, word) => `${k} ${word}${k === 1 ? '' : 's'}`;
      await page.keyboard.press('c');
      assert.equal(await page.textContent('#announce'), `Row ${r + 1}: ${noun(count(row, '1'), 'sun')}, ${noun(count(row, '2'), 'moon')}. `
        + `Column ${c + 1}: ${noun(count(col, '1'), 'sun')}, ${noun(count(col, '2'), 'moon')}.`);
      await page.keyboard.press(g.givens[given] === '1' ? 'm' : 's');
      assert.match(await page.textContent('#announce'), /\(given\) This cell is given: it cannot change\.$/);
      assert.equal((await page.evaluate(() => window.vorbelune.doc.game.cells))[given], g.givens[given]);
      // The hint told up to its last stage, then placed with A.
      await page.keyboard.press('h');
      for (let k = 0; k < 100 && await page.isHidden('#btn-apply'); k++) await page.keyboard.press('h');
      assert.equal(await page.getAttribute('#btn-apply', 'aria-keyshortcuts'), 'A');
      const before = (await page.evaluate(() => window.vorbelune.doc.game.history.length));
      await page.keyboard.press('a');
      assert.equal(await page.evaluate(() => window.vorbelune.doc.game.history.length), before + 1);
      assert.equal(await page.isHidden('#btn-apply'), true);
    } finally {
      await B.close();
    }
  });

  test('the grid follows the cursor and names each cell with its marks', async () => {
    const B = await launchBrowser({ locale: 'en-US' });
    try {
      const page = await B.context.newPage();
      await page.goto(url);
      await page.waitForSelector('#board .cell');
      await page.focus('#board');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowDown');
      const active = await page.getAttribute('#board', 'aria-activedescendant');
      assert.equal(active, `cell-${(await page.evaluate(() => window.vorbelune.doc.game.size)) + 1}`);
      assert.match(await page.getAttribute(`#${active}`, 'aria-label'), /^Row 2, column 2: (sun|moon|empty)/);
      assert.equal(await page.getAttribute('#board [role=row]', 'aria-label'), 'Row 1');
      assert.equal(await page.locator('#board .count[aria-hidden=true]').count(), await page.locator('#board .count').count());
      await page.keyboard.press('h');
      assert.match(await page.textContent('#message'), /^Look at (row|column) \d+\.$/);
      await page.keyboard.press('h');
      const hinted = await page.getAttribute('#board .cell.hint', 'id');
      assert.match(await page.getAttribute(`#${hinted}`, 'aria-label'), /hinted cell/);
      assert.match(await page.textContent('#message'), /^Row \d+, column \d+\./);
    } finally {
      await B.close();
    }
  });
});
