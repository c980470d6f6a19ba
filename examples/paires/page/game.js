// The rules of the game, with no page and no launcher: sixteen cards, eight
// pairs; two cards turned at a time stay up when they match.
export const symbols = ['☀', '☾', '★', '♣', '♠', '♥', '♦', '♪'];

// A new game: the sixteen cards in an order that `random` (0 <= x < 1) picks.
export function newGame(random = Math.random) {
  const cards = [...symbols, ...symbols];
  for (let i = cards.length - 1; i > 0; i--) {
    const j = Math.floor(random() * (i + 1));
    [cards[i], cards[j]] = [cards[j], cards[i]];
  }
  return { cards, found: [], up: [], moves: 0 };
}

// The game after the card at `index` is turned, or the same game when that
// card can't be turned now.
export function turn(game, index) {
  if (game.found.includes(index) || game.up.includes(index)) return game;
  const up = game.up.length === 2 ? [index] : [...game.up, index];
  const next = { ...game, up };
  if (up.length === 2) {
    next.moves = game.moves + 1;
    if (game.cards[up[0]] === game.cards[up[1]]) {
      next.found = [...game.found, ...up];
      next.up = [];
    }
  }
  return next;
}

export function won(game) {
  return game.found.length === game.cards.length;
}

// A saved document the page can take back, or null.
export function fromSave(doc) {
  const game = doc && doc.game;
  if (!game || !Array.isArray(game.cards) || game.cards.length !== 16 || !Array.isArray(game.found)) return null;
  return { cards: game.cards, found: game.found, up: [], moves: Number(game.moves) || 0 };
}
