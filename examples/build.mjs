#!/usr/bin/env node
// Builds examples/minimal.html, a page the launcher serves as it is, from
// examples/src/minimal.html through the inliner every game's page goes
// through (scripts/inline-page.mjs): its module script imports the launcher
// client, which ends up inside the page.
//
//   node examples/build.mjs     writes examples/minimal.html (a test fails when it is stale)
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { inlinePage } from '../scripts/inline-page.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
export const OUT = join(HERE, 'minimal.html');
const SOURCE = join(HERE, 'src', 'minimal.html');

export function buildExample() {
  return inlinePage(SOURCE).page;
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const page = buildExample();
  writeFileSync(OUT, page);
  console.log(`wrote ${OUT} (${Buffer.byteLength(page)} bytes)`);
}
