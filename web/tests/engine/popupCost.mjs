// What one popup open costs in the real program: the CPU time (utime + stime from /proc) of
// the program and of its web process from the key press until the open has settled, and the
// frames the X server reports drawn into the popup window (damagecount.c) with the time of the
// last one after the press. Nothing talks to the page while an open is measured (WebDriver's
// own scripts would run in the web process).
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']).toString().trim() || 100);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), cpu: (Number(fields[11]) + Number(fields[12])) * TICK_MS, comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')) };
  } catch {
    return null;
  }
}

/** The program's web processes (its WebKit children and their children). */
export function webProcesses(pid) {
  const all = [];
  for (const entry of readdirSync('/proc')) if (/^\d+$/.test(entry)) all.push([Number(entry), stat(entry)]);
  const family = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [p, s] of all) if (s && family.has(s.ppid) && !family.has(p)) (family.add(p), (grew = true));
  }
  return all.filter(([p, s]) => s && p !== pid && family.has(p) && s.comm.startsWith('WebKitWebProces')).map(([p]) => p);
}

const cpuOf = (pids) => pids.map((p) => stat(p)?.cpu ?? 0);

/** Builds the damage counter next to this file's sources, once. */
export function buildDamageCounter() {
  const out = join(mkdtempSync(join(tmpdir(), 'quorvel-damagecount-')), 'damagecount');
  execFileSync('cc', ['-O2', '-o', out, join(here, 'damagecount.c'), '-lX11', '-lXdamage'], { stdio: 'inherit' });
  return out;
}

export function popupWindowId() {
  const ids = execFileSync('xdotool', ['search', '--name', '^Quorvel Popup$']).toString().trim().split('\n');
  return ids[0];
}

/**
 * One open pressed by `press()` (resolving to the press time in epoch ms), watched for
 * `spanMs` after the map; then `close()` hides it again. Answers the CPU ms of the program and
 * of the web process, the time they were read over, the frames drawn and the last frame's time
 * after the press.
 */
export async function measureOpen({ pid, counter, windowId, press, close, spanMs = 1500 }) {
  const web = webProcesses(pid);
  const child = spawn(counter, [windowId, String(spanMs)], { stdio: ['ignore', 'pipe', 'inherit'] });
  const frames = [];
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve) =>
    lines.on('line', (l) => {
      if (l === 'ready') resolve();
      else if (l.startsWith('damage ')) frames.push(Number(l.slice(7)));
    }),
  );
  const [programBefore, ...webBefore] = cpuOf([pid, ...web]);
  const from = Date.now();
  const pressed = await press();
  await new Promise((resolve) => child.once('exit', resolve));
  const [programAfter, ...webAfter] = cpuOf([pid, ...web]);
  const elapsedMs = Date.now() - from;
  await close();
  return {
    programMs: programAfter - programBefore,
    webMs: webAfter.reduce((a, b) => a + b, 0) - webBefore.reduce((a, b) => a + b, 0),
    elapsedMs,
    frames: frames.length,
    lastFrameMs: frames.length ? frames[frames.length - 1] - pressed : NaN,
  };
}

/** CPU of the program and its web process over `ms` with nothing pressed, for reference. */
export async function idleCost(pid, ms) {
  const pids = [pid, ...webProcesses(pid)];
  const before = cpuOf(pids);
  await sleep(ms);
  const after = cpuOf(pids);
  return after.reduce((a, b) => a + b, 0) - before.reduce((a, b) => a + b, 0);
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
}

/**
 * `opens` measured opens (after two unmeasured ones) of the popup, pressed through the XTest
 * client `presser` and closed with Escape; prints the medians and totals. `app` is on the
 * popup's window.
 */
export async function reportOpenCost({ app, client, presser, xkey, opens = 30, spanMs = 1500 }) {
  const counter = buildDamageCounter();
  const windowId = popupWindowId();
  const rows = [];
  for (let i = 0; i < opens + 2; i++) {
    await client.focus?.();
    await sleep(300);
    const r = await measureOpen({
      pid: app.pid,
      counter,
      windowId,
      spanMs,
      press: () => presser.press('ctrl+shift+b'),
      close: async () => {
        xkey('Escape');
        await app.waitUntil(() => !document.querySelector('.popup-shell.shown'), { what: 'the popup closed' });
        await sleep(400);
      },
    });
    if (i >= 2) rows.push(r);
  }
  const idleSpan = spanMs + 300;
  const idle = await idleCost(app.pid, idleSpan);
  const sum = (k) => rows.reduce((a, r) => a + r[k], 0);
  // What the same time costs with nothing pressed (timers, other pages, the store) taken off.
  const net = rows.map((r) => r.programMs + r.webMs - (idle * r.elapsedMs) / idleSpan);
  console.log(`per open over ${rows.length} opens (from the key press to ${spanMs} ms after the map):`);
  console.log(`  CPU, program + web process: median ${median(rows.map((r) => r.programMs + r.webMs)).toFixed(0)} ms (program ${median(rows.map((r) => r.programMs)).toFixed(0)}, web process ${median(rows.map((r) => r.webMs)).toFixed(0)}); total ${(sum('programMs') + sum('webMs')).toFixed(0)} ms`);
  console.log(`  CPU less the idle reference over the same time: median ${median(net).toFixed(0)} ms`);
  console.log(`  frames drawn into the popup window: median ${median(rows.map((r) => r.frames))}, total ${sum('frames')}`);
  console.log(`  last frame after the key press: median ${median(rows.map((r) => r.lastFrameMs)).toFixed(0)} ms`);
  console.log(`  idle reference, nothing pressed for ${idleSpan} ms: ${idle.toFixed(0)} ms CPU`);
  return rows;
}
