// Sound and vibration, both off until the player turns them on (one switch
// in Settings): a short tone for each symbol placed, a rising chord for a
// win, and on a touch screen a light buzz where the device has one.
import { SUN, EMPTY } from '../core/rules.js';
import { app } from '../state.js';

let audio = null;
let lastByTouch = false;

function tone(freq, startS, lengthS, volume = 0.06) {
  // Made at the first use, which follows the player's own tap or key press,
  // as browsers require before a page may play sound.
  if (!audio) {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    audio = new Context();
  }
  const t0 = audio.currentTime + startS;
  const osc = audio.createOscillator();
  const gain = audio.createGain();
  osc.frequency.value = freq;
  gain.gain.setValueAtTime(volume, t0);
  gain.gain.exponentialRampToValueAtTime(0.0001, t0 + lengthS);
  osc.connect(gain).connect(audio.destination);
  osc.start(t0);
  osc.stop(t0 + lengthS);
}

function buzz(pattern) {
  if (lastByTouch && typeof navigator.vibrate === 'function') navigator.vibrate(pattern);
}

export function placedFeedback(value, byTouch) {
  lastByTouch = byTouch;
  if (!app.doc.settings.sound) return;
  if (value !== EMPTY) tone(value === SUN ? 660 : 495, 0, 0.08);
  buzz(10);
}

export function winFeedback() {
  if (!app.doc.settings.sound) return;
  [523, 659, 784, 1047].forEach((f, k) => tone(f, k * 0.09, 0.35));
  buzz([30, 60, 30, 60, 80]);
}
