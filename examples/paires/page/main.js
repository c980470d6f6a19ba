// The page: draws the board, saves after every move through the launcher
// client, and quits.
import { LauncherClient } from '../../../game/src/launcher-client.js';
import { fromSave, newGame, turn, won } from './game.js';

const $ = (id) => document.getElementById(id);
const client = new LauncherClient({ name: 'paires', onStatus: showStatus });
let game = newGame();
let best = null;

function showStatus(s) {
  const texts = { saving: 'Enregistrement…', saved: 'Enregistré', unreachable: 'Le lanceur ne répond pas : la partie est gardée dans ce navigateur.' };
  $('status').textContent = !s ? '' : s.kind === 'failed' ? `Non enregistré : ${s.error}` : texts[s.kind] || '';
}

function draw() {
  const board = $('board');
  board.replaceChildren(...game.cards.map((symbol, index) => {
    const card = document.createElement('button');
    card.type = 'button';
    card.className = 'card';
    card.dataset.index = String(index);
    const shown = game.found.includes(index) || game.up.includes(index);
    if (game.found.includes(index)) card.classList.add('done');
    else if (shown) card.classList.add('up');
    card.textContent = symbol;
    card.setAttribute('aria-label', shown ? symbol : 'carte cachée');
    return card;
  }));
  $('moves').textContent = String(game.moves);
  $('found').textContent = String(game.found.length / 2);
  $('best').textContent = best === null ? '—' : String(best);
}

function play(next) {
  game = next;
  if (won(game) && (best === null || game.moves < best)) best = game.moves;
  draw();
  client.save({ game: { cards: game.cards, found: game.found, moves: game.moves }, best });
}

async function start() {
  const { data } = await client.load();
  game = fromSave(data) || game;
  best = data && Number.isInteger(data.best) ? data.best : null;
  draw();
  client.attach();
  $('quit').hidden = !client.connected;
  $('board').addEventListener('click', (event) => {
    const card = event.target.closest('.card');
    if (card) play(turn(game, Number(card.dataset.index)));
  });
  $('again').addEventListener('click', () => play(newGame()));
  $('quit').addEventListener('click', async () => {
    const result = await client.quit();
    if (!result.ok) return showStatus({ kind: 'failed', error: result.error });
    $('closed').hidden = false;
    $('quit').hidden = true;
  });
}

start();
