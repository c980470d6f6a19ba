import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { messages, LANGUAGES, pickLanguage, t, tn, formatDuration, formatWait, formatDate } from '../../../game/src/core/i18n.js';

const placeholders = (s) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('both languages are complete', () => {
  test('same keys in French and English', () => {
    assert.deepEqual(Object.keys(messages.fr).sort(), Object.keys(messages.en).sort());
  });
  test('same placeholders and no empty text', () => {
    for (const key of Object.keys(messages.fr)) {
      assert.deepEqual(placeholders(messages.fr[key]), placeholders(messages.en[key]), key);
      for (const lang of LANGUAGES) assert.ok(messages[lang][key].trim(), `${lang} ${key} is empty`);
    }
  });
  test('every key used by the page exists', () => {
    const dir = new URL('../../../game/src/', import.meta.url);
    const pageModules = readdirSync(dir, { recursive: true }).filter((f) => f.endsWith('.js') && f !== 'core/i18n.js');
    const src = pageModules.map((f) => readFileSync(new URL(f, dir), 'utf8')).join('\n')
      + readFileSync(new URL('page.html', dir), 'utf8')
      + readFileSync(new URL('core/i18n.js', dir), 'utf8').split('export function')[1];
    const used = new Set();
    for (const m of src.matchAll(/\bt\((?:app\.)?lang, '([\w.]+)'/g)) used.add(m[1]);
    for (const m of src.matchAll(/data-i18n(?:-aria|-title)?="([\w.]+)"/g)) used.add(m[1]);
    for (const m of src.matchAll(/\btn\((?:app\.)?lang, '([\w.]+)'/g)) { used.add(`${m[1]}.one`); used.add(`${m[1]}.other`); }
    assert.ok(used.size > 30, `found only ${used.size} keys`);
    for (const key of used) assert.ok(key in messages.fr, `missing key ${key}`);
  });
});

describe('language choice', () => {
  const cases = [['fr', 'fr'], ['fr-FR', 'fr'], ['FR-ca', 'fr'], ['en-US', 'en'], ['de', 'en'], ['', 'en'], [undefined, 'en']];
  for (const [nav, expected] of cases) test(`${nav} → ${expected}`, () => assert.equal(pickLanguage(nav), expected));
});

describe('formatting', () => {
  test('placeholders are filled, unknown ones left visible', () => {
    assert.equal(t('en', 'puzzle.label', { size: 8, difficulty: 'Easy' }), '8×8 · Easy');
    assert.equal(t('fr', 'puzzle.seed', {}), 'Grille n° {seed}');
    assert.equal(t('fr', 'no.such.key'), 'no.such.key');
  });
  test('plurals follow each language', () => {
    const cases = [['fr', 0, '0 case ne'], ['fr', 1, '1 case ne'], ['fr', 2, '2 cases ne'],
      ['en', 0, '0 cells do'], ['en', 1, '1 cell does'], ['en', 3, '3 cells do']];
    for (const [lang, n, start] of cases) assert.ok(tn(lang, 'check.errors', n).startsWith(start), `${lang} ${n}`);
  });
  test('durations', () => {
    // A stored time from a broken clock stops at 99:59:59, marked as more.
    const cases = [[0, '0:00'], [999, '0:00'], [61000, '1:01'], [600000, '10:00'], [3723000, '1:02:03'],
      [359999000, '99:59:59'], [360000000, '99:59:59+'], [1e15, '99:59:59+'], [Infinity, '99:59:59+'], [NaN, '99:59:59+']];
    for (const [ms, txt] of cases) assert.equal(formatDuration(ms), txt, String(ms));
  });
  test('a wait reads as a duration, not a time of day', () => {
    const cases = [['en', 31680000, '8 h 48 min'], ['fr', 31680000, '8 h 48 min'], ['en', 3599999, '59 min'],
      ['en', 3600000, '1 h 0 min'], ['en', 59999, 'less than a minute'], ['fr', 0, 'moins d’une minute']];
    for (const [lang, ms, txt] of cases) assert.equal(formatWait(lang, ms), txt, `${lang} ${ms}`);
  });
  test('dates as each language writes them', () => {
    const cases = [['fr', '2026-12-20', '20 décembre 2026'], ['en', '2026-12-20', '20 December 2026'], ['fr', '2027-01-01', '1 janvier 2027']];
    for (const [lang, key, text] of cases) assert.equal(formatDate(lang, key), text);
  });
  test('the rules list every key command, "?" and P included', () => {
    for (const lang of LANGUAGES) assert.match(t(lang, 'rules.keys2'), /\?.*: .*P|P.*\?/, lang);
  });
});
