import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { generate } from '../../../game/src/core/generator.js';
import { newGame, play, undo, redo, mistakes, isWon, HISTORY_LIMIT, defaultStats, recordMove, recordWin,
  recordAbandon, dailyStreakNow, emptyCount } from '../../../game/src/core/game.js';

const puzzle = generate(6, 'easy', 'game-tests');
const freeCells = () => [...puzzle.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
const given = [...puzzle.givens].findIndex((c) => c !== '0');

describe('moves, undo and redo', () => {
  test('a move changes one cell and can be undone and redone', () => {
    const g = newGame(puzzle);
    const [a] = freeCells();
    assert.equal(play(g, [[a, 1]]), true);
    assert.equal(g.cells[a], '1');
    assert.deepEqual(undo(g), [[a, 0, 1]]);
    assert.equal(g.cells, puzzle.givens);
    redo(g);
    assert.equal(g.cells[a], '1');
  });
  test('givens and no-op writes are refused', () => {
    const g = newGame(puzzle);
    assert.equal(play(g, [[given, 3 - Number(puzzle.givens[given])]]), false);
    assert.equal(play(g, [[freeCells()[0], 0]]), false);
    assert.equal(g.history.length, 0);
  });
  test('a new move clears the redo list', () => {
    const g = newGame(puzzle);
    const [a, b] = freeCells();
    play(g, [[a, 1]]);
    undo(g);
    play(g, [[b, 2]]);
    assert.equal(redo(g), null);
  });
  test('a merged drag is one undo step', () => {
    const g = newGame(puzzle);
    const [a, b, c] = freeCells();
    play(g, [[a, 2]]);
    play(g, [[b, 2]], { merge: true });
    play(g, [[c, 2]], { merge: true });
    assert.equal(g.history.length, 1);
    undo(g);
    assert.equal(g.cells, puzzle.givens);
  });
  test('history is capped', () => {
    const g = newGame(puzzle);
    const [a] = freeCells();
    for (let k = 0; k < HISTORY_LIMIT + 50; k++) play(g, [[a, (k % 2) + 1]]);
    assert.equal(g.history.length, HISTORY_LIMIT);
  });
  test('mistakes, emptiness and the win', () => {
    const g = newGame(puzzle);
    const free = freeCells();
    play(g, [[free[0], 3 - Number(puzzle.solution[free[0]])]]);
    assert.deepEqual(mistakes(g), [free[0]]);
    assert.equal(emptyCount(g), free.length - 1);
    play(g, free.map((i) => [i, Number(puzzle.solution[i])]));
    assert.deepEqual(mistakes(g), []);
    assert.equal(isWon(g), true);
  });
});

describe('statistics', () => {
  const won = (difficulty, size, ms, daily = null) => ({ ...newGame({ ...puzzle, size, difficulty }, { daily }), elapsedMs: ms });
  test('wins build streaks and best times per size', () => {
    const s = defaultStats();
    const first = recordWin(s, won('easy', 6, 50000));
    assert.deepEqual([first.newBest, first.best, first.streak, first.assisted], [true, 50000, 1, false]);
    const second = recordWin(s, won('easy', 6, 70000));
    assert.deepEqual([second.newBest, second.best, second.streak], [false, 50000, 2]);
    recordWin(s, won('easy', 8, 90000));
    assert.deepEqual(s.easy, { played: 0, won: 3, hinted: 0, streak: 3, bestStreak: 3, best: { 6: 50000, 8: 90000 } });
    assert.equal(s.hard.won, 0);
  });
  test('a game counts as played from its first move, once', () => {
    const s = defaultStats();
    const g = newGame(puzzle);
    assert.equal(g.counted, false);
    assert.equal(s.easy.played, 0, 'a puzzle only looked at is not played');
    const [a, b] = freeCells();
    play(g, [[a, 1]]);
    recordMove(s, g);
    play(g, [[b, 2]]);
    recordMove(s, g);
    assert.equal(s.easy.played, 1);
  });
  test('a solve with help is a win but no record, and leaves the streak as it was', () => {
    for (const help of [{ hints: 48, checks: 2 }, { hints: 0, checks: 0, mistakesShown: true }]) {
      const s = defaultStats();
      recordWin(s, won('easy', 6, 80000));
      const r = recordWin(s, { ...won('easy', 6, 1000), ...help });
      const what = JSON.stringify(help);
      assert.deepEqual([r.newBest, r.assisted, r.hints, r.checks, r.mistakesShown, r.streak],
        [false, true, help.hints, help.checks, !!help.mistakesShown, 1], what);
      assert.deepEqual([s.easy.won, s.easy.hinted, s.easy.streak, s.easy.best[6]], [2, 1, 1, 80000], what);
    }
  });
  test('the daily keeps its own record, apart from the medium games', () => {
    const s = defaultStats();
    recordWin(s, won('medium', 8, 1000));
    recordWin(s, won('medium', 8, 1000));
    const daily = won('medium', 10, 5000, '2026-03-04');
    recordMove(s, daily);
    const r = recordWin(s, daily);
    assert.deepEqual([r.daily, r.streak], [true, 1], 'the win shows the daily streak');
    assert.deepEqual([s.medium.won, s.medium.streak, s.medium.best[10]], [2, 2, undefined]);
    assert.deepEqual([s.daily.played, s.daily.won, s.daily.days], [1, 1, ['2026-03-04']]);
  });
  test('leaving a started game ends its streak, an untouched one does not', () => {
    const s = defaultStats();
    recordWin(s, won('medium', 8, 1));
    const untouched = newGame({ ...puzzle, difficulty: 'medium' });
    recordAbandon(s, untouched);
    assert.equal(s.medium.streak, 1);
    const started = newGame({ ...puzzle, difficulty: 'medium' });
    play(started, [[freeCells()[0], 1]]);
    recordAbandon(s, started);
    assert.equal(s.medium.streak, 0);
    assert.equal(s.medium.bestStreak, 1);
  });
  test('daily streak counts consecutive days only', () => {
    const s = defaultStats();
    const days = [['2025-02-27', 1], ['2025-02-28', 2], ['2025-03-01', 3], ['2025-03-01', 3], ['2025-03-03', 1]];
    for (const [day, streak] of days) {
      recordWin(s, won('medium', 10, 1000, day));
      assert.equal(s.daily.streak, streak, day);
    }
    assert.equal(s.daily.best, 3);
    assert.equal(dailyStreakNow(s, '2025-03-04'), 1);
    assert.equal(dailyStreakNow(s, '2025-03-05'), 0);
  });
});
