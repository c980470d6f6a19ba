// The first lesson in the page: offered at the first start, walked through
// every step (a wrong symbol explained, the right ones accepted), not
// offered again, and always there from Rules, whose rules are illustrated.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pageAsFile } from '../harness.mjs';
import { LESSON_STEPS } from '../../../game/src/core/lesson_steps.js';

const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));
const CLICKS = { S: 1, M: 2 }; // empty → sun → moon

async function setCell(page, i, ch) {
  const now = Number(await page.getAttribute(`#lesson-board [data-i="${i}"]`, 'data-v'));
  for (let k = 0; k < (CLICKS[ch] - now + 3) % 3; k++) await page.click(`#lesson-board [data-i="${i}"]`);
}

describe('first lesson', { timeout: 120000 }, () => {
  let file, B, page;
  before(() => { file = pageAsFile(); });
  after(() => file.remove());
  const fresh = async () => {
    B = await launchBrowser({ locale: 'en-US' });
    page = await B.context.newPage();
    await page.goto(file.url);
    await page.waitForSelector('#board .cell');
  };
  const close = async () => { await B?.close(); B = null; };

  test('offered at the first start, walked to the end, then not offered again', async () => {
    await fresh();
    try {
      assert.ok(await page.isVisible('#lesson-offer'));
      assert.match(await page.textContent('#message'), /lesson/);
      await page.click('#btn-lesson');
      await page.waitForSelector('#dlg-lesson[open]');
      assert.equal((await doc(page)).settings.lessonSeen, true);
      for (const [k, step] of LESSON_STEPS.entries()) {
        assert.equal(await page.textContent('#lesson-progress'), `Step ${k + 1} of ${LESSON_STEPS.length}`);
        const rows = step.rows.join('');
        const free = [...rows].map((ch, i) => (ch === '.' ? i : -1)).filter((i) => i >= 0);
        assert.equal(await page.locator('#lesson-board .target').count(), free.length, step.key);
        if (free.length) {
          assert.ok(await page.isDisabled('#lesson-next'), `${step.key}: Next waits for the answer`);
          const answer = step.answer.join('');
          // The other symbol in the first free cell is explained as wrong.
          await setCell(page, free[0], answer[free[0]] === 'S' ? 'M' : 'S');
          assert.match(await page.getAttribute('#lesson-feedback', 'class'), /\bwrong\b/, step.key);
          assert.ok((await page.textContent('#lesson-feedback')).length > 10);
          assert.ok(await page.isDisabled('#lesson-next'));
          for (const i of free) await setCell(page, i, answer[i]);
          assert.match(await page.getAttribute('#lesson-feedback', 'class'), /\bright\b/, step.key);
          assert.match(await page.getAttribute(`#lesson-board [data-i="${free[0]}"]`, 'aria-label'), /^Column \d: (sun|moon)$/);
        }
        assert.ok(await page.isEnabled('#lesson-next'));
        await page.click('#lesson-next');
      }
      await page.waitForSelector('#dlg-lesson', { state: 'hidden' });
      assert.ok(await page.isHidden('#lesson-offer'));
      await page.reload();
      await page.waitForSelector('#board .cell');
      assert.ok(await page.isHidden('#lesson-offer'), 'offered once');
      assert.equal(await page.textContent('#message'), '');
    } finally { await close(); }
  });

  test('declined, or play begun, the offer goes and stays gone', async () => {
    for (const how of ['decline', 'move']) {
      await fresh();
      try {
        assert.ok(await page.isVisible('#lesson-offer'), how);
        if (how === 'decline') await page.click('#btn-lesson-no');
        else {
          const g = (await doc(page)).game;
          await page.click(`#board .cell[data-i="${[...g.givens].indexOf('0')}"]`);
        }
        assert.ok(await page.isHidden('#lesson-offer'), how);
        assert.equal((await doc(page)).settings.lessonSeen, true, how);
      } finally { await close(); }
    }
  });

  test('Rules shows each rule with examples and opens the lesson', async () => {
    await fresh();
    try {
      await page.click('#btn-lesson-no');
      await page.click('#btn-rules');
      const figs = page.locator('#dlg-rules .rule-fig[role=img]');
      assert.equal(await figs.count(), 3);
      for (let k = 0; k < 3; k++) {
        assert.match(await figs.nth(k).getAttribute('aria-label'), /^Example: /);
        assert.ok(await figs.nth(k).locator('.fig-line.bad').count() >= 1, 'a line that breaks the rule');
        assert.ok(await figs.nth(k).locator('.fig-line.good use').count() >= 4, 'and one that keeps it, drawn');
      }
      await page.click('#rules-lesson');
      await page.waitForSelector('#dlg-lesson[open]');
      assert.ok(await page.isHidden('#dlg-rules'));
      assert.equal(await page.textContent('#lesson-progress'), `Step 1 of ${LESSON_STEPS.length}`);
      assert.equal(await page.textContent('#lesson-heading'), 'Rule 1: never three in a row');
    } finally { await close(); }
  });
});
