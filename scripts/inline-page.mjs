#!/usr/bin/env node
// Makes one self-contained page, the only file the launcher serves, from a
// page written as a browser would load it from files:
//   <link rel="stylesheet" href="style.css">      becomes a <style> holding the file;
//   <script type="module" src="./app.js"></script> becomes a module <script> holding
//                                                   app.js and every module it imports;
//   <script type="module"> import { a } from './x.js'; ... </script>
//                                                   keeps its code and gains x.js's.
// Paths are relative to the file that names them. Each imported module becomes
// a function scope that returns its exports, and `import { a, b as c } from
// './x.js'` a destructuring of that scope's result; the entry's own code stays
// at the module script's top level (top-level await and all). Only those
// import and export forms are understood, and anything else fails loudly, so
// the sources stay directly importable by the browser and by node's tests.
//
//   node scripts/inline-page.mjs <page.html> <out.html>
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

export const PLACEHOLDER = '<!--ZARN_TOKEN-->';
export const SAVE_PLACEHOLDER = '<!--ZARN_DATA-->';

const IMPORT_RE = /^import\s*\{([^}]*)\}\s*from\s*'(\.{1,2}\/[\w./-]+\.js)';[ \t]*$/gm;
const EXPORT_DECL_RE = /^export\s+(?:async\s+)?(function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)/gm;
const EXPORT_LIST_RE = /^export\s*\{([^}]*)\};?[ \t]*$/gm;
const STYLESHEET_RE = /<link\s+rel="stylesheet"\s+href="([^"]+)"\s*\/?>/g;
const MODULE_FILE_RE = /<script\s+type="module"\s+src="([^"]+)"\s*><\/script>/g;
const MODULE_INLINE_RE = /<script\s+type="module"\s*>([\s\S]*?)<\/script>/g;

// A module's scope is named after its path from `root`, the entry's folder:
// `__app` for ./app.js, `__up_src_client` for ../src/client.js.
function scopeName(root, file) {
  const steps = relative(root, file).replace(/\.js$/, '').split(/[\\/]/);
  return `__${steps.map((step) => (step === '..' ? 'up' : step)).join('_').replace(/\W/g, '_')}`;
}

// `text`'s imports as destructurings of their scopes, and what it exports.
function parseModule(root, file, text) {
  const imports = [];
  let body = text.replace(IMPORT_RE, (all, names, from) => {
    const parts = names.split(',').map((s) => s.trim()).filter(Boolean).map((s) => {
      const m = /^([\w$]+)(?:\s+as\s+([\w$]+))?$/.exec(s);
      if (!m) throw new Error(`${file}: cannot read import "${s}"`);
      return m[2] ? `${m[1]}: ${m[2]}` : m[1];
    });
    const target = resolve(dirname(file), from);
    imports.push(target);
    return `const { ${parts.join(', ')} } = ${scopeName(root, target)};`;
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
    if ((line.match(/(?<!\\)`/g) || []).length % 2) {
      throw new Error(`${file}: a template literal spans lines; comment lines cannot be dropped safely`);
    }
    kept.push(line);
  }
  return kept.join('\n');
}

// CSS comments say why a rule is there; the page needs only the rules.
export function dropCssComments(css) {
  return css.replace(/\/\*[\s\S]*?\*\/\n?/g, '');
}

// The modules `entry` needs, in dependency order, then the entry itself.
function collect(root, entry) {
  const mods = new Map();
  const order = [];
  const visiting = new Set();
  const visit = (file, text) => {
    if (mods.has(file)) return;
    if (visiting.has(file)) throw new Error(`import cycle through ${file}`);
    visiting.add(file);
    const mod = parseModule(root, file, text ?? readFileSync(file, 'utf8'));
    for (const dep of mod.imports) visit(dep);
    visiting.delete(file);
    mods.set(file, mod);
    order.push(mod);
  };
  visit(entry.file, entry.text);
  return order;
}

function scope(root, mod) {
  return [
    `// ---- ${relative(root, mod.file)}`,
    `const ${scopeName(root, mod.file)} = (() => {`,
    mod.body.trim(),
    `return { ${mod.exported.join(', ')} };`,
    '})();',
  ];
}

// Every module from `entryFile` on, each in a scope of its own, inside one
// strict function: a classic script's text. Also the files it read.
export function bundleScript(entryFile) {
  const root = dirname(entryFile);
  const mods = collect(root, { file: entryFile });
  const parts = ['(() => {', "'use strict';"];
  for (const mod of mods) parts.push(...scope(root, mod));
  parts.push('})();');
  return { code: parts.join('\n'), files: mods.map((m) => m.file) };
}

// The modules that `text` (the code of a module script in a file of folder
// `root`) imports, in scopes, then its own code: a module script's text.
export function bundleModule(root, text, name) {
  const mods = collect(root, { file: join(root, name), text });
  const entry = mods.pop();
  const parts = [];
  for (const mod of mods) parts.push(...scope(root, mod));
  parts.push(entry.body.trim());
  return { code: parts.join('\n'), files: mods.map((m) => m.file) };
}

// Throws unless inlined code or style text can't end or confuse its element early.
export function checkInlinable(what, text) {
  if (/<\/(script|style)/i.test(text) || text.includes('<!--')) {
    throw new Error(`the inlined ${what} contains a sequence that breaks HTML parsing`);
  }
}

// Throws unless the page carries the launcher's token placeholder once, in
// <head>, before any script: the token must be set before the page's code
// runs. The save's placeholder is optional, but where it is, the same holds
// for it: a save put in after the client has looked would be missed.
export function checkPlaceholder(page) {
  const headEnd = page.indexOf('</head>');
  const firstScript = page.search(/<script/i);
  for (const [what, placeholder, needed] of [['token', PLACEHOLDER, true], ['save', SAVE_PLACEHOLDER, false]]) {
    const first = page.indexOf(placeholder);
    if ((first < 0 && needed) || page.indexOf(placeholder, first + 1) >= 0) {
      throw new Error(`the ${what} placeholder ${placeholder} must appear ${needed ? 'exactly' : 'at most'} once`);
    }
    if (first >= 0 && (first > headEnd || (firstScript >= 0 && firstScript < first))) {
      throw new Error(`the ${what} placeholder ${placeholder} must sit in <head> before any script`);
    }
  }
}

// The page at `pageFile` with its style sheets and module scripts inlined, and
// every file it read (the page's included).
export function inlinePage(pageFile) {
  const root = dirname(resolve(pageFile));
  const files = [resolve(pageFile)];
  let count = 0;
  const module = (code) => {
    checkInlinable('script', code);
    return `<script type="module">\n${code}\n</script>`;
  };
  let page = readFileSync(pageFile, 'utf8');
  page = page.replace(MODULE_INLINE_RE, (all, text) => {
    const bundled = bundleModule(root, text, `(inline script ${++count})`);
    files.push(...bundled.files);
    return module(bundled.code);
  });
  page = page.replace(MODULE_FILE_RE, (all, src) => {
    const file = resolve(root, src);
    const bundled = bundleModule(dirname(file), readFileSync(file, 'utf8'), relative(dirname(file), file));
    files.push(file, ...bundled.files);
    return module(bundled.code);
  });
  page = page.replace(STYLESHEET_RE, (all, href) => {
    const file = resolve(root, href);
    const css = dropCssComments(readFileSync(file, 'utf8')).trim();
    checkInlinable('style', css);
    files.push(file);
    return `<style>\n${css}\n</style>`;
  });
  const left = /<script[^>]*\ssrc=|<link[^>]*rel="stylesheet"/i.exec(page);
  if (left) throw new Error(`${pageFile}: this reference can't be inlined: ${left[0]}`);
  checkPlaceholder(page);
  return { page, files: [...new Set(files)] };
}

if (import.meta.url === pathToFileURL(process.argv[1] || '').href) {
  const [source, out] = process.argv.slice(2);
  if (!source || !out) {
    console.error('usage: node scripts/inline-page.mjs <page.html> <out.html>');
    process.exit(2);
  }
  try {
    const { page } = inlinePage(source);
    mkdirSync(dirname(resolve(out)), { recursive: true });
    writeFileSync(out, page);
    console.log(`wrote ${out} (${Buffer.byteLength(page)} bytes)`);
  } catch (error) {
    console.error(`${source}: ${error.message}`);
    process.exit(1);
  }
}
