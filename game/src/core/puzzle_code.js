// Puzzle codes: a short text naming a puzzle (size, difficulty, seed) that a
// player can note down or pass on and type in again to play the same grid.
// "8e-k3x9q2" is the 8x8 easy puzzle of seed k3x9q2.
import { SIZES, DIFFICULTIES } from './rules.js';

const LETTER = { easy: 'e', medium: 'm', hard: 'h' };

export function puzzleCode(game) {
  return `${game.size}${LETTER[game.difficulty]}-${game.seed}`;
}

// Returns { size, difficulty, seed } or null when the text is not a code.
// Spaces and case are forgiven: codes are read aloud and copied by hand.
export function parsePuzzleCode(text) {
  const m = /^(\d{1,2})([emh])-([0-9a-z-]{1,40})$/.exec(String(text).trim().toLowerCase().replace(/\s+/g, ''));
  if (!m || !SIZES.includes(Number(m[1]))) return null;
  const difficulty = DIFFICULTIES.find((d) => LETTER[d] === m[2]);
  return { size: Number(m[1]), difficulty, seed: m[3] };
}
