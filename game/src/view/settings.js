// How the page looks and what it shows while playing: theme, contrast,
// counters, mistakes as they are played, sound and vibration. The choices live in the save's
// settings; this module shows them in the Settings dialog and applies them.
import { app, changeSettings } from '../state.js';
import { $ } from './dom.js';

const prefersLight = matchMedia('(prefers-color-scheme: light)');

// Sets the theme on <html> before anything is drawn: "auto" follows the
// system's light or dark preference, now and when it changes.
export function applyAppearance() {
  const { theme, contrast } = app.doc.settings;
  const light = theme === 'light' || (theme === 'auto' && prefersLight.matches);
  document.documentElement.dataset.theme = light ? 'light' : 'dark';
  document.documentElement.dataset.contrast = contrast ? 'more' : 'normal';
}

export function watchSystemTheme() {
  prefersLight.addEventListener('change', applyAppearance);
}

export function openSettings() {
  const s = app.doc.settings;
  const dlg = $('dlg-settings');
  for (const input of dlg.querySelectorAll('input[name=theme]')) input.checked = input.value === s.theme;
  $('set-contrast').checked = s.contrast;
  $('set-counters').checked = s.counters;
  $('set-mistakes').checked = s.showMistakes;
  $('set-sound').checked = s.sound;
  dlg.showModal();
  dlg.querySelector('input[name=theme]:checked')?.focus();
}

// The switches and the setting each one holds.
const SWITCHES = { 'set-contrast': 'contrast', 'set-counters': 'counters', 'set-mistakes': 'showMistakes', 'set-sound': 'sound' };

// Each change takes effect at once.
export function wireSettings() {
  $('dlg-settings').addEventListener('change', (e) => {
    const el = e.target;
    if (el.name === 'theme') changeSettings({ theme: el.value });
    else if (SWITCHES[el.id]) changeSettings({ [SWITCHES[el.id]]: el.checked });
  });
}
