#!/usr/bin/env node
// Builds game/Vorbelune.html, the one file the launcher serves, from the
// sources in game/src: page.html is the skeleton, style.css is inlined in its
// <style>, and the ES modules are bundled into its <script>.
//
// The modules are bundled by scripts/inline-page.mjs, the inliner any game's
// page goes through, into one classic script: the page's own skeleton keeps
// its slots so that its early, non-module script runs first.
//
//   node game/build.mjs          writes game/Vorbelune.html
//   node game/build.mjs --check  exits 1 if the committed page is stale
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { bundleScript, checkInlinable, checkPlaceholder, dropCssComments, PLACEHOLDER } from '../scripts/inline-page.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const SRC = join(HERE, 'src');
export const OUT = join(HERE, 'Vorbelune.html');
export { PLACEHOLDER };
const ENTRY = 'app.js';

// Every module under `src`, in its subfolders too, must be part of the page:
// one left behind by a change would be tested and never shipped.
export function bundle(src = SRC) {
  const { code, files } = bundleScript(join(src, ENTRY));
  const reached = new Set(files.map((file) => relative(src, file)));
  const unused = readdirSync(src, { recursive: true }).filter((f) => f.endsWith('.js') && !reached.has(f));
  if (unused.length) throw new Error(`modules not reachable from ${ENTRY}: ${unused.join(', ')}`);
  return code;
}

export function buildPage() {
  const html = readFileSync(join(SRC, 'page.html'), 'utf8');
  const css = dropCssComments(readFileSync(join(SRC, 'style.css'), 'utf8')).trim();
  const js = bundle();
  checkInlinable('script', js);
  checkInlinable('style', css);
  if (!html.includes('/*@STYLE@*/') || !html.includes('/*@SCRIPT@*/')) throw new Error('page.html lacks its slots');
  const out = html.replace('/*@STYLE@*/', () => css).replace('/*@SCRIPT@*/', () => js);
  checkPlaceholder(out);
  return out;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const page = buildPage();
  if (process.argv.includes('--check')) {
    let current = '';
    try { current = readFileSync(OUT, 'utf8'); } catch { /* missing counts as stale */ }
    if (current !== page) {
      console.error('game/Vorbelune.html is out of date: run node game/build.mjs');
      process.exit(1);
    }
    console.log('game/Vorbelune.html is up to date');
  } else {
    writeFileSync(OUT, page);
    console.log(`wrote ${OUT} (${Buffer.byteLength(page)} bytes)`);
  }
}
