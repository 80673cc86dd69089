// Desktop pieces the control and settings tests need besides the harness: a tray host that
// docks the program's tray icon (so a real click opens the popover), X window geometry, and
// a wrapper that records the program's exit status.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it answers a truthy value (returned), or fails after `timeout` ms. */
export async function until(check, what, timeout = 8000) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(60);
  }
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
}

/** The element's text content (WebDriver's rendered text leaves out the clipped labels). */
export const textOf = (app, css) => app.eval((s) => document.querySelector(s)?.textContent ?? null, css);
const DOUBLE_CLICK_GAP_MS = 600;

let trayBinary;
function buildTrayHost() {
  if (trayBinary) return trayBinary;
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-trayhost-'));
  trayBinary = join(dir, 'trayhost');
  execFileSync('cc', ['-O1', '-o', trayBinary, join(here, 'trayhost.c'), '-lX11'], { stdio: 'inherit' });
  return trayBinary;
}

/**
 * Starts the tray host with its strip at (x, y). `icon()` settles with the first docked
 * icon's root rectangle [x, y, w, h]; `click(button)` clicks its middle with xdotool.
 */
export async function trayHost(x = 1700, y = 0) {
  const child = spawn(buildTrayHost(), [String(x), String(y)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const icons = [];
  const waiters = [];
  let ready;
  const started = new Promise((resolve, reject) => {
    ready = resolve;
    child.once('exit', (code) => reject(new Error(`tray host ended (${code})`)));
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (line === 'ready') ready();
    if (line.startsWith('docked ')) {
      icons.push(line.split(' ').slice(1).map(Number));
      for (const w of waiters.splice(0)) w();
    }
  });
  await started;
  const icon = async (timeout = 10000) => {
    const end = Date.now() + timeout;
    while (icons.length === 0) {
      if (Date.now() > end) throw new Error('no tray icon docked');
      await Promise.race([new Promise((r) => waiters.push(r)), sleep(100)]);
    }
    return icons[icons.length - 1];
  };
  // Two clicks closer than the desktop's double-click time (GTK's default is 400 ms) are a
  // double click, which hides the popover and then lets the second release open it again.
  let lastClick = 0;
  return {
    icon,
    async click(button = 1) {
      const [ix, iy, w, h] = await icon();
      const wait = lastClick + DOUBLE_CLICK_GAP_MS - Date.now();
      if (wait > 0) await sleep(wait);
      execFileSync('xdotool', ['mousemove', String(ix + Math.floor(w / 2)), String(iy + Math.floor(h / 2)), 'click', String(button)]);
      lastClick = Date.now();
    },
    stop() {
      child.kill('SIGTERM');
    },
  };
}

/** Pids of the processes for which `test(pid)` holds; ones gone or not ours to read are left out. */
function pidsWhere(test) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (test(entry)) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

/** The process id of the openbox that manages this DISPLAY, or null. */
export function windowManagerPid() {
  const display = `DISPLAY=${process.env.DISPLAY}`;
  const managers = pidsWhere(
    (pid) =>
      readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'openbox' &&
      readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(display),
  );
  return managers[0] ?? null;
}

/** The shown X window titled exactly `title`: {x, y, width, height}, or null. */
export function windowGeometry(title) {
  let out;
  try {
    out = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`, 'getwindowgeometry', '--shell'], {
      encoding: 'utf8',
    });
  } catch {
    return null;
  }
  const v = Object.fromEntries(out.split('\n').filter(Boolean).map((l) => l.split('=')));
  if (!v.WIDTH) return null;
  return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
}

/**
 * A copy of `program` in a fresh folder that the updater may replace (it holds the bundle
 * marker), run through a wrapper that writes the program's exit status to `statusFile`.
 * Answers {folder, wrapper, statusFile, status()}.
 */
export function wrappedProgram(program) {
  const folder = join(mkdtempSync(join(tmpdir(), 'quorvel-bundle-')), 'Quorvel');
  execFileSync('mkdir', ['-p', folder]);
  const copy = join(folder, 'quorvel-automation');
  execFileSync('cp', [program, copy]);
  writeFileSync(join(folder, '.quorvel-bundle'), '');
  const statusFile = join(dirname(folder), 'exit-status');
  const wrapper = join(dirname(folder), 'run.sh');
  writeFileSync(wrapper, `#!/bin/sh\n"${copy}" "$@"\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  return {
    folder,
    copy,
    wrapper,
    statusFile,
    async status(timeout = 10000) {
      const end = Date.now() + timeout;
      while (!existsSync(statusFile) || statSync(statusFile).size === 0) {
        if (Date.now() > end) return null;
        await sleep(50);
      }
      return Number(readFileSync(statusFile, 'utf8').trim());
    },
  };
}

/** Pids of the processes whose program file lies in `folder` (a program restarted from there). */
export function programsIn(folder) {
  return pidsWhere((pid) => readlinkSync(`/proc/${pid}/exe`).startsWith(folder));
}
