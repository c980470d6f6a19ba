// The panel under the board, where the window puts it there (a phone held
// upright): the board takes the height the panel leaves, so a message or a
// row of buttons that went would grow the board, or move it, under the
// finger playing on it. During a game the panel keeps the tallest it has
// been; a new game, another language or another window size starts afresh.
import { $ } from './dom.js';

let tallest = 0;
let observer = null;

const panelUnderBoard = () => getComputedStyle($('stage')).flexDirection === 'column';

function follow(entries) {
  const [box] = entries[entries.length - 1].borderBoxSize;
  if (!panelUnderBoard()) {
    if (tallest) releaseHeight();
    return;
  }
  if (box.blockSize <= tallest) return;
  tallest = box.blockSize;
  $('side').style.minHeight = `${tallest}px`;
}

function releaseHeight() {
  tallest = 0;
  $('side').style.minHeight = '';
}

export function holdPanelHeight() {
  observer = new ResizeObserver(follow);
  observer.observe($('side'), { box: 'border-box' });
  addEventListener('resize', releasePanelHeight);
}

// Observed afresh, the panel is reported at its own height in the next
// frame, once laid out: nothing here lays the page out before then.
export function releasePanelHeight() {
  if (!observer) return;
  releaseHeight();
  observer.unobserve($('side'));
  observer.observe($('side'), { box: 'border-box' });
}
