// The first lesson's steps: the three rules and the two simplest
// techniques, each on one or two lines of six cells. A step's `rows` hold
// the position ('S' sun, 'M' moon, '.' a cell the player fills), `answer`
// the same rows completed. Each answer is the only completion that keeps
// every rule (a test holds the steps to that). No DOM here.
import { SUN, MOON, EMPTY } from './rules.js';

export const LESSON_STEPS = [
  { key: 'rule1', rows: ['SS.MSM'], answer: ['SSMMSM'] },
  { key: 'pair', rows: ['.MM.SM'], answer: ['SMMSSM'] },
  { key: 'sandwich', rows: ['S.SMMS'], answer: ['SMSMMS'] },
  { key: 'rule2', rows: ['S..SMS'], answer: ['SMMSMS'] },
  { key: 'rule3', rows: ['SMSMMS', 'SMSM..'], answer: ['SMSMMS', 'SMSMSM'] },
  { key: 'done', rows: [], answer: [] },
];

const VALUE = { S: SUN, M: MOON, '.': EMPTY };

export function stepCells(step) {
  return step.rows.join('').split('').map((ch) => VALUE[ch]);
}

export function stepAnswer(step) {
  return step.answer.join('').split('').map((ch) => VALUE[ch]);
}

// How the player's cells stand against the answer: 'open' while a cell to
// fill is empty and none is wrong, 'wrong' as soon as one holds the other
// symbol, 'right' when all are filled as the answer has them.
export function judgeStep(step, cells) {
  const answer = stepAnswer(step);
  const givens = stepCells(step);
  let open = false;
  for (let i = 0; i < answer.length; i++) {
    if (givens[i] !== EMPTY) continue;
    if (cells[i] === EMPTY) open = true;
    else if (cells[i] !== answer[i]) return 'wrong';
  }
  return open ? 'open' : 'right';
}
