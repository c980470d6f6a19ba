// Shared by the end-to-end test and the page benchmarks: starts a launcher
// (the native binary, or the stand-in fake_launcher.mjs) in a private temp
// folder, captures the URL it opens through $BROWSER, and drives Debian's
// Chromium through playwright-core. Every wait is bounded and everything
// started here is stopped by the returned stop functions.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, copyFileSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, basename, dirname, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const PAGE = join(ROOT, 'game', 'Vorbelune.html');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value, for at most timeoutMs.
export async function waitFor(fn, { timeoutMs = 5000, everyMs = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) { last = e; }
    if (Date.now() > end) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${last ? `: ${last.message}` : ''}`);
    await sleep(everyMs);
  }
}

export function launcherPath() {
  const p = process.env.VORBELUNE_LAUNCHER || join(ROOT, 'build', 'native', 'vorbelune');
  return resolve(ROOT, p);
}

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      const p = execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
      if (p) return p;
    } catch { /* try the next name */ }
  }
  throw new Error('chromium not found on PATH (apt-get install chromium)');
}

// Copies the launcher and the page into a fresh folder and starts it there,
// with $BROWSER set to a script that records the URL it is given.
// `files` maps paths inside that folder to contents to lay down first (an
// existing save, say).
export async function startLauncher(path = launcherPath(), { page = PAGE, env = {}, files = {} } = {}) {
  if (!existsSync(path)) throw new Error(`launcher not found at ${path} (build it, or set VORBELUNE_LAUNCHER)`);
  const dir = mkdtempSync(join(tmpdir(), 'vorbelune-e2e-'));
  const exe = join(dir, basename(path));
  copyFileSync(path, exe);
  chmodSync(exe, statSync(path).mode | 0o100);
  copyFileSync(page, join(dir, 'Vorbelune.html'));
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(dirname(join(dir, rel)), { recursive: true });
    writeFileSync(join(dir, rel), text);
  }
  const urlFile = join(dir, 'opened-url.txt');
  const browser = join(dir, 'record-url.sh');
  writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$1" > '${urlFile}.part' && mv '${urlFile}.part' '${urlFile}'\n`);
  chmodSync(browser, 0o755);
  const isScript = exe.endsWith('.mjs') || exe.endsWith('.js');
  const child = spawn(isScript ? process.execPath : exe, isScript ? [exe] : [], {
    cwd: dir,
    env: { ...process.env, BROWSER: `${browser} %s`, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { out += d; });
  const exited = new Promise((res) => child.on('exit', (code, signal) => res({ code, signal })));
  let exitInfo = null;
  exited.then((e) => { exitInfo = e; });
  const url = await waitFor(() => {
    if (exitInfo) throw new Error(`launcher exited early (${JSON.stringify(exitInfo)}): ${out}`);
    return existsSync(urlFile) && readFileSync(urlFile, 'utf8').trim();
  }, { timeoutMs: 10000, what: 'the launcher to open its URL' });
  return {
    dir,
    url,
    child,
    exited,
    output: () => out,
    dataFile: join(dir, 'Data', 'vorbelune.json'),
    readSave() {
      try { return JSON.parse(readFileSync(join(dir, 'Data', 'vorbelune.json'), 'utf8')); } catch { return null; }
    },
    async stop() {
      if (!exitInfo) {
        child.kill('SIGTERM');
        const done = await Promise.race([exited, sleep(3000).then(() => null)]);
        if (!done) { child.kill('SIGKILL'); await Promise.race([exited, sleep(2000)]); }
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Asks for a hint and follows it to the stage where it can be placed: Hint
// says where to look, then Why? / Next step tell the reason (a supposition
// one step at a time) until Place shows.
export async function hintUpToPlace(page) {
  await page.click('#btn-hint');
  for (let k = 0; k < 200 && await page.isHidden('#btn-apply'); k++) await page.click('#btn-why');
}

// Picks a theme and the high-contrast switch through the Settings dialog.
export async function chooseAppearance(page, { theme, contrast }) {
  await page.click('#btn-settings');
  await page.check(`#dlg-settings input[name=theme][value=${theme}]`);
  await page.setChecked('#set-contrast', contrast);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#dlg-settings', { state: 'hidden' });
}

// The page alone in a fresh temp folder, opened as file:// (no launcher).
export function pageAsFile() {
  const dir = mkdtempSync(join(tmpdir(), 'vorbelune-file-'));
  copyFileSync(PAGE, join(dir, 'Vorbelune.html'));
  return { url: pathToFileURL(join(dir, 'Vorbelune.html')).href, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// A persistent context gives the fresh --user-data-dir Chromium is asked to
// run with; playwright passes --headless itself.
export async function launchBrowser({ viewport = { width: 1280, height: 800 }, locale = 'en-US', deviceScaleFactor = 1, hasTouch = false } = {}) {
  const { chromium } = require('playwright-core');
  const profile = mkdtempSync(join(tmpdir(), 'vorbelune-profile-'));
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    args,
    viewport,
    deviceScaleFactor,
    hasTouch,
    locale,
    timeout: 30000,
  });
  context.setDefaultTimeout(10000);
  return {
    context,
    async close() {
      await Promise.race([context.close().catch(() => {}), sleep(5000)]);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
