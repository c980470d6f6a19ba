// Puzzle generation: a random complete grid, then clues removed one by one
// for as long as the deduction solver (limited to the difficulty's
// techniques) still completes the grid. Since the solver only writes forced
// symbols, every puzzle produced has exactly one solution.
import { makeRng } from './rng.js';
import { SUN, MOON, EMPTY, SIZES, DIFFICULTIES, gridToString } from './rules.js';
import { solve, randomCompletion } from './solver.js';

export const LEVEL_OF = { easy: 1, medium: 2, hard: 3 };
// Bumped whenever the generator changes what a seed produces; saves store the
// puzzle itself, so an old save stays playable whatever this says.
export const GENERATOR_VERSION = 1;

// Random complete grid (see randomCompletion for why not row by row).
export function randomSolution(n, rng) {
  for (;;) {
    const grid = randomCompletion(new Uint8Array(n * n), n, rng);
    if (grid) return grid;
  }
}

// Removes clues in random order while the puzzle stays solvable at `level`.
function reduce(solution, n, level, rng) {
  const givens = solution.slice();
  const order = rng.shuffle(Array.from(givens.keys()));
  for (const i of order) {
    const keep = givens[i];
    givens[i] = EMPTY;
    if (solve(givens, n, level).status !== 'solved') givens[i] = keep;
  }
  return givens;
}

// A puzzle for (size, difficulty, seed). The rating must match the
// difficulty: a "hard" grid that turns out to need only simple techniques is
// thrown away and another grid drawn from the same seed stream, so the result
// stays reproducible. Small grids reach their level less often (6x6 misses
// "medium" about once in 300 draws, so 12 tries were not always enough);
// after a bounded number of tries the hardest one found is kept. Raising the
// bound only changes seeds that used to end below their level.
export function generate(size, difficulty, seed) {
  if (!SIZES.includes(size)) throw new Error(`bad size ${size}`);
  if (!DIFFICULTIES.includes(difficulty)) throw new Error(`bad difficulty ${difficulty}`);
  const level = LEVEL_OF[difficulty];
  const rng = makeRng(`vorbelune:${GENERATOR_VERSION}:${size}:${difficulty}:${seed}`);
  let best = null;
  const tries = 60;
  for (let t = 0; t < tries; t++) {
    const solution = randomSolution(size, rng);
    const givens = reduce(solution, size, level, rng);
    const rated = solve(givens, size, level);
    const cand = { givens, solution, rating: rated.level };
    if (!best || cand.rating > best.rating) best = cand;
    if (cand.rating === level) break;
  }
  return {
    size,
    difficulty,
    seed: String(seed),
    rating: best.rating,
    givens: gridToString(best.givens),
    solution: gridToString(best.solution),
  };
}

export { SUN, MOON };
