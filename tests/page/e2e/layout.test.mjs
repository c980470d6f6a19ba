// The page at phone, tablet and desktop sizes, in both languages: nothing
// wider than the window, every control inside it, counters readable, and
// every button named for screen readers even when it shows only its icon.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchBrowser, waitFor, pageAsFile, chooseAppearance, ROOT } from '../harness.mjs';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
const VIEWPORTS = [[320, 568], [390, 844], [844, 390], [1280, 800], [1920, 1080]];
const BUTTONS = ['btn-new', 'btn-daily', 'btn-stats', 'btn-rules', 'btn-settings', 'btn-lang', 'btn-undo', 'btn-redo', 'btn-pause',
  'btn-restart', 'btn-check', 'btn-hint'];

// Everything that must be seen and reached, measured in the page.
function measure() {
  const vw = window.innerWidth, vh = window.innerHeight;
  const outside = [];
  const controls = [...document.querySelectorAll('#app button, #timer, #puzzle-label, #message, #board .count')];
  for (const el of controls) {
    const r = el.getBoundingClientRect();
    if (!r.width && !r.height) continue; // hidden
    if (r.left < -0.5 || r.top < -0.5 || r.right > vw + 0.5 || r.bottom > vh + 0.5) {
      outside.push(`${el.id || el.className?.baseVal || el.className} ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
    }
  }
  const scale = document.getElementById('board').getScreenCTM().a;
  const counterPx = Math.min(...[...document.querySelectorAll('#board .count')].map((el) => parseFloat(getComputedStyle(el).fontSize) * scale));
  return { overflow: document.documentElement.scrollWidth - vw, outside, counterPx };
}

describe('layout', { timeout: 300000 }, () => {
  let file, url;
  before(() => { file = pageAsFile(); url = file.url; });
  after(() => file.remove());

  // High contrast draws thicker lines; the light theme is checked with it.
  for (const [locale, appearance] of [['en-US', { theme: 'dark', contrast: false }], ['fr-FR', { theme: 'dark', contrast: false }],
    ['fr-FR', { theme: 'light', contrast: true }]]) {
    const look = `${appearance.theme}${appearance.contrast ? ', high contrast' : ''}`;
    test(`every size, 8x8 and 14x14, ${locale}, ${look}`, async (t) => {
      const B = await launchBrowser({ locale });
      try {
        const page = await B.context.newPage();
        await page.goto(url);
        await page.waitForSelector('#board .cell');
        await chooseAppearance(page, appearance);
        for (const size of [8, 14]) {
          if (size === 14) {
            await page.click('#btn-new');
            await page.fill('#new-code', '14h-layout');
            await page.keyboard.press('Enter');
            await page.waitForFunction(() => document.querySelectorAll('#board .cell').length === 196);
          }
          for (const [width, height] of VIEWPORTS) {
            await page.setViewportSize({ width, height });
            // Measured as drawn: the board takes its new size in the frame
            // after the resize, before that frame is painted.
            await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
            // The counters follow the board's size after a resize.
            const m = await waitFor(async () => {
              const x = await page.evaluate(measure);
              return x.counterPx >= 12 && x;
            }, { timeoutMs: 2000, what: `counters of 12 px at ${width}x${height}` }).catch(() => page.evaluate(measure));
            const where = `${locale} ${look} ${size}x${size} at ${width}x${height}`;
            await page.screenshot({ path: join(SHOTS, `layout-${locale}-${appearance.theme}${appearance.contrast ? '-contrast' : ''}-${size}-${width}x${height}.png`) });
            assert.ok(m.overflow <= 0, `${where}: ${m.overflow} px wider than the window`);
            assert.deepEqual(m.outside, [], `${where}: controls outside the window`);
            assert.ok(m.counterPx >= 12, `${where}: counters ${m.counterPx.toFixed(1)} px`);
            for (const id of BUTTONS) {
              const snapshot = await page.locator(`#${id}`).ariaSnapshot();
              assert.match(snapshot, /button "[^"]+"/, `${where}: #${id} has no name`);
            }
            t.diagnostic(`${where}: counters ${m.counterPx.toFixed(1)} px`);
          }
        }
      } finally {
        await B.close();
      }
    });
  }
});
