import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { FORMAT, freshDoc, migrate, parseDoc, chooseStart } from '../../../game/src/core/save.js';
import { generate } from '../../../game/src/core/generator.js';
import { newGame, play, HISTORY_LIMIT } from '../../../game/src/core/game.js';

const puzzle = generate(8, 'medium', 'save-tests');
const free = [...puzzle.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);

function docWithGame() {
  const doc = freshDoc();
  doc.rev = 7;
  doc.savedAt = 1700000000000;
  doc.settings.lang = 'en';
  doc.game = newGame(puzzle);
  play(doc.game, [[free[0], 1]]);
  play(doc.game, [[free[1], 2]]);
  doc.game.elapsedMs = 65000;
  doc.stats.medium.played = 3;
  return doc;
}

describe('current format', () => {
  test('a saved document reads back identically', () => {
    const doc = docWithGame();
    assert.deepEqual(parseDoc(JSON.stringify(doc)), doc);
    assert.equal(doc.format, FORMAT);
  });
  test('unreadable input starts fresh', () => {
    for (const text of ['{}', '', 'not json', '[]', 'null', '42', '{"app":"other","format":2}', '{"app":"vorbelune","format":99}']) {
      assert.equal(parseDoc(text), null, text);
    }
  });
  test('a corrupt game is dropped, the rest kept', () => {
    const doc = docWithGame();
    const cases = [
      (g) => { g.size = 9; },
      (g) => { g.cells = g.cells.slice(1); },
      (g) => { g.solution = g.solution.replace(/1/g, '2'); },
      (g) => { const i = g.givens.search(/[12]/); g.cells = g.cells.slice(0, i) + '0' + g.cells.slice(i + 1); },
    ];
    for (const spoil of cases) {
      const bad = structuredClone(doc);
      spoil(bad.game);
      const r = migrate(bad);
      assert.equal(r.game, null, spoil.toString());
      assert.equal(r.settings.lang, 'en');
      assert.equal(r.stats.medium.played, 3);
    }
  });
  test('a corrupt undo history is dropped, the grid kept', () => {
    const doc = docWithGame();
    doc.game.history.push([[9999, 0, 1]]);
    const r = migrate(doc);
    assert.equal(r.game.cells, doc.game.cells);
    assert.deepEqual(r.game.history, []);
  });
  test('bad settings and stats fall back field by field', () => {
    const doc = docWithGame();
    doc.settings = { lang: 'de', counters: 'yes', size: 7, difficulty: 'hard', theme: 'neon', contrast: 1, showMistakes: true, sound: 'loud' };
    doc.stats = { easy: { played: -1, won: 2, best: { 6: 1000, 7: 5 } },
      daily: { last: 'yesterday', streak: 2, days: ['2026-01-02', 'soon', '2026-01-01', '2026-01-02'] } };
    const r = migrate(doc);
    assert.deepEqual(r.settings, { lang: null, counters: true, size: 8, difficulty: 'hard', theme: 'auto', contrast: false,
      showMistakes: true, lessonSeen: false, sound: false });
    assert.deepEqual(r.stats.daily.days, ['2026-01-01', '2026-01-02']);
    assert.equal(r.stats.easy.played, 0);
    assert.equal(r.stats.easy.won, 2);
    assert.deepEqual(r.stats.easy.best, { 6: 1000 });
    assert.equal(r.stats.daily.last, null);
    assert.equal(r.stats.daily.streak, 2);
  });
  test('the largest document stays small enough for a keepalive request', () => {
    const doc = docWithGame();
    const big = generate(14, 'hard', 'big');
    doc.game = newGame(big);
    const cells = [...big.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
    for (let k = 0; k < HISTORY_LIMIT * 2; k++) play(doc.game, [[cells[k % cells.length], (k % 2) + 1], [cells[(k + 7) % cells.length], 2]]);
    const size = JSON.stringify(migrate(JSON.parse(JSON.stringify(doc)))).length;
    assert.ok(size < 60000, `${size} bytes`);
  });
});

describe('the daily slot', () => {
  const daily = () => newGame(generate(10, 'medium', 'daily-2026-03-04'), { daily: '2026-03-04' });
  test('a daily and a regular game are kept side by side', () => {
    const doc = docWithGame();
    doc.dailyGame = daily();
    doc.showing = 'daily';
    const r = parseDoc(JSON.stringify(doc));
    assert.equal(r.game.cells, doc.game.cells);
    assert.equal(r.dailyGame.daily, '2026-03-04');
    assert.equal(r.showing, 'daily');
  });
  test('a save from before the slot, with the daily in game, moves it there', () => {
    const doc = docWithGame();
    doc.game = daily();
    delete doc.dailyGame;
    delete doc.showing;
    const r = migrate(JSON.parse(JSON.stringify(doc)));
    assert.equal(r.game, null);
    assert.equal(r.dailyGame.daily, '2026-03-04');
    assert.equal(r.showing, 'daily');
  });
  test('showing the daily without one, or a regular game in the daily slot, falls back', () => {
    const doc = docWithGame();
    doc.showing = 'daily';
    doc.dailyGame = newGame(puzzle);
    const r = migrate(JSON.parse(JSON.stringify(doc)));
    assert.equal(r.dailyGame, null);
    assert.equal(r.showing, 'game');
  });
  test('games saved before the played flag count as already played', () => {
    const doc = docWithGame();
    delete doc.game.counted;
    assert.equal(migrate(JSON.parse(JSON.stringify(doc))).game.counted, true);
    doc.game.counted = false;
    assert.equal(migrate(JSON.parse(JSON.stringify(doc))).game.counted, false);
  });
});

describe('migration from format 1', () => {
  const v1 = {
    version: 1,
    language: 'fr',
    saved: 1690000000000,
    puzzle: {
      n: 8, level: 2, seed: 'abc', start: puzzle.givens, answer: puzzle.solution,
      grid: puzzle.givens.slice(0, free[0]) + '2' + puzzle.givens.slice(free[0] + 1),
      moves: [[free[0], 0, 2]], time: 42,
    },
    scores: { easy: { games: 4, wins: 3 }, hard: { games: 1, wins: 0 } },
  };
  test('everything carries over', () => {
    const doc = migrate(structuredClone(v1));
    assert.equal(doc.format, FORMAT);
    assert.equal(doc.settings.lang, 'fr');
    assert.equal(doc.savedAt, 1690000000000);
    assert.equal(doc.game.difficulty, 'medium');
    assert.equal(doc.game.cells, v1.puzzle.grid);
    assert.deepEqual(doc.game.history, [[[free[0], 0, 2]]]);
    assert.equal(doc.game.elapsedMs, 42000);
    assert.deepEqual([doc.stats.easy.played, doc.stats.easy.won, doc.stats.hard.played], [4, 3, 1]);
    // And the migrated document is a valid current one.
    assert.deepEqual(migrate(JSON.parse(JSON.stringify(doc))), doc);
  });
  test('a format-1 save with a broken puzzle keeps its settings and scores', () => {
    const doc = migrate({ ...structuredClone(v1), puzzle: { n: 8, level: 5 } });
    assert.equal(doc.game, null);
    assert.equal(doc.stats.easy.won, 3);
  });
});

describe('choosing where to start', () => {
  const server = { ...docWithGame(), savedAt: 2000 };
  const local = (savedAt, synced) => ({ synced, doc: { ...docWithGame(), savedAt, rev: 9 } });
  const cases = [
    ['no backup', server, null, false],
    ['newer unsynced backup is offered', server, local(3000, false), true],
    ['older unsynced backup is not', server, local(1000, false), false],
    ['synced backup is not', server, local(3000, true), false],
    ['unreadable backup is ignored', server, { synced: false, doc: { junk: 1 } }, false],
    ['fresh launcher, unsynced backup is offered', null, local(5, false), true],
  ];
  for (const [name, srv, backup, offered] of cases) {
    test(name, () => {
      const r = chooseStart(srv, backup);
      assert.equal(!!r.offer, offered);
      assert.equal(r.doc, srv || r.doc);
      if (offered) assert.equal(r.offer.savedAt, backup.doc.savedAt);
    });
  }
});
