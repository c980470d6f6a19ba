// The app's state in node, with a stand-in for the launcher client: each
// named change tells the listeners what it changed, and saves what the
// player would lose.
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { generate } from '../../../game/src/core/generator.js';
import { newGame } from '../../../game/src/core/game.js';
import { freshDoc } from '../../../game/src/core/save.js';

// The state picks its first language from the browser's.
globalThis.navigator ??= { language: 'en-GB' };
// A move is saved once the frame showing it is drawn: frames are drawn here
// when a test says so.
const frames = [];
globalThis.requestAnimationFrame = (callback) => frames.push(callback);
async function drawFrame() {
  for (const callback of frames.splice(0)) callback(0);
  await new Promise((done) => setTimeout(done, 0));
}
const state = await import('../../../game/src/state.js');
const { app } = state;

const puzzle = generate(6, 'easy', 'state-tests');
const free = [...puzzle.givens].map((c, i) => (c === '0' ? i : -1)).filter((i) => i >= 0);
const answer = (i) => puzzle.solution.charCodeAt(i) - 48;

const saves = [];
const told = [];
state.connect({ save: (doc) => saves.push(doc), acceptOffer() {}, declineOffer() {} });
state.subscribe((what) => told.push(what));

// A fresh document with a 6x6 on screen, and nothing told or saved yet.
function fresh() {
  state.loadDoc(freshDoc(), null);
  state.startPuzzle(newGame(puzzle));
  if (app.paused) state.togglePause();
  state.zoomTo(1);
  saves.length = 0;
  told.length = 0;
}

const AFTER_ITS_FRAME = 'after its frame';

describe('the state', () => {
  beforeEach(fresh);

  test('is read through app, which refuses assignments', () => {
    assert.equal(app.doc.game.seed, puzzle.seed);
    assert.throws(() => { app.doc = freshDoc(); }, TypeError);
    assert.throws(() => { app.cursor = 3; }, TypeError);
  });

  // [name, change, what the listeners are told, saved (true, false, or
  // AFTER_ITS_FRAME), then]
  const cases = [
    ['a move', () => state.placeSymbols([[free[0], 1]], { cursor: free[0] }), {}, AFTER_ITS_FRAME,
      () => { assert.equal(app.doc.game.cells[free[0]], '1'); assert.equal(app.cursor, free[0]); }],
    ['an undo', () => { state.placeSymbols([[free[0], 1]]); told.length = saves.length = 0; state.undoStep(); },
      {}, AFTER_ITS_FRAME, () => assert.equal(app.doc.game.cells, puzzle.givens)],
    ['a check', () => state.checkGrid(), {}, true, () => assert.equal(app.doc.game.checks, 1)],
    ['a hint', () => state.takeHint(), { hint: true }, true,
      () => { assert.equal(app.doc.game.hints, 1); assert.equal(app.pendingHint.stage, 0); }],
    ['the cursor', () => state.moveCursor(3), {}, false, () => assert.equal(app.cursor, 3)],
    ['pause', () => state.togglePause(), {}, false, () => assert.equal(app.paused, true)],
    ['zoom', () => state.toggleZoom(), {}, false, () => assert.equal(app.zoom, 2)],
    ['a pinch past the largest zoom', () => state.zoomTo(7), {}, false, () => assert.equal(app.zoom, state.MAX_ZOOM)],
    ['a move taken back', () => { state.placeSymbols([[free[0], 1]]); told.length = saves.length = 0; state.takeBackMove(); },
      {}, AFTER_ITS_FRAME,
      () => assert.deepEqual([app.doc.game.cells, app.doc.game.redo.length], [puzzle.givens, 0])],
    ['a setting', () => state.changeSettings({ counters: false }), { appearance: true, board: true }, true,
      () => assert.equal(app.doc.settings.counters, false)],
    ['the language', () => state.toggleLanguage(), { language: true, board: true }, true,
      () => assert.equal(app.doc.settings.lang, app.lang)],
    ['a restart', () => { state.placeSymbols([[free[0], 1]]); told.length = saves.length = 0; state.restartGame(); },
      { game: true }, true, () => assert.equal(app.doc.game.history.length, 0)],
    ['a new puzzle', () => state.startPuzzle(newGame(generate(8, 'medium', 'other'))), { game: true }, true,
      () => assert.deepEqual([app.doc.settings.size, app.doc.settings.difficulty], [8, 'medium'])],
  ];
  for (const [name, change, what, saved, then] of cases) {
    const when = saved === AFTER_ITS_FRAME ? ' and saved after its frame' : saved ? ' and saved' : '';
    test(`${name} is told${when}`, async () => {
      const rev = app.doc.rev;
      change();
      assert.equal(told.length, 1, `told ${told.length} times`);
      for (const [key, value] of Object.entries(what)) assert.deepEqual(told[0][key], value, key);
      if (saved === AFTER_ITS_FRAME) {
        assert.equal(saves.length, 0, 'saved before its frame was drawn');
        await drawFrame();
      }
      assert.equal(saves.length, saved ? 1 : 0);
      if (saved) {
        assert.ok(app.doc.rev > rev);
        assert.equal(saves[0].rev, app.doc.rev);
        // A copy: later changes must not alter a save in flight.
        assert.notEqual(saves[0], app.doc);
      }
      then();
    });
  }

  test('nothing is written while paused or once solved, and nothing is told', () => {
    state.togglePause();
    told.length = 0;
    assert.equal(state.placeSymbols([[free[0], 1]]), null);
    assert.equal(state.checkGrid(), null);
    assert.deepEqual([told.length, saves.length], [0, 0]);
    state.togglePause();
    const last = free.at(-1);
    state.placeSymbols(free.slice(0, -1).map((i) => [i, answer(i)]));
    const win = state.placeSymbols([[last, answer(last)]]);
    assert.equal(win.won.assisted, false);
    assert.equal(app.doc.game.solved, true);
    assert.equal(app.doc.stats.easy.won, 1);
    told.length = saves.length = 0;
    assert.equal(state.undoStep(), null);
    assert.deepEqual([told.length, saves.length], [0, 0]);
  });

  test('moves quicker than frames are saved together; any other change hands a waiting move over at once', async () => {
    state.placeSymbols([[free[0], 1]]);
    state.placeSymbols([[free[1], 2]]);
    await drawFrame();
    assert.equal(saves.length, 1);
    assert.deepEqual([saves[0].rev, saves[0].game.cells[free[0]], saves[0].game.cells[free[1]]], [app.doc.rev, '1', '2']);
    state.placeSymbols([[free[2], 1]]);
    state.checkGrid();
    assert.equal(saves.length, 2);
    assert.equal(saves[1].game.cells[free[2]], '1');
    await drawFrame();
    assert.equal(saves.length, 2, 'the move handed over with the check is not saved again');
  });

  test('leaving a started game for a new one breaks its streak', () => {
    const doc = freshDoc();
    doc.stats.easy.streak = 3;
    state.loadDoc(doc, null);
    state.startPuzzle(newGame(puzzle));
    assert.equal(app.doc.stats.easy.streak, 3);
    state.placeSymbols([[free[0], 1]]);
    state.startPuzzle(newGame(puzzle));
    assert.equal(app.doc.stats.easy.streak, 0);
  });
});
