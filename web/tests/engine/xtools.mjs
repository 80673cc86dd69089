// X helpers of the engine tests on the current DISPLAY: the clipboard through xclip, key
// presses through xdotool, and the focus client (tools/engine/focus_client.c), a window that
// holds the focus and records what is typed or pasted into it.
import { execFileSync, spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { paths } from './paths.mjs';

const LIMIT = 10000;

/** Another application copies `text` (xclip keeps serving it until the next copy). Its output
 * streams are not the test's: the serving xclip outlives the test and would hold them open. */
export function xclipSet(text) {
  execFileSync('xclip', ['-selection', 'clipboard', '-i'], { input: text, stdio: ['pipe', 'ignore', 'ignore'], timeout: LIMIT });
}

/** Another application copies the PNG file at `pngPath`. */
export function xclipSetImage(pngPath) {
  execFileSync('xclip', ['-selection', 'clipboard', '-t', 'image/png', '-i', pngPath], {
    stdio: ['ignore', 'ignore', 'ignore'],
    timeout: LIMIT,
  });
}

/** The clipboard's text ("" when it holds none). */
export function xclipGet() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { timeout: LIMIT, stdio: ['ignore', 'pipe', 'ignore'] }).toString();
  } catch {
    return '';
  }
}

/** The clipboard's targets (the types its owner offers). */
export function xclipTargets() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o', '-t', 'TARGETS'], { timeout: LIMIT, stdio: ['ignore', 'pipe', 'ignore'] })
      .toString()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

/** A real key press on the X server, xdotool style: "ctrl+shift+b", "super+shift+v". */
export function xkey(combo) {
  execFileSync('xdotool', ['key', '--clearmodifiers', combo], { stdio: 'inherit', timeout: LIMIT });
}

/** Text typed on the X server into the focused window. */
export function xtype(text) {
  execFileSync('xdotool', ['type', '--delay', '20', text], { stdio: 'inherit', timeout: LIMIT });
}

/**
 * Starts the focus client: `{ window, text(), waitForText(predicate|string, {timeout}),
 * focus(), close() }`. It takes the input focus when it appears.
 */
export async function focusClient({ timeout = LIMIT } = {}) {
  const child = spawn(paths().focusClient, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  let current = '';
  const waiters = new Set();
  let markReady;
  const ready = new Promise((resolve, reject) => {
    markReady = resolve;
    child.once('exit', (code) => reject(new Error(`focus client ended (${code}) before it was shown`)));
    child.once('error', reject);
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.ready) markReady(message.window);
    if (typeof message.text === 'string') {
      current = message.text;
      for (const w of waiters) w();
    }
  });
  const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
  const window = await ready;
  clearTimeout(timer);

  return {
    window,
    text: () => current,
    async waitForText(expected, { timeout: limit = LIMIT } = {}) {
      const ok = typeof expected === 'function' ? expected : (t) => t === expected;
      if (ok(current)) return current;
      return new Promise((resolve, reject) => {
        const check = () => {
          if (!ok(current)) return;
          waiters.delete(check);
          clearTimeout(t);
          resolve(current);
        };
        const t = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`focus client: text is ${JSON.stringify(current)}, not the expected one, after ${limit} ms`));
        }, limit);
        waiters.add(check);
      });
    },
    focus() {
      execFileSync('xdotool', ['windowactivate', '--sync', String(window)], { stdio: 'ignore', timeout: LIMIT });
    },
    close() {
      child.kill('SIGTERM');
    },
  };
}
