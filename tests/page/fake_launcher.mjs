#!/usr/bin/env node
// A stand-in for the native launcher, so the page and its end-to-end test can
// be developed before the real binary exists. It behaves as the launcher is
// meant to: serves Vorbelune.html from its own folder with the token and the
// save put in,
// answers the API routes with the same replies, keeps the save in
// <its folder>/Data/vorbelune.json (written atomically), opens the page
// through $BROWSER, prints nothing, and ends after /api/quit or 3 silent
// minutes.
import { createServer } from 'node:http';
import { readFileSync, writeFileSync, renameSync, mkdirSync, existsSync, readdirSync, statSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = dirname(fileURLToPath(import.meta.url));
const PAGE = join(HERE, 'Vorbelune.html');
const DATA_DIR = join(HERE, 'Data');
const SAVE = join(DATA_DIR, 'vorbelune.json');
const BACKUPS = join(DATA_DIR, 'Sauvegardes');
const BACKUP_NAME = /^vorbelune-(\d{4}-\d{2}-\d{2})\.json$/;
const LIMIT = 20 * 1024 * 1024;
const IDLE_MS = Number(process.env.FAKE_LAUNCHER_IDLE_MS) || 3 * 60 * 1000;
const token = randomBytes(16).toString('hex');

let idleTimer = null;
function touch() {
  clearTimeout(idleTimer);
  idleTimer = setTimeout(() => process.exit(0), IDLE_MS);
}

function reply(res, status, body, type = 'text/plain; charset=utf-8') {
  res.writeHead(status, { 'Content-Type': type, 'Cache-Control': 'no-store', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function readSave() {
  try {
    const text = readFileSync(SAVE, 'utf8');
    JSON.parse(text);
    return text;
  } catch {
    return '{}';
  }
}

// The save as the page's <script type="application/json"> element: escaped so
// that nothing in it ends the element; left out over 1 MiB.
function saveElement() {
  const text = readSave();
  if (Buffer.byteLength(text) > 1024 * 1024) return '';
  const safe = text.replace(/[<>&\u2028\u2029]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  return `<script type="application/json" id="zarn-data">${safe}</script>`;
}

// The dated backups found in Data/Sauvegardes (the stand-in makes none
// itself), newest first, as the launcher lists them.
function listBackups() {
  let names = [];
  try { names = readdirSync(BACKUPS); } catch { /* no backups yet */ }
  const list = [];
  for (const name of names.filter((n) => BACKUP_NAME.test(n)).sort().reverse()) {
    const path = join(BACKUPS, name);
    if (!statSync(path).isFile()) continue;
    const text = readFileSync(path, 'utf8');
    let valid = true;
    try { JSON.parse(text); } catch { valid = false; }
    list.push({ date: BACKUP_NAME.exec(name)[1], size: Buffer.byteLength(text), valid });
  }
  return JSON.stringify(list);
}

function writeSave(text) {
  const tmp = `${SAVE}.tmp`;
  try {
    mkdirSync(DATA_DIR, { recursive: true });
    writeFileSync(tmp, text);
    renameSync(tmp, SAVE);
    return null;
  } catch (e) {
    const reason = e.code === 'EACCES' ? 'Permission denied' : e.code === 'EISDIR' ? 'Is a directory' : e.message;
    return `open ${tmp}: ${reason}\n`;
  }
}

const server = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/' || url.pathname === '/index.html') {
    if (req.method !== 'GET' && req.method !== 'HEAD') return reply(res, 405, 'method not allowed\n');
    let page;
    try { page = readFileSync(PAGE, 'utf8'); } catch { return reply(res, 500, 'page missing\n'); }
    page = page.replace('<!--ZARN_TOKEN-->', () => `<script>window.ZARN_TOKEN="${token}";</script>`);
    if (page.includes('<!--ZARN_DATA-->')) page = page.replace('<!--ZARN_DATA-->', saveElement);
    return reply(res, 200, page, 'text/html; charset=utf-8');
  }
  if (!url.pathname.startsWith('/api/')) return reply(res, 404, 'not found\n');
  if (req.headers['x-zarn-token'] !== token) return reply(res, 403, 'forbidden\n');
  touch();
  if (url.pathname === '/api/ping') return reply(res, 200, 'ok');
  if (url.pathname === '/api/quit' && req.method === 'POST') {
    reply(res, 200, 'bye');
    setTimeout(() => process.exit(0), 400);
    return;
  }
  if (url.pathname === '/api/backups' && req.method === 'GET') return reply(res, 200, listBackups(), 'application/json');
  const backup = /^\/api\/backups\/(\d{4}-\d{2}-\d{2})$/.exec(url.pathname);
  if (backup && req.method === 'GET') {
    try { return reply(res, 200, readFileSync(join(BACKUPS, `vorbelune-${backup[1]}.json`), 'utf8'), 'application/json'); }
    catch { return reply(res, 404, 'no such backup\n'); }
  }
  if (url.pathname === '/api/data' && req.method === 'GET') return reply(res, 200, readSave(), 'application/json');
  if (url.pathname === '/api/data' && req.method === 'POST') {
    const chunks = [];
    let size = 0;
    let tooBig = false;
    req.on('data', (c) => {
      size += c.length;
      if (size > LIMIT) tooBig = true;
      else chunks.push(c);
    });
    req.on('end', () => {
      if (tooBig) return reply(res, 400, 'bad data\n');
      const text = Buffer.concat(chunks).toString('utf8');
      try { JSON.parse(text); } catch { return reply(res, 400, 'bad data\n'); }
      const err = writeSave(text);
      return err ? reply(res, 500, err) : reply(res, 200, 'ok');
    });
    return;
  }
  return reply(res, 404, 'not found\n');
});

server.listen(0, '127.0.0.1', () => {
  const url = `http://127.0.0.1:${server.address().port}/`;
  touch();
  const cmd = process.env.BROWSER;
  if (!cmd) return;
  const quoted = `'${url.replace(/'/g, "'\\''")}'`;
  const line = cmd.includes('%s') ? cmd.replace('%s', quoted) : `${cmd} ${quoted}`;
  const child = spawn('/bin/sh', ['-c', line], { stdio: 'ignore', detached: true });
  child.on('error', () => {});
  child.unref();
});

if (!existsSync(PAGE)) process.exit(2);
