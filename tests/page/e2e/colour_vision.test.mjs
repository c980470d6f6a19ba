// "Wrong" and "three in a row" told apart by shape, not only by colour,
// under each of Chromium's colour-vision emulations: inside the cell, off its
// outline and by lightness alone, each mark must differ from a plain cell
// with the same symbol, and the two from each other over a good part of it.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { inflateSync } from 'node:zlib';
import { join } from 'node:path';
import { launchBrowser, pageAsFile, ROOT } from '../harness.mjs';

const SHOTS = join(ROOT, 'build', 'page-screenshots');
const DEFICIENCIES = ['none', 'protanopia', 'deuteranopia', 'tritanopia', 'achromatopsia', 'blurredVision'];

// The screenshots are 8-bit RGB or RGBA, not interlaced.
function decodePng(buf) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      assert.equal(data[8], 8, '8-bit PNG');
      channels = { 2: 3, 6: 4 }[data[9]];
      assert.ok(channels && data[12] === 0, 'RGB(A), not interlaced');
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = new Uint8Array(width * height * 3);
  let prev = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; x++) for (let k = 0; k < 3; k++) px[(y * width + x) * 3 + k] = line[x * channels + k];
    prev = line;
  }
  return { width, height, px };
}

// Inside the cell, off its outline, the pixels where two cells' lightness
// differs clearly. Lightness alone: an outline or a tint in another colour
// is the colour-only cue the marks must not rely on.
function differing(a, b) {
  const { width, height } = a;
  const light = (img, i) => 0.2126 * img.px[i] + 0.7152 * img.px[i + 1] + 0.0722 * img.px[i + 2];
  const mask = [];
  for (let y = Math.ceil(height * 0.15); y < Math.floor(height * 0.85); y++) {
    for (let x = Math.ceil(width * 0.15); x < Math.floor(width * 0.85); x++) {
      const i = (y * width + x) * 3;
      mask.push(Math.abs(light(a, i) - light(b, i)) > 25 ? 1 : 0);
    }
  }
  return mask;
}

const count = (m) => m.reduce((s, v) => s + v, 0);

describe('colour vision', { timeout: 120000 }, () => {
  let file;
  before(() => { file = pageAsFile(); });
  after(() => file.remove());

  test('wrong and three in a row differ by shape under every emulation', async (t) => {
    const B = await launchBrowser({ locale: 'en-US', viewport: { width: 900, height: 800 } });
    try {
      const page = await B.context.newPage();
      await page.goto(file.url);
      await page.waitForSelector('#board .cell');
      await page.click('#btn-lesson-no');
      // A 6x6 from a fixed code, for big cells and the same board every run.
      await page.click('#btn-new');
      await page.fill('#new-code', '6e-marks1');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.vorbelune.doc.game?.seed === 'marks1');
      const g = await page.evaluate(() => window.vorbelune.doc.game);
      const n = g.size;
      const free = (i) => g.givens[i] === '0';
      // Three free cells side by side become three suns: the ones whose
      // solution is a sun are "three in a row" only. A free cell elsewhere
      // whose solution is a moon gets a sun and is "wrong" only after Check;
      // another whose solution is a sun, away from both, is the plain one.
      let triple = null;
      for (let r = 0; r < n && !triple; r++) {
        for (let c = 0; c + 2 < n && !triple; c++) {
          const cells = [0, 1, 2].map((k) => r * n + c + k);
          if (cells.every(free) && cells.some((i) => g.solution[i] === '1')) triple = cells;
        }
      }
      assert.ok(triple, 'the fixture has three free cells in a row');
      const row = (i) => Math.floor(i / n), col = (i) => i % n;
      const away = (i) => row(i) !== row(triple[0]) && triple.every((k) => col(k) !== col(i));
      const wrongAt = [...g.solution].findIndex((v, i) => free(i) && v === '2' && away(i));
      const plainAt = [...g.solution].findIndex((v, i) => free(i) && v === '1' && away(i) && i !== wrongAt
        && Math.abs(row(i) - row(wrongAt)) > 0 && col(i) !== col(wrongAt));
      const clashAt = triple.find((i) => g.solution[i] === '1');
      for (const i of [...triple, wrongAt, plainAt]) await page.click(`#board .cell[data-i="${i}"]`);
      await page.click('#btn-check');
      const cls = (i) => page.getAttribute(`#cell-${i}`, 'class');
      assert.match(await cls(wrongAt), /wrong/);
      assert.doesNotMatch(await cls(wrongAt), /clash/);
      assert.match(await cls(clashAt), /clash/);
      assert.doesNotMatch(await cls(clashAt), /wrong/);
      assert.doesNotMatch(await cls(plainAt), /wrong|clash/);
      await page.mouse.move(0, 0); // no hover shade on any cell
      const cdp = await page.context().newCDPSession(page);
      // Each cell clipped to the same whole-pixel square, so that pixels compare.
      const side = Math.floor(await page.evaluate(() => document.querySelector('#board .cell .bg').getBoundingClientRect().width));
      const shot = async (i) => {
        const r = await page.evaluate((k) => document.querySelector(`#cell-${k} .bg`).getBoundingClientRect().toJSON(), i);
        return decodePng(await page.screenshot({ clip: { x: Math.round(r.x), y: Math.round(r.y), width: side, height: side } }));
      };
      for (const type of DEFICIENCIES) {
        await cdp.send('Emulation.setEmulatedVisionDeficiency', { type });
        const [plain, wrong, clash] = [await shot(plainAt), await shot(wrongAt), await shot(clashAt)];
        const share = (m) => count(m) / m.length;
        const w = share(differing(wrong, plain)), c = share(differing(clash, plain)), apart = share(differing(wrong, clash));
        t.diagnostic(`${type}: inside the cell, wrong differs from a plain cell on ${(100 * w).toFixed(0)}%, three in a row on ${
          (100 * c).toFixed(0)}%, the two from each other on ${(100 * apart).toFixed(0)}%`);
        assert.ok(w > 0.03 && c > 0.03, `${type}: both marks visible inside the cell`);
        assert.ok(apart > 0.2, `${type}: wrong and three in a row look alike inside the cell`);
        await page.screenshot({ path: join(SHOTS, `colour-vision-${type}.png`) });
      }
    } finally {
      await B.close();
    }
  });
});
