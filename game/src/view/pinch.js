// Pinch zoom, where a large grid can be zoomed (a phone, where the Zoom
// button shows): two fingers on the board scale it between the whole grid
// and MAX_ZOOM times that, about the point between them, which stays under
// the fingers. The input hands every touch to this module first.
import { app, zoomTo } from '../state.js';
import { $ } from './dom.js';

// The touch points down on the board, by pointer id.
const fingers = new Map();
// The pinch under way: the fingers' distance and the zoom when it began.
let pinch = null;

// A pinch left under this goes back to the whole grid.
const SNAP_TO_WHOLE = 1.1;

const at = (e) => ({ x: e.clientX, y: e.clientY });
const distance = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);

export const pinching = () => pinch !== null;

function zoomable() {
  return getComputedStyle($('btn-zoom')).display !== 'none';
}

// A pointer pressed on the board. True when it is the pinch's, which the
// board's other input then leaves alone.
export function pinchDown(e) {
  if (e.pointerType !== 'touch') return false;
  // A first finger: any left from before were lifted off the board.
  if (e.isPrimary) fingers.clear();
  fingers.set(e.pointerId, at(e));
  if (!pinch && fingers.size === 2 && zoomable()) {
    const [a, b] = fingers.values();
    pinch = { distance: Math.max(1, distance(a, b)), zoom: app.zoom, anchor: boardPointAt(midpoint(a, b)) };
    for (const id of fingers.keys()) {
      try { $('board').setPointerCapture(id); } catch { /* synthetic events */ }
    }
  }
  return pinch !== null;
}

export function pinchMove(e) {
  if (!fingers.has(e.pointerId)) return false;
  fingers.set(e.pointerId, at(e));
  if (!pinch) return false;
  if (fingers.size >= 2) follow();
  return true;
}

export function pinchUp(e) {
  fingers.delete(e.pointerId);
  if (!pinch) return false;
  if (fingers.size < 2) {
    pinch = null;
    if (app.zoom < SNAP_TO_WHOLE) zoomTo(1);
  }
  return true;
}

const midpoint = (a, b) => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });

// Where `point` is on the board, as fractions of its width and height.
function boardPointAt(point) {
  const box = $('board-wrap').getBoundingClientRect();
  return { x: (point.x - box.left) / box.width, y: (point.y - box.top) / box.height };
}

// Scales the board by how far the fingers moved apart, and scrolls its frame
// so that the point of the board that was between them when the pinch began
// is between them now. Held to that first point, the board comes back under
// the fingers as soon as the frame can scroll far enough, where a point taken
// afresh at each step would keep any step's shortfall.
function follow() {
  const [a, b] = fingers.values();
  const mid = midpoint(a, b);
  zoomTo(pinch.zoom * (distance(a, b) / pinch.distance));
  const after = $('board-wrap').getBoundingClientRect();
  const frame = $('board-wrap').parentElement;
  frame.scrollLeft += after.left + pinch.anchor.x * after.width - mid.x;
  frame.scrollTop += after.top + pinch.anchor.y * after.height - mid.y;
}
