// The page's sources keep to their folders: core/ (the rules and the puzzle
// logic) runs without a page, view/ draws and reads input, and only state.js
// changes the state (game/README.md, "The house").
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '../../../game/src');
const modules = (folder) => readdirSync(join(SRC, folder), { recursive: true })
  .filter((f) => f.endsWith('.js')).map((f) => join(folder, f));
const read = (file) => readFileSync(join(SRC, file), 'utf8');

// Each relative import of `file`, as a path from src.
function importsOf(file) {
  return [...read(file).matchAll(/^\s*import\s[^;]*?from\s*'([^']+)'/gm)]
    .map((m) => relative(SRC, resolve(dirname(join(SRC, file)), m[1])));
}

// The code without its comments and string literals, so that "window" in a
// sentence or a comment is not taken for the browser's.
function codeOf(text) {
  return text.replace(/\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\.|[^`\\])*`/g, '""');
}

const PAGE_GLOBALS = ['document', 'window', 'navigator', 'localStorage', 'sessionStorage', 'location', 'matchMedia',
  'requestAnimationFrame', 'getComputedStyle', 'ResizeObserver', 'MutationObserver', 'DOMPoint', 'HTMLElement'];

describe('core/', () => {
  const core = modules('core');

  test('holds the logic', () => {
    assert.ok(core.length >= 10, `only ${core.join(', ')}`);
  });

  test('imports only from core/', () => {
    for (const file of core) {
      for (const target of importsOf(file)) assert.ok(target.startsWith('core/'), `${file} imports ${target}`);
    }
  });

  test('names none of the page\'s globals', () => {
    const named = new RegExp(`(?<![\\w$.])(?:${PAGE_GLOBALS.join('|')})\\b`);
    for (const file of core) {
      const found = named.exec(codeOf(read(file)));
      assert.equal(found, null, `${file} uses ${found && found[0]}`);
    }
  });

  test('loads in node, touching no page global while it does', async () => {
    const touched = [];
    const saved = new Map();
    for (const name of PAGE_GLOBALS) {
      saved.set(name, Object.getOwnPropertyDescriptor(globalThis, name));
      Object.defineProperty(globalThis, name, {
        configurable: true,
        get() { touched.push(name); throw new ReferenceError(`${name} is not defined`); },
      });
    }
    try {
      for (const file of core) {
        const loaded = await import(pathToFileURL(join(SRC, file)).href);
        assert.ok(Object.keys(loaded).length, `${file} exports nothing`);
      }
    } finally {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(globalThis, name, descriptor);
        else delete globalThis[name];
      }
    }
    assert.deepEqual(touched, []);
  });
});

describe('the rest of the page', () => {
  test('view/ imports only core/, view/ and state.js', () => {
    for (const file of modules('view')) {
      for (const target of importsOf(file)) {
        assert.ok(/^(core|view)\//.test(target) || target === 'state.js', `${file} imports ${target}`);
      }
    }
  });

  test('state.js imports only from core/', () => {
    for (const target of importsOf('state.js')) assert.ok(target.startsWith('core/'), `state.js imports ${target}`);
  });

  test('only state.js writes to the state', () => {
    const writes = /\bapp\.[\w$.]+\s*(?:[-+*/%]?=(?!=)|\+\+|--)/;
    const files = [...modules('view'), ...readdirSync(SRC).filter((f) => f.endsWith('.js') && f !== 'state.js')];
    for (const file of files) {
      const found = writes.exec(codeOf(read(file)));
      assert.equal(found, null, `${file}: ${found && found[0]}`);
    }
  });
});
