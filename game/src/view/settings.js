// How the page looks and what it shows while playing: theme, contrast,
// counters, mistakes as they are played, sound and vibration. The choices live in the save's
// settings; this module shows them in the Settings dialog and applies them.
import { app } from '../state.js';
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

// Each change takes effect at once; onChange redraws and saves.
export function wireSettings(onChange) {
  const dlg = $('dlg-settings');
  dlg.addEventListener('change', (e) => {
    const s = app.doc.settings;
    const el = e.target;
    if (el.name === 'theme') s.theme = el.value;
    else if (el.id === 'set-contrast') s.contrast = el.checked;
    else if (el.id === 'set-counters') s.counters = el.checked;
    else if (el.id === 'set-mistakes') s.showMistakes = el.checked;
    else if (el.id === 'set-sound') s.sound = el.checked;
    else return;
    applyAppearance();
    onChange(el.id === 'set-counters');
  });
}
