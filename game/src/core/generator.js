// Puzzle generation: a random complete grid, then clues removed one by one
// for as long as the deduction solver (limited to the difficulty's
// techniques) still completes the grid, then the puzzle rated and kept only
// when its rating lies in its difficulty's range. Since the solver only
// writes forced symbols, every puzzle produced has exactly one solution.
import { makeRng } from './rng.js';
import { SUN, MOON, EMPTY, SIZES, DIFFICULTIES, gridToString } from './rules.js';
import { deduces, rate, randomCompletion } from './solver.js';
import { CHAIN_CAP } from './suppose.js';

export const LEVEL_OF = { easy: 1, medium: 2, hard: 3 };
// Bumped whenever the generator changes what a seed produces; saves store the
// puzzle itself, so an old save stays playable whatever this says.
export const GENERATOR_VERSION = 2;

// What each difficulty asks of a player, as ranges of the rating (see rate
// in solver.js): the hardest technique needed, and the length of the longest
// supposition (0 for none). Easy takes pairs, sandwiches and counts alone;
// medium needs a line analysis but no supposition; hard needs at least one
// supposition, and none longer than a player can follow (CHAIN_CAP). The
// depth of a chain needs no bound of its own: it is never more than its
// length. Hard chains come out 3 to 8 steps long.
export const RANGES = {
  easy: { level: 1, length: [0, 0] },
  medium: { level: 2, length: [0, 0] },
  hard: { level: 3, length: [1, CHAIN_CAP] },
};

export function inRange(rating, difficulty) {
  const { level, length: [lo, hi] } = RANGES[difficulty];
  return rating.status === 'solved' && rating.level === level && rating.length >= lo && rating.length <= hi;
}

// Random complete grid (see randomCompletion for why not row by row). The
// rare search that runs into dead ends is cheaper dropped early than
// searched out: of 1,000 grids of 14x14, 12 ran past 500 nodes, and the
// slowest took 11 ms when dropped there, 83 ms with the default budget.
export function randomSolution(n, rng) {
  for (;;) {
    const grid = randomCompletion(new Uint8Array(n * n), n, rng, 500);
    if (grid) return grid;
  }
}

// Removes clues in random order while the rest still deduces them at `level`.
function reduce(solution, n, level, rng) {
  const givens = solution.slice();
  const order = rng.shuffle(Array.from(givens.keys()));
  for (const i of order) {
    const keep = givens[i];
    givens[i] = EMPTY;
    if (!deduces(givens, n, level, i)) givens[i] = keep;
  }
  return givens;
}

// Grids drawn before giving up on a seed's range (then the closest draw is
// kept). A hard draw lands in its range about one time in two from 8x8 up,
// one in six at 6x6 (the others need no supposition: the rule against
// copying a line does the work), and the other difficulties more often; so
// running out has a chance of about 1e-15 (6x6 hard), and a 6x6 draw takes
// about 2 ms.
const TRIES = 200;

// A puzzle for (size, difficulty, seed), reproducible: every draw comes from
// the seed's own stream.
export function generate(size, difficulty, seed) {
  if (!SIZES.includes(size)) throw new Error(`bad size ${size}`);
  if (!DIFFICULTIES.includes(difficulty)) throw new Error(`bad difficulty ${difficulty}`);
  const level = LEVEL_OF[difficulty];
  const rng = makeRng(`vorbelune:${GENERATOR_VERSION}:${size}:${difficulty}:${seed}`);
  let best = null;
  for (let t = 0; t < TRIES; t++) {
    const solution = randomSolution(size, rng);
    const givens = reduce(solution, size, level, rng);
    const rating = rate(givens, size);
    const cand = { givens, solution, rating };
    if (inRange(rating, difficulty)) { best = cand; break; }
    if (!best || closer(rating, best.rating, level)) best = cand;
  }
  const { rating } = best;
  return {
    size,
    difficulty,
    seed: String(seed),
    rating: rating.level,
    chain: { suppositions: rating.suppositions, length: rating.length, depth: rating.depth },
    givens: gridToString(best.givens),
    solution: gridToString(best.solution),
  };
}

// Of two draws out of range, the one nearer: solved first, then the level
// asked, then any supposition within the cap (hard).
function closer(a, b, level) {
  const score = (r) => (r.status === 'solved' ? 4 : 0) + (r.level === level ? 2 : 0)
    + (r.length > 0 && r.length <= CHAIN_CAP ? 1 : 0);
  return score(a) > score(b);
}

export { SUN, MOON };
