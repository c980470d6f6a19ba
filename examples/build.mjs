#!/usr/bin/env node
// Builds examples/minimal.html, a page the launcher serves as it is, from
// examples/src/minimal.html: the launcher client goes into the page's module
// script in place of /*@LAUNCHER_CLIENT@*/, without its `export` words, so
// that the page and the client share one module scope. A game's own page can
// do the same, or let its bundler inline game/src/launcher-client.js.
//
//   node examples/build.mjs     writes examples/minimal.html (a test fails when it is stale)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const OUT = join(HERE, 'minimal.html');
const SOURCE = join(HERE, 'src', 'minimal.html');
const CLIENT = join(HERE, '..', 'game', 'src', 'launcher-client.js');
const SLOT = '/*@LAUNCHER_CLIENT@*/';

export function buildExample() {
  const client = readFileSync(CLIENT, 'utf8');
  // The client imports nothing, so dropping `export` leaves plain declarations.
  if (/^\s*import\b/m.test(client) || /^export\s*\{/m.test(client)) throw new Error('launcher-client.js must import nothing and export declarations only');
  const inlined = client.replace(/^export\s+/gm, '').trim();
  const page = readFileSync(SOURCE, 'utf8');
  if (page.split(SLOT).length !== 2) throw new Error(`examples/src/minimal.html must hold ${SLOT} once`);
  return page.replace(SLOT, () => inlined);
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const page = buildExample();
  writeFileSync(OUT, page);
  console.log(`wrote ${OUT} (${Buffer.byteLength(page)} bytes)`);
}
