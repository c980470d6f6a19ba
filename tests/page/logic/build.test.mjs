import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildPage, bundle, OUT, PLACEHOLDER } from '../../../game/build.mjs';
import { checkPlaceholder, SAVE_PLACEHOLDER } from '../../../scripts/inline-page.mjs';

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
  test('carries the save placeholder once, before any script, so the client finds the save at once', () => {
    const at = committed.indexOf(SAVE_PLACEHOLDER);
    assert.ok(at > committed.indexOf(PLACEHOLDER));
    assert.equal(committed.indexOf(SAVE_PLACEHOLDER, at + 1), -1);
    assert.ok(at < committed.indexOf('<script'));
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

describe('the placeholders a page must carry', () => {
  const cases = [
    ['the token alone', '<head><!--ZARN_TOKEN--></head>', null],
    ['the token and the save before the script', '<head><!--ZARN_TOKEN--><!--ZARN_DATA--><script></script></head>', null],
    ['no token', '<head><!--ZARN_DATA--></head>', /token placeholder .* exactly once/],
    ['the token after a script', '<head><script></script><!--ZARN_TOKEN--></head>', /token placeholder .* before any script/],
    ['the save after the script', '<head><!--ZARN_TOKEN--><script></script><!--ZARN_DATA--></head>', /save placeholder .* before any script/],
    ['the save in the body', '<head><!--ZARN_TOKEN--></head><!--ZARN_DATA-->', /save placeholder .* in <head>/],
    ['the save twice', '<head><!--ZARN_TOKEN--><!--ZARN_DATA--><!--ZARN_DATA--></head>', /save placeholder .* at most once/],
  ];
  for (const [what, page, refused] of cases) {
    test(what, () => (refused ? assert.throws(() => checkPlaceholder(page), refused) : checkPlaceholder(page)));
  }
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
