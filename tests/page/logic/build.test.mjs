import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildPage, bundle, OUT, PLACEHOLDER } from '../../../game/build.mjs';

const committed = readFileSync(OUT, 'utf8');

describe('the shipped page', () => {
  test('equals what build.mjs makes from the sources (run node game/build.mjs)', () => {
    assert.ok(committed === buildPage(), 'game/Vorbelune.html is stale');
  });
  test('is under 200 KB', () => {
    const size = Buffer.byteLength(committed);
    assert.ok(size < 200 * 1024, `${size} bytes`);
  });
  test('carries the token placeholder once, in <head>, before any script', () => {
    const at = committed.indexOf(PLACEHOLDER);
    assert.ok(at > 0);
    assert.equal(committed.indexOf(PLACEHOLDER, at + 1), -1);
    assert.ok(at < committed.indexOf('</head>'));
    assert.ok(at < committed.indexOf('<script'));
    assert.ok(at > committed.indexOf('<head>'));
  });
  test('refers to nothing outside itself', () => {
    // The only URLs allowed are XML namespaces and data: URIs.
    const urls = [...committed.matchAll(/\b(?:https?:)?\/\/[\w.-]+[^\s"')]*/g)].map((m) => m[0]);
    const foreign = urls.filter((u) => !/^http:\/\/www\.w3\.org\/2000\/svg$/.test(u));
    assert.deepEqual(foreign, []);
    assert.doesNotMatch(committed, /<(?:script|link|img|iframe)[^>]+(?:src|href)="(?!data:)/i);
    assert.doesNotMatch(committed, /@import|@font-face|url\((?!#)/i);
  });
  test('restricts connections to its own origin', () => {
    assert.match(committed, /Content-Security-Policy" content="default-src 'none';[^"]*connect-src 'self'/);
  });
});

describe('the bundle', () => {
  // A source tree with the entry, a module it imports in a subfolder, and
  // whatever else `extra` adds.
  function withSources(extra, fn) {
    const src = mkdtempSync(join(tmpdir(), 'vorbelune-src-'));
    try {
      mkdirSync(join(src, 'core'));
      mkdirSync(join(src, 'view'));
      writeFileSync(join(src, 'app.js'), "import { one } from './core/one.js';\nconsole.log(one);\n");
      writeFileSync(join(src, 'core', 'one.js'), 'export const one = 1;\n');
      for (const [path, text] of Object.entries(extra)) writeFileSync(join(src, path), text);
      fn(src);
    } finally {
      rmSync(src, { recursive: true, force: true });
    }
  }
  test('takes modules from subfolders', () => withSources({}, (src) => {
    assert.match(bundle(src), /const __core_one = /);
  }));
  test('refuses a module nothing imports, in a subfolder too', () => {
    for (const stray of ['stray.js', 'view/stray.js']) {
      withSources({ [stray]: 'export const stray = 1;\n' }, (src) => {
        assert.throws(() => bundle(src), new RegExp(`not reachable from app\\.js: ${stray.replace('.', '\\.')}`));
      });
    }
  });
});
