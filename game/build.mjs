#!/usr/bin/env node
// Builds game/Vorbelune.html, the one file the launcher serves, from the
// sources in game/src: page.html is the skeleton, style.css is inlined in its
// <style>, and the ES modules are bundled into its <script>.
//
// The bundler is deliberately tiny: each module becomes a function scope that
// returns its exports, and `import { a, b as c } from './x.js'` becomes a
// destructuring of that scope's result. It only understands the import and
// export forms used in game/src, and fails loudly on anything else, so the
// sources stay directly importable by node for the tests. Whole-line
// comments (JS and CSS) are dropped from the page.
//
//   node game/build.mjs          writes game/Vorbelune.html
//   node game/build.mjs --check  exits 1 if the committed page is stale
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
export const SRC = join(HERE, 'src');
export const OUT = join(HERE, 'Vorbelune.html');
export const PLACEHOLDER = '<!--ZARN_TOKEN-->';
const ENTRY = 'app.js';

const IMPORT_RE = /^import\s*\{([^}]*)\}\s*from\s*'\.\/([\w-]+\.js)';[ \t]*$/gm;
const EXPORT_DECL_RE = /^export\s+(?:async\s+)?(function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
const EXPORT_LIST_RE = /^export\s*\{([^}]*)\};?[ \t]*$/gm;

function scopeName(file) {
  return `__${file.replace(/\.js$/, '').replace(/\W/g, '_')}`;
}

function parseModule(file) {
  const text = readFileSync(join(SRC, file), 'utf8');
  const imports = [];
  let body = text.replace(IMPORT_RE, (all, names, from) => {
    const parts = names.split(',').map((s) => s.trim()).filter(Boolean).map((s) => {
      const m = /^([\w$]+)(?:\s+as\s+([\w$]+))?$/.exec(s);
      if (!m) throw new Error(`${file}: cannot read import "${s}"`);
      return m[2] ? `${m[1]}: ${m[2]}` : m[1];
    });
    imports.push(from);
    return `const { ${parts.join(', ')} } = ${scopeName(from)};`;
  });
  const exported = [];
  body = body.replace(EXPORT_LIST_RE, (all, names) => {
    for (const s of names.split(',').map((x) => x.trim()).filter(Boolean)) {
      if (!/^[\w$]+$/.test(s)) throw new Error(`${file}: cannot read export "${s}"`);
      exported.push(s);
    }
    return '';
  });
  body = body.replace(EXPORT_DECL_RE, (all, kind, name) => {
    exported.push(name);
    return all.replace(/^export\s+/, '');
  });
  body = dropCommentLines(file, body);
  const leftover = /^\s*(import|export)\b.*$/m.exec(body);
  if (leftover) throw new Error(`${file}: unsupported module syntax: ${leftover[0].trim()}`);
  return { file, imports, exported, body };
}

// Lines that are only a comment are left out of the page: they are most of
// what the sources explain, and the page is sent whole at every start. That
// is safe only where no template literal spans lines (a "//" line inside one
// is text), which is checked: every other line holds an even number of
// backticks.
const COMMENT_LINE_RE = /^[ \t]*\/\/.*$/;

function dropCommentLines(file, body) {
  const kept = [];
  for (const line of body.split('\n')) {
    if (COMMENT_LINE_RE.test(line)) continue;
    if ((line.match(/(?<!\\)`/g) || []).length % 2) throw new Error(`${file}: a template literal spans lines; comment lines cannot be dropped safely`);
    kept.push(line);
  }
  return kept.join('\n');
}

// CSS comments say why a rule is there; the page needs only the rules.
function dropCssComments(css) {
  return css.replace(/\/\*[\s\S]*?\*\/\n?/g, '');
}

// Modules in dependency order, starting from the entry point.
function collect() {
  const mods = new Map();
  const order = [];
  const visiting = new Set();
  const visit = (file) => {
    if (mods.has(file)) return;
    if (visiting.has(file)) throw new Error(`import cycle through ${file}`);
    visiting.add(file);
    const mod = parseModule(file);
    for (const dep of mod.imports) visit(dep);
    visiting.delete(file);
    mods.set(file, mod);
    order.push(mod);
  };
  visit(ENTRY);
  const unused = readdirSync(SRC).filter((f) => f.endsWith('.js') && !mods.has(f));
  if (unused.length) throw new Error(`modules not reachable from ${ENTRY}: ${unused.join(', ')}`);
  return order;
}

export function bundle() {
  const parts = ['(() => {', "'use strict';"];
  for (const mod of collect()) {
    parts.push(`// ---- ${mod.file}`);
    parts.push(`const ${scopeName(mod.file)} = (() => {`);
    parts.push(mod.body.trim());
    parts.push(`return { ${mod.exported.join(', ')} };`);
    parts.push('})();');
  }
  parts.push('})();');
  return parts.join('\n');
}

export function buildPage() {
  const html = readFileSync(join(SRC, 'page.html'), 'utf8');
  const css = dropCssComments(readFileSync(join(SRC, 'style.css'), 'utf8')).trim();
  const js = bundle();
  // Sequences that would end or confuse the inline <script>/<style> early.
  for (const [what, text] of [['script', js], ['style', css]]) {
    if (/<\/(script|style)/i.test(text) || text.includes('<!--')) {
      throw new Error(`the inlined ${what} contains a sequence that breaks HTML parsing`);
    }
  }
  if (!html.includes('/*@STYLE@*/') || !html.includes('/*@SCRIPT@*/')) throw new Error('page.html lacks its slots');
  const out = html.replace('/*@STYLE@*/', () => css).replace('/*@SCRIPT@*/', () => js);
  const first = out.indexOf(PLACEHOLDER);
  if (first < 0 || out.indexOf(PLACEHOLDER, first + 1) >= 0) throw new Error('the token placeholder must appear exactly once');
  const headEnd = out.indexOf('</head>');
  const firstScript = out.search(/<script/i);
  if (first > headEnd || (firstScript >= 0 && firstScript < first)) {
    throw new Error('the token placeholder must sit in <head> before any script');
  }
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
