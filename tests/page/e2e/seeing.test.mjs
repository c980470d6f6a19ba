// What the player sees and can change in Settings: the light and dark themes
// and high contrast, given cells told from placed ones, complete counters
// ticked at full strength, text that follows the browser's font size, and the
// switches for the counters and for mistakes shown as they are played.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, pageAsFile, chooseAppearance, ROOT } from '../harness.mjs';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.vorbelune.doc)));


// WCAG contrast ratios between computed colours, measured in the page.
function contrasts() {
  const rgb = (css) => css.match(/[\d.]+/g).slice(0, 3).map(Number);
  const lum = (css) => {
    const [r, g, b] = rgb(css).map((v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const style = (sel) => getComputedStyle(document.querySelector(sel));
  const given = document.querySelector('#board .cell.given');
  const placedBg = style('#board .cell:not(.given) .bg').fill;
  const givenBg = getComputedStyle(given.querySelector('.bg')).fill;
  const pin = getComputedStyle(given.querySelector('.pin'));
  const board = style('#board .board-frame').fill;
  const counters = [...document.querySelectorAll('#board .count')].map((el) => {
    const s = getComputedStyle(el);
    return { text: el.textContent, full: el.classList.contains('full'), opacity: Number(s.opacity), ratio: ratio(s.fill, board) };
  });
  return {
    pinShown: pin.display !== 'none',
    placedPinShown: getComputedStyle(document.querySelector('#board .cell:not(.given) .pin')).display !== 'none',
    pinOnGiven: ratio(pin.fill, givenBg),
    givenVsPlaced: ratio(givenBg, placedBg),
    text: ratio(style('body').color, style('.message').backgroundColor),
    counters,
  };
}

describe('seeing', { timeout: 240000 }, () => {
  let file, url, B, page;
  before(() => { file = pageAsFile(); url = file.url; });
  after(() => file.remove());
  const fresh = async (opts) => {
    B = await launchBrowser(opts);
    page = await B.context.newPage();
    await page.goto(url);
    await page.waitForSelector('#board .cell');
  };
  const close = async () => { await B?.close(); B = null; };

  test('theme and contrast are chosen in Settings, applied at once and kept', async () => {
    await fresh();
    try {
      await chooseAppearance(page, { theme: 'light', contrast: true });
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      assert.equal(await page.getAttribute('html', 'data-contrast'), 'more');
      const s = (await doc(page)).settings;
      assert.equal(s.theme, 'light');
      assert.equal(s.contrast, true);
      await page.reload();
      await page.waitForSelector('#board .cell');
      assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
      assert.equal(await page.getAttribute('html', 'data-contrast'), 'more');
    } finally { await close(); }
  });

  test('"Same as the system" follows the system\'s light or dark preference', async () => {
    await fresh();
    try {
      assert.equal((await doc(page)).settings.theme, 'auto');
      const themeBecomes = (want) => page.waitForFunction((w) => document.documentElement.dataset.theme === w, want, { timeout: 2000 });
      await page.emulateMedia({ colorScheme: 'dark' });
      await themeBecomes('dark');
      await page.emulateMedia({ colorScheme: 'light' });
      await themeBecomes('light');
      await chooseAppearance(page, { theme: 'dark', contrast: false });
      await page.emulateMedia({ colorScheme: 'light' });
      assert.equal(await page.getAttribute('html', 'data-theme'), 'dark', 'a chosen theme stays');
    } finally { await close(); }
  });

  for (const appearance of [{ theme: 'dark', contrast: false }, { theme: 'light', contrast: false },
    { theme: 'dark', contrast: true }, { theme: 'light', contrast: true }]) {
    const name = `${appearance.theme}${appearance.contrast ? ', high contrast' : ''}`;
    test(`${name}: given cells marked, complete counters ticked, all at 3:1 or more`, async () => {
      await fresh();
      try {
        await chooseAppearance(page, appearance);
        // Complete a line's suns so that one counter is full.
        const g = (await doc(page)).game;
        const n = g.size;
        const row = [...Array(n).keys()];
        for (const c of row) {
          const i = c;
          if (g.givens[i] === '0' && g.solution[i] === '1') await page.click(`#board .cell[data-i="${i}"]`);
        }
        await page.screenshot({ path: join(SHOTS, `seeing-${appearance.theme}${appearance.contrast ? '-contrast' : ''}.png`) });
        const m = await page.evaluate(contrasts);
        assert.ok(m.pinShown, 'given cells show their marker');
        assert.ok(!m.placedPinShown, 'placed cells have no marker');
        assert.ok(m.pinOnGiven >= 3, `marker on a given cell at ${m.pinOnGiven.toFixed(2)}:1`);
        assert.ok(m.text >= 7, `text at ${m.text.toFixed(2)}:1`);
        const full = m.counters.filter((c) => c.full);
        assert.ok(full.length >= 1, 'row 1 has its suns and shows a full counter');
        for (const c of m.counters) {
          assert.equal(c.opacity, 1, 'no counter is dimmed');
          assert.ok(c.ratio >= 3, `counter "${c.text}" at ${c.ratio.toFixed(2)}:1`);
          assert.equal(c.text === '\u2713', c.full, `counter "${c.text}" ticked only when full`);
        }
      } finally { await close(); }
    });
  }

  test('text sizes follow the browser\'s font size setting', async () => {
    await fresh();
    try {
      const sizes = async () => page.evaluate(() => ['html', '#message', '.tool', '#puzzle-label']
        .map((sel) => parseFloat(getComputedStyle(document.querySelector(sel)).fontSize)));
      const normal = await sizes();
      const cdp = await B.context.newCDPSession(page);
      await cdp.send('Page.setFontSizes', { fontSizes: { standard: 24 } });
      await page.reload();
      await page.waitForSelector('#board .cell');
      const large = await sizes();
      for (let k = 0; k < normal.length; k++) assert.ok(large[k] > normal[k] * 1.2, `${large[k]} px against ${normal[k]} px`);
    } finally { await close(); }
  });

  test('the counters switch hides and shows the counters', async () => {
    await fresh();
    try {
      assert.ok(await page.locator('#board .count').count() > 0);
      await page.click('#btn-settings');
      await page.uncheck('#set-counters');
      assert.equal(await page.locator('#board .count').count(), 0);
      assert.equal((await doc(page)).settings.counters, false);
      await page.check('#set-counters');
      assert.equal(await page.locator('#board .count').count(), 2 * (await doc(page)).game.size * 2);
    } finally { await close(); }
  });

  test('mistakes as you go: a wrong symbol is marked when played, and the game counts as helped', async () => {
    await fresh();
    try {
      const g = (await doc(page)).game;
      const free = [...g.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
      const wrongAt = free[0], rightAt = free[1];
      // One click gives a sun: wrong where the solution is a moon and the other way round.
      const clicksFor = (i, wrong) => (wrong === (g.solution[i] === '2') ? 1 : 2);
      for (let k = 0; k < clicksFor(wrongAt, true); k++) await page.click(`#board .cell[data-i="${wrongAt}"]`);
      assert.doesNotMatch(await page.getAttribute(`#cell-${wrongAt}`, 'class'), /wrong/, 'off by default');
      await page.click('#btn-settings');
      await page.check('#set-mistakes');
      await page.keyboard.press('Escape');
      assert.match(await page.getAttribute(`#cell-${wrongAt}`, 'class'), /wrong/);
      assert.match(await page.getAttribute(`#cell-${wrongAt}`, 'aria-label'), /wrong/);
      for (let k = 0; k < clicksFor(rightAt, false); k++) await page.click(`#board .cell[data-i="${rightAt}"]`);
      assert.doesNotMatch(await page.getAttribute(`#cell-${rightAt}`, 'class'), /wrong/);
      assert.equal((await doc(page)).game.mistakesShown, true, 'a move played with mistakes shown');
      await page.click('#btn-settings');
      await page.uncheck('#set-mistakes');
      await page.keyboard.press('Escape');
      assert.doesNotMatch(await page.getAttribute(`#cell-${wrongAt}`, 'class'), /wrong/, 'off again');
    } finally { await close(); }
  });
});
