// The page checked with axe-core in Chromium, in both languages, with no
// dialog and with each kind of dialog open: no violation may be "serious"
// or "critical". Also what a screen reader is told about the grid.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { launchBrowser, pageAsFile, chooseAppearance } from '../harness.mjs';

const axeSource = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function seriousViolations(page) {
  await page.addScriptTag({ content: axeSource });
  const found = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.slice(0, 3).map((n) => n.target.join(' ')) }));
  });
  return found.filter((v) => v.impact === 'serious' || v.impact === 'critical');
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
