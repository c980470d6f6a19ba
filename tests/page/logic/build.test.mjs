import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildPage, OUT, PLACEHOLDER } from '../../../game/build.mjs';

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
